// The C interface of the WebAssembly module (p21dedup_c.h) unpacked once,
// for the page's worker (importScripts: self.P21dedupShrink) and the Node
// package (require) alike. Every failure is a ShrinkError whose code is
// the library's own name for it; anything but bytes is a TypeError.
(function (root, make) {
  if (typeof module === 'object' && module && module.exports) module.exports = make();
  else root.P21dedupShrink = make();
})(typeof self !== 'undefined' ? self : this, () => {
  'use strict';

  class ShrinkError extends Error {
    constructor(code, description, messages = '') {
      super(description);
      this.name = 'ShrinkError';
      this.code = code;
      this.description = description;
      this.messages = messages;  // the conversion's own, each ended by a line feed
    }
  }

  function asBytes(bytes) {
    // A Buffer is a Uint8Array.
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    const kind = bytes === null ? 'null' : typeof bytes === 'object' ? bytes.constructor.name : typeof bytes;
    throw new TypeError(`shrink() takes the file's bytes (a Uint8Array, a Buffer or an ArrayBuffer), not ${kind}`);
  }

  // The result's fields, read before it is freed.
  function unpack(m, result, onMessage) {
    const messages = m.UTF8ToString(m._p21dedup_messages(result));
    if (onMessage) {
      for (const line of messages.split('\n')) if (line) onMessage(line);
    }
    const code = m._p21dedup_error_code(result);
    if (code !== 0) {
      throw new ShrinkError(m.UTF8ToString(m._p21dedup_error_name(code)),
        m.UTF8ToString(m._p21dedup_error_message(result)), messages);
    }
    const at = m._p21dedup_output(result);
    return {
      output: m.HEAPU8.slice(at, at + m._p21dedup_output_size(result)),
      counts: {
        inputBytes: m._p21dedup_count(result, 0),
        outputBytes: m._p21dedup_count(result, 1),
        inputInstances: m._p21dedup_count(result, 2),
        outputInstances: m._p21dedup_count(result, 3),
      },
      verified: m._p21dedup_verified(result) === 1,
      compressed: m._p21dedup_output_compressed(result) === 1,
      messages,
    };
  }

  // Bytes into the module's memory, where the library reads them (no copy
  // of a large file on the C side): one array, or the pieces of a text in
  // order, each let go once it is there (an inflated text is never joined
  // on the JavaScript side).
  const sizeOf = (bytes) => (Array.isArray(bytes) ? bytes.reduce((size, piece) => size + piece.length, 0) : bytes.length);
  function place(m, bytes, size) {
    const room = m._p21dedup_input_new(size);
    if (!room) throw new ShrinkError('OUT_OF_MEMORY', 'out of memory');
    if (!Array.isArray(bytes)) {
      m.HEAPU8.set(bytes, m._p21dedup_input_data(room));
      return room;
    }
    for (let i = 0, at = m._p21dedup_input_data(room); i < bytes.length; ++i) {
      m.HEAPU8.set(bytes[i], at);
      at += bytes[i].length;
      bytes[i] = null;
    }
    return room;
  }

  function shrinkPlain(m, bytes, verify, plain, onMessage, prepare) {
    const size = sizeOf(bytes);
    if (prepare) prepare(size);
    const result = m._p21dedup_shrink_with(place(m, bytes, size), verify ? 1 : 0, plain ? 1 : 0);
    if (!result) throw new ShrinkError('OUT_OF_MEMORY', 'out of memory');
    try {
      return unpack(m, result, onMessage);
    } finally {
      m._p21dedup_free(result);
    }
  }

  // The level the library would make the output at, 0 for a plain one,
  // from the bytes' gzip header; -1 for a ZIP archive.
  function outputLevel(m, bytes) {
    const head = bytes.subarray(0, 10);
    const at = m._malloc(Math.max(1, head.length));
    if (!at) throw new ShrinkError('OUT_OF_MEMORY', 'out of memory');
    try {
      m.HEAPU8.set(head, at);
      return m._p21dedup_output_level(at, head.length);
    } finally {
      m._free(at);
    }
  }

  // shrink(m, bytes, { verify, onMessage, gzip, prepare }): `m` a module
  // made by createP21dedup. Where the module has gzip of its own (under
  // Node) the library does all; a host without it (a browser) gives `gzip`,
  // inflate(bytes), giving the text whole or as an array of its pieces,
  // and deflate(bytes, level) (either may be async; an inflate failure that
  // is a ShrinkError keeps its own words), and the library's rule says
  // whether and at which level they are used. prepare(size), if given, is
  // called with the size of the bytes the module is about to take (a host
  // that reserves their memory first).
  async function shrink(m, bytes, options = {}) {
    const input = asBytes(bytes);
    const { verify = false, onMessage, gzip, prepare } = options;
    if (!gzip) return shrinkPlain(m, input, verify, false, onMessage, prepare);
    const level = outputLevel(m, input);
    // A ZIP archive: the library reads and writes it (with the host's fflate).
    if (level < 0) return shrinkPlain(m, input, verify, false, onMessage, prepare);
    if (level === 0) return shrinkPlain(m, input, verify, true, onMessage, prepare);
    let text;
    try {
      text = await gzip.inflate(input);
    } catch (failure) {
      if (failure instanceof ShrinkError) throw failure;  // the host's own words for it
      throw new ShrinkError('CORRUPT_COMPRESSED', `corrupt compressed data (${failure.message || failure})`);
    }
    const result = shrinkPlain(m, text, verify, true, onMessage, prepare);
    result.output = await gzip.deflate(result.output, level);
    result.compressed = true;
    return result;
  }

  return { shrink, ShrinkError, asBytes };
});
