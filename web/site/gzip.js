// The page's gzip, read and made as the native tool reads and makes it,
// with fflate (vendor/fflate, loaded before this file): several members in
// a row are one stream, zero padding after the last is passed over, any
// other byte there is refused, and each member's CRC-32 and size are
// checked, as zlib checks them; the output is one member at the level the
// library chooses. A browser's own gzip streams do neither: they refuse
// the padding and take no level. A failure is thrown as the caller's
// makeFailure(text) makes it, with the native tool's words.
(function (root) {
  'use strict';
  const PIECE = 1 << 20;  // the input and output go through fflate in pieces of this size

  // CRC-32 eight bytes a step (slicing-by-8): about three times the speed of a
  // byte a step, so that checking adds little to fflate's inflating.
  const CRC_TABLES = (() => {
    const tables = new Int32Array(8 * 256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      tables[n] = c;
    }
    for (let n = 0; n < 256; ++n) {
      for (let t = 1; t < 8; ++t) tables[t * 256 + n] = tables[(t - 1) * 256 + n] >>> 8 ^ tables[tables[(t - 1) * 256 + n] & 0xff];
    }
    return tables;
  })();
  function crc32(crc, bytes) {
    const T = CRC_TABLES;
    let c = ~crc;
    let i = 0;
    for (const end = bytes.length - 7; i < end; i += 8) {
      const a = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
      c = T[1792 + (a & 0xff)] ^ T[1536 + ((a >>> 8) & 0xff)] ^ T[1280 + ((a >>> 16) & 0xff)] ^ T[1024 + (a >>> 24)] ^
        T[768 + bytes[i + 4]] ^ T[512 + bytes[i + 5]] ^ T[256 + bytes[i + 6]] ^ T[bytes[i + 7]];
    }
    for (; i < bytes.length; ++i) c = T[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }
  const word = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

  const HEADER = 'corrupt compressed data (incorrect header check)';
  const CUT_SHORT = 'compressed data cut short (unexpected end of file)';
  const DATA_CHECK = 'corrupt compressed data (incorrect data check)';
  const LENGTH_CHECK = 'corrupt compressed data (incorrect length check)';
  const MEMBER_START = [0x1f, 0x8b, 0x08];  // a member's signature and deflate's method
  const isHeaderFailure = (failure) => failure && failure.code === 6;  // fflate's "invalid gzip data"

  // The text of every member in `bytes`, as the pieces fflate gave it in
  // (not joined: the caller copies each where the text goes).
  function gunzip(bytes, makeFailure) {
    const fail = (text) => Object.assign(makeFailure(text), { fromGunzip: true });
    const pieces = [];
    let member = { crc: 0, size: 0 };  // the text of the member being read
    // A member's trailer: the CRC-32 and the size (mod 2^32) of its text.
    const checkTrailer = (at) => {
      if (word(bytes, at - 8) !== member.crc) throw fail(DATA_CHECK);
      if (word(bytes, at - 4) !== member.size) throw fail(LENGTH_CHECK);
    };
    const stream = new fflate.Gunzip((piece) => {
      if (piece.length === 0) return;
      pieces.push(piece);
      member.crc = crc32(member.crc, piece);
      member.size = (member.size + piece.length) >>> 0;
    });
    // Another member begins at `offset`: the one before ends 8 bytes before it.
    stream.onmember = (offset) => {
      checkTrailer(offset);
      member = { crc: 0, size: 0 };
    };
    const corrupt = (failure) => (failure && failure.fromGunzip ? failure : fail(`corrupt compressed data (${failure.message || failure})`));
    // Everything up to the zeros the bytes end with: none of it can be
    // padding, so a member's end followed by bytes that begin no member
    // header is refused.
    let zeros = bytes.length;
    while (zeros > 0 && bytes[zeros - 1] === 0) --zeros;
    try {
      for (let at = 0; at < zeros; at += PIECE) stream.push(bytes.subarray(at, Math.min(zeros, at + PIECE)), false);
    } catch (failure) {
      throw isHeaderFailure(failure) ? fail(HEADER) : corrupt(failure);
    }
    // Then those zeros and four more: fflate refuses them as a header once
    // four bytes follow a member's end, which happens only if the last
    // member ended within the bytes, everything after it zeros.
    let ended = false;
    try {
      const rest = new Uint8Array(bytes.length - zeros + 4);
      stream.push(rest, false);
    } catch (failure) {
      if (!isHeaderFailure(failure)) throw corrupt(failure);
      ended = true;
    }
    if (!ended) throw fail(CUT_SHORT);
    // The last member's trailer ends where the zeros begin, or within them
    // where its own bytes are zeros.
    const fits = (at) => at >= 8 && word(bytes, at - 8) === member.crc && word(bytes, at - 4) === member.size;
    for (let at = zeros; at <= Math.min(bytes.length, zeros + 16); ++at) if (fits(at)) return pieces;
    // Or up to three bytes before them, which fflate waited on as the start
    // of a member: a member cut short if they begin its header, else no
    // member at all.
    for (let at = Math.max(zeros - 3, 0); at < zeros; ++at) {
      if (fits(at)) throw fail(MEMBER_START.every((byte, i) => at + i >= zeros || bytes[at + i] === byte) ? CUT_SHORT : HEADER);
    }
    let crcFits = false;
    for (let at = zeros; at <= Math.min(bytes.length, zeros + 16); ++at) crcFits = crcFits || (at >= 8 && word(bytes, at - 8) === member.crc);
    // (No more than the first member's signature is a member cut short.)
    throw fail(zeros <= 3 ? CUT_SHORT : crcFits ? LENGTH_CHECK : DATA_CHECK);
    return pieces;
  }

  // One gzip member at `level`, its header as the native tool writes it (no
  // name, no time, the level's XFL byte). gzip's default level, which the
  // browser's own CompressionStream makes (zlib at level 6), through that:
  // it is twice fflate's speed there, and 4 % smaller.
  function gzip(text, level) {
    return level === DEFAULT_LEVEL ? browserGzip(text) : fflateGzip(text, level);
  }
  const DEFAULT_LEVEL = 6;

  async function browserGzip(text) {
    let at = 0;
    const pieces = new ReadableStream({
      pull(controller) {
        if (at >= text.length) return controller.close();
        controller.enqueue(text.subarray(at, Math.min(text.length, at + PIECE)));
        at += PIECE;
      },
    });
    const out = new Uint8Array(await new Response(pieces.pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    out[9] = 3;  // the system that made it, "Unix" as the native tool says (the browser's zlib says its own)
    return out;
  }

  function fflateGzip(text, level) {
    const pieces = [];
    let size = 0;
    const stream = new fflate.Gzip({ level, mtime: 0 }, (piece) => {
      pieces.push(piece);
      size += piece.length;
    });
    if (text.length === 0) stream.push(text, true);
    for (let at = 0; at < text.length; at += PIECE) {
      stream.push(text.subarray(at, Math.min(text.length, at + PIECE)), at + PIECE >= text.length);
    }
    const out = new Uint8Array(size);
    for (let i = 0, at = 0; i < pieces.length; ++i) {
      out.set(pieces[i], at);
      at += pieces[i].length;
      pieces[i] = null;
    }
    return out;
  }

  root.p21dedupGzip = { gunzip, gzip };
})(self);
