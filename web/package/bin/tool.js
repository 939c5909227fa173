'use strict';
// The worker thread of the command line (bin/p21dedup.js): makes the
// module's memory, starts the module on the arguments, and ends with its
// exit status.
const fs = require('fs');
const path = require('path');
const { workerData } = require('worker_threads');
const createTool = require('../lib/p21dedup-cli.js');
const { outOfMemory, isMemoryFailure } = require('./memory_failure.js');

const { args, largest, lock, port } = workerData;
const lib = path.join(__dirname, '..', 'lib');
const MiB = 1024 * 1024;
const large = largest !== null && largest >= 128 * MiB;

// The memory made at once as large as a run over the largest input needs
// (about twice it), so that it seldom grows: each growth copies it whole.
// P21DEDUP_TEST_MAXIMUM_PAGES, for the tests alone, makes less of it to be
// had, so that running out of memory costs a test little.
const maximum = Number(process.env.P21DEDUP_TEST_MAXIMUM_PAGES) || 65536;
// A page short of 4 GiB at most: a memory of exactly 4 GiB is one whose
// size the module's allocator reads as 0 (a 32-bit count), so every
// allocation fails, before the run can say what failed.
function initialPages() {
  const bytes = 64 * MiB + 2.2 * (largest || 0);
  return Math.min(65535, Math.ceil(bytes / 65536));
}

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

// A worker's console goes through the main thread, later than the module's
// own writes: the module's words are written here, at once.
const writeLine = (descriptor) => (text) => {
  try {
    fs.writeSync(descriptor, `${text}\n`);
  } catch (error) {
    // a closed descriptor
  }
};

// The steps a stop must see whole, and what the main thread is told.
const stopChannel = {
  hold() {
    while (Atomics.compareExchange(lock, 0, 0, 1) !== 0) Atomics.wait(lock, 0, Atomics.load(lock, 0));
  },
  release() {
    Atomics.store(lock, 0, 0);
    Atomics.notify(lock, 0);
  },
  tell(...message) {
    port.postMessage(message);
  },
};

// A run that ends inside a step (an exception that no C++ code sees) must
// not leave the stop waiting for it.
process.on('exit', () => {
  if (Atomics.compareExchange(lock, 0, 1, 0) === 1) Atomics.notify(lock, 0);
});

// Memory that cannot be had at that size is made at the module's least,
// to grow as the run asks: then the run's own allocation fails, where it
// can say so, if there is not enough.
let memory;
for (const initial of [initialPages(), 1024]) {
  try {
    memory = new WebAssembly.Memory({ initial, maximum });
    break;
  } catch (error) {
    if (initial === 1024) {
      outOfMemory(1);
      process.exit(1);
    }
  }
}
// Handed in as bytes: Node's fetch cannot load the module by its path.
const binary = fs.readFileSync(path.join(lib, 'p21dedup-cli.wasm'));
const options = {
  wasmMemory: memory,
  wasmBinary: binary,
  arguments: args,
  thisProgram: 'p21dedup',
  print: writeLine(1),
  printErr: writeLine(2),
  p21dedupStop: stopChannel,
  p21dedupMessages: 1,
  // How the run ends: its exit status, or what stopped it.
  quit(status, reason) {
    if (reason && reason.name !== 'ExitStatus') {
      if (isMemoryFailure(reason)) {
        outOfMemory(options.p21dedupMessages);
        status = 1;
      } else {
        writeLine(2)(`exiting due to exception: ${reason}`);
      }
    }
    process.exit(status);
  },
  preRun: [(module) => {
    // A FIFO or a pipe opened by its path (-i /dev/stdin) is read where it
    // stands, as the module's own standard input is: Node cannot read it at
    // a position.
    const open = module.FS.open;
    module.FS.open = function (...given) {
      const stream = open.apply(this, given);
      if (stream.nfd !== undefined && stream.seekable) {
        const info = fs.fstatSync(stream.nfd);
        if (info.isFIFO() || info.isSocket() || info.isCharacterDevice()) stream.seekable = false;
      }
      return stream;
    };
  }],
};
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
        writeLine(2)(`p21dedup: cannot start: ${error.message}`);
        process.exit(1);
      });
    return {};
  };
}
createTool(options);
