'use strict';
// shrink(bytes, { verify, onMessage }): the library from JavaScript, on a
// whole file in memory. A compressed file (gzip, found by its signature)
// comes back compressed, at the level in place would choose: the library
// decides, and Node's zlib does the work inside the module.
const fs = require('fs');
const path = require('path');
const createP21dedup = require('./lib/p21dedup-module.js');
const core = require('./lib/shrink.js');
const { isMemoryFailure } = require('./bin/memory_failure.js');

let modulePromise = null;
function loadModule() {
  if (!modulePromise) {
    const wasmBinary = fs.readFileSync(path.join(__dirname, 'lib', 'p21dedup-module.wasm'));
    modulePromise = createP21dedup({ wasmBinary }).then((m) => {
      m._p21dedup_warm_up();
      return m;
    });
  }
  return modulePromise;
}

async function shrink(bytes, options = {}) {
  const input = core.asBytes(bytes);
  try {
    const { output, counts, verified, compressed } = await core.shrink(await loadModule(), input, options);
    return { output, counts, verified, compressed };
  } catch (error) {
    if (error instanceof core.ShrinkError || !isMemoryFailure(error)) throw error;
    // A module that ran out of memory is of no more use: the next call
    // gets a new one.
    modulePromise = null;
    throw new core.ShrinkError('OUT_OF_MEMORY', 'out of memory');
  }
}

exports.shrink = shrink;
exports.ShrinkError = core.ShrinkError;
