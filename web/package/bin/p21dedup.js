#!/usr/bin/env node
'use strict';
// The p21dedup command line: the same C++ code as the native tool, built to
// WebAssembly, run by Node on the machine's own files.
//
// The tool runs in a worker thread (tool.js), since Node tells only the
// main thread of a signal, and only between its tasks. This thread waits
// for SIGINT, SIGTERM and SIGHUP and carries out a stop as the native tool
// does: no temporary file left, the report lines of the files already
// replaced said, and the process ended by the same signal. The worker
// tells it of each temporary file and each line as it comes (see
// src/platform/stop_signals_node.cpp), inside a lock that the stop takes
// for good, so what the stop finds is all there is.
const fs = require('fs');
const path = require('path');
const { Worker, MessageChannel, receiveMessageOnPort } = require('worker_threads');
const { outOfMemory, isMemoryFailure } = require('./memory_failure.js');

const args = process.argv.slice(2);

// The size of the largest file given with -i; null when there is none, or
// one cannot be sized (standard input, a file that is not there).
function largestInput() {
  let largest = null;
  for (let i = 0; i + 1 < args.length; ++i) {
    if (args[i] !== '-i' && args[i] !== '--input') continue;
    try {
      largest = Math.max(largest || 0, fs.statSync(args[i + 1]).size);
    } catch (error) {
      return null;  // the tool says why it cannot be read
    }
  }
  return largest;
}

const MiB = 1024 * 1024;

// V8 runs WebAssembly first in code it makes quickly, and moves a function
// to its optimised code once it has run a while, on threads of its own
// that Node waits for at the end; a call already running stays in the
// quick code to its end, and a file's long loops each run inside one call.
// So a small file is done in the quick code alone (the wait at the end,
// up to 0.3 s, is most of such a run), and a large one in optimised code
// from the start (0.2 s more to begin, a tenth less after); measured, the
// bounds are about 8 MiB and 128 MiB. The optimised code of a large run
// is made all at once before it starts, on every processor, not function
// by function on the one thread that runs. The flags are the process's,
// so they hold in the worker too.
const largest = largestInput();
const large = largest !== null && largest >= 128 * MiB;
if (largest !== null && largest < 8 * MiB) require('v8').setFlagsFromString('--liftoff-only');
if (large) require('v8').setFlagsFromString('--no-liftoff --no-wasm-lazy-compilation');

// What the worker has told: the temporary files it made and not yet
// renamed or removed, and the words a stop says, by key.
const temporaries = new Map();
const words = new Map();
function told([what, key, ...rest]) {
  if (what === 'made') temporaries.set(key, rest[0]);
  else if (what === 'gone') temporaries.delete(key);
  else if (what === 'unsay') words.delete(key);
  else if (what === 'say') {
    if (!words.has(key)) words.set(key, []);
    words.get(key).push(rest);
  }
}

const lock = new Int32Array(new SharedArrayBuffer(4));
const channel = new MessageChannel();
channel.port1.on('message', told);
channel.port1.unref();
const worker = new Worker(path.join(__dirname, 'tool.js'), {
  workerData: { args, largest, lock, port: channel.port2 },
  transferList: [channel.port2],
  stdin: false,
  stdout: false,
  stderr: false,
});

const STOPS = ['SIGINT', 'SIGTERM', 'SIGHUP'];
function stop(signal) {
  // Taken and never given back: the worker makes, renames or tells
  // nothing more, and what it told before is all in the channel.
  for (;;) {
    const held = Atomics.compareExchange(lock, 0, 0, 2);
    if (held === 0) break;
    Atomics.wait(lock, 0, held);
  }
  for (let message; (message = receiveMessageOnPort(channel.port1));) told(message.message);
  for (const file of temporaries.values()) {
    try {
      fs.unlinkSync(file);
    } catch (error) {
      // gone already
    }
  }
  for (const key of [...words.keys()].sort((a, b) => a - b)) {
    for (const [descriptor, bytes] of words.get(key)) {
      try {
        fs.writeSync(descriptor, bytes);
      } catch (error) {
        // a closed standard output
      }
    }
  }
  for (const s of STOPS) process.removeAllListeners(s);
  process.kill(process.pid, signal);
  process.exit(128 + require('os').constants.signals[signal]);  // not reached: the signal ends the process
}
for (const s of STOPS) process.on(s, stop);

worker.on('error', (error) => {
  // What the module could not end itself (a failure outside its run).
  if (isMemoryFailure(error)) outOfMemory(1);
  else fs.writeSync(2, `p21dedup: ${error && error.message ? error.message : error}\n`);
  process.exit(1);
});
worker.on('exit', (code) => process.exit(code));
