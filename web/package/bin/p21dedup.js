#!/usr/bin/env node
'use strict';
// The p21dedup command line: the same C++ code as the native tool, built to
// WebAssembly, run by Node on the machine's own files.
const fs = require('fs');
const path = require('path');
const createTool = require('../lib/p21dedup-cli.js');

const lib = path.join(__dirname, '..', 'lib');
createTool({
  // Handed in as bytes: Node's fetch cannot load the module by its path.
  wasmBinary: fs.readFileSync(path.join(lib, 'p21dedup-cli.wasm')),
  arguments: process.argv.slice(2),
  thisProgram: 'p21dedup',
});
