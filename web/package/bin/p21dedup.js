#!/usr/bin/env node
'use strict';
// The p21dedup command line: the same C++ code as the native tool, built to
// WebAssembly, run by Node on the machine's own files.
const fs = require('fs');
const path = require('path');
const createTool = require('../lib/p21dedup-cli.js');

const lib = path.join(__dirname, '..', 'lib');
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

// The memory made at once as large as a run over the largest input needs
// (about twice it), so that it seldom grows: each growth copies it whole.
function initialPages(largest) {
  const bytes = 64 * MiB + 2.2 * largest;
  return Math.min(65536, Math.ceil(bytes / 65536));
}

// V8 runs WebAssembly first in code it makes quickly, and moves a function
// to its optimised code once it has run a while, on threads of its own
// that Node waits for at the end; a call already running stays in the
// quick code to its end, and a file's long loops each run inside one call.
// So a small file is done in the quick code alone (the wait at the end,
// up to 0.3 s, is most of such a run), and a large one in optimised code
// from the start (0.2 s more to begin, a tenth less after); measured, the
// bounds are about 8 MiB and 128 MiB. The optimised code of a large run
// is made all at once before it starts, on every processor, not function
// by function on the one thread that runs.
const largest = largestInput();
const large = largest !== null && largest >= 128 * MiB;
if (largest !== null && largest < 8 * MiB) require('v8').setFlagsFromString('--liftoff-only');
if (large) require('v8').setFlagsFromString('--no-liftoff --no-wasm-lazy-compilation');

// Makes the memory's first `bytes` present, a step at a time, until
// stop() is called: the run's first writes (the input is read into them)
// then find their pages there instead of waiting for each one. Done while
// V8 compiles on its own threads, before the module holds the memory, so
// that only zeros are written over zeros.
function makePresent(memory, bytes) {
  const view = new Uint8Array(memory.buffer);
  const step = 8 * MiB;
  let at = 0;
  let stopped = false;
  const next = () => {
    if (stopped || at >= bytes) return;
    view.fill(0, at, Math.min(bytes, at + step));
    at += step;
    setImmediate(next);
  };
  next();
  return { stop: () => { stopped = true; } };
}

const memory = new WebAssembly.Memory({ initial: initialPages(largest || 0), maximum: 65536 });
// Handed in as bytes: Node's fetch cannot load the module by its path.
const binary = fs.readFileSync(path.join(lib, 'p21dedup-cli.wasm'));
const options = { wasmMemory: memory, wasmBinary: binary, arguments: args, thisProgram: 'p21dedup' };
if (large) {
  options.instantiateWasm = (imports, receiveInstance) => {
    const present = makePresent(memory, 64 * MiB + 1.5 * largest);
    WebAssembly.compile(binary)
      .then((module) => {
        present.stop();
        return WebAssembly.instantiate(module, imports);
      })
      .then((instance) => receiveInstance(instance), (error) => {
        present.stop();
        process.stderr.write(`p21dedup: cannot start: ${error.message}\n`);
        process.exit(1);
      });
    return {};
  };
}
createTool(options);
