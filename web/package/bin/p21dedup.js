#!/usr/bin/env node
'use strict';
// The p21dedup command line: the same C++ code as the native tool, built to
// WebAssembly, run by Node on the machine's own files.
const fs = require('fs');
const path = require('path');
const createTool = require('../lib/p21dedup-cli.js');

const lib = path.join(__dirname, '..', 'lib');
const args = process.argv.slice(2);

// The size of the largest file given with -i, 0 when none can be read.
function largestInput() {
  let largest = 0;
  for (let i = 0; i + 1 < args.length; ++i) {
    if (args[i] !== '-i' && args[i] !== '--input') continue;
    try {
      largest = Math.max(largest, fs.statSync(args[i + 1]).size);
    } catch (error) {
      // The tool says why it cannot be read.
    }
  }
  return largest;
}

// The memory made at once as large as a run over the largest input needs
// (about twice it), so that it seldom grows: each growth copies it whole.
function initialPages(largest) {
  const bytes = 64 * 1024 * 1024 + 2.2 * largest;
  return Math.min(65536, Math.ceil(bytes / 65536));
}

// V8 runs WebAssembly first in code it makes quickly, and moves a function
// to its optimised code once it has run a while; a call already running
// stays in the quick code to its end, and a file's long loops each run
// inside one call. Compiled optimised from the start instead, a run takes
// about 0.2 s more to begin and a tenth less after: worth it from about
// 128 MiB of input on.
const largest = largestInput();
if (largest >= 128 * 1024 * 1024) require('v8').setFlagsFromString('--no-liftoff');

createTool({
  wasmMemory: new WebAssembly.Memory({ initial: initialPages(largest), maximum: 65536 }),
  // Handed in as bytes: Node's fetch cannot load the module by its path.
  wasmBinary: fs.readFileSync(path.join(lib, 'p21dedup-cli.wasm')),
  arguments: args,
  thisProgram: 'p21dedup',
});
