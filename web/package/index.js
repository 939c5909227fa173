'use strict';
// shrink(bytes, { verify, onMessage }): the library from JavaScript, on a
// whole file in memory. A compressed file (gzip, found by its signature)
// is inflated first and the output compressed again.
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const createP21dedup = require('./lib/p21dedup-module.js');
const { isMemoryFailure } = require('./bin/memory_failure.js');

// The library's ErrorCode, by number.
const ERROR_CODES = ['FAILED', 'OUT_OF_MEMORY', 'NOT_UTF8', 'INVALID_INSTANCE_NAME', 'INTERNAL', 'OUTPUT_MISMATCH'];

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

class ShrinkError extends Error {
  constructor(code, description) {
    super(description);
    this.name = 'ShrinkError';
    this.code = code;
    this.description = description;
  }
}

function isGzip(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
}

// The text of the gzip members, as the command line reads them: zero
// padding after them is passed over, any other byte there refused.
// Its failures are described as the command line describes them.
function gunzip(bytes) {
  let inflated;
  try {
    inflated = zlib.gunzipSync(bytes, { info: true });
  } catch (error) {
    if (error.code === 'Z_BUF_ERROR') throw new ShrinkError('FAILED', 'compressed data cut short (unexpected end of file)');
    if (error.code === 'Z_DATA_ERROR') throw new ShrinkError('FAILED', `corrupt compressed data (${error.message})`);
    throw error;
  }
  const { buffer, engine } = inflated;
  if (bytes.subarray(engine.bytesWritten).some((byte) => byte !== 0)) {
    throw new ShrinkError('FAILED', 'corrupt compressed data (incorrect header check)');
  }
  return buffer;
}

async function shrink(bytes, options = {}) {
  try {
    return await shrinkInMemory(bytes, options);
  } catch (error) {
    if (error instanceof ShrinkError || !isMemoryFailure(error)) throw error;
    // A module that ran out of memory is of no more use: the next call
    // gets a new one.
    modulePromise = null;
    throw new ShrinkError('OUT_OF_MEMORY', 'out of memory');
  }
}

async function shrinkInMemory(bytes, options) {
  const { verify = false, onMessage } = options;
  const input = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const compressed = isGzip(input);
  const text = compressed ? gunzip(input) : input;
  const m = await loadModule();
  const room = m._p21dedup_input(text.length);
  if (!room) throw new ShrinkError('OUT_OF_MEMORY', 'out of memory');
  m.HEAPU8.set(text, m._p21dedup_input_data(room));
  const result = m._p21dedup_shrink(room, verify ? 1 : 0);
  try {
    const messages = m.UTF8ToString(m._p21dedup_messages(result));
    if (onMessage) {
      for (const line of messages.split('\n')) if (line) onMessage(line);
    }
    if (!m._p21dedup_ok(result)) {
      const code = ERROR_CODES[m._p21dedup_error_code(result)] || 'FAILED';
      throw new ShrinkError(code, m.UTF8ToString(m._p21dedup_error(result)));
    }
    const at = m._p21dedup_output(result);
    const plain = m.HEAPU8.slice(at, at + m._p21dedup_output_size(result));
    const output = compressed ? new Uint8Array(zlib.gzipSync(plain, { level: 6 })) : plain;
    return {
      output,
      counts: {
        inputBytes: m._p21dedup_count(result, 0),
        outputBytes: m._p21dedup_count(result, 1),
        inputInstances: m._p21dedup_count(result, 2),
        outputInstances: m._p21dedup_count(result, 3),
      },
      verified: m._p21dedup_verified(result) === 1,
      compressed,
    };
  } finally {
    m._p21dedup_free(result);
  }
}

exports.shrink = shrink;
exports.ShrinkError = ShrinkError;
