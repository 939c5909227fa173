'use strict';
// A WebAssembly memory failure is the native tool's out of memory: its
// message, and exit status 1.
const fs = require('fs');

// A C++ exception that reached JavaScript (the module catches every
// other), memory that could not be made or grown, an abort of allocation.
function isMemoryFailure(error) {
  if (typeof WebAssembly.Exception === 'function' && error instanceof WebAssembly.Exception) return true;
  if (error instanceof RangeError) return true;
  return /\bOOM\b|out of memory|allocation failed|could not allocate/i.test(String(error && error.message || error));
}

// The message the native tool prints, on the descriptor of its messages
// (standard error when the output is standard output).
function outOfMemory(descriptor) {
  try {
    fs.writeSync(descriptor, 'Out of memory; nothing was written.\n');
  } catch (error) {
    // a closed descriptor
  }
}

module.exports = { isMemoryFailure, outOfMemory };
