// Shrinks one file at a time off the page's thread, with the library built
// to WebAssembly; compressed files through gzip.js, as the native tool
// reads and makes them.
// It reads the files itself, and tells the page each stage as it begins:
// reading, merging, checking, compressing.
importScripts('limits.js', 'p21dedup-module.js', 'shrink.js', 'vendor/fflate/fflate.js', 'gzip.js');

let loading = null;  // the module, as it is made (not named module: shrink.js looks for Node's)
let current = null;  // the job whose stages the module reports
function ready() {
  if (!loading) {
    loading = createP21dedup({
      locateFile: (name) => name,
      onStage: (stage) => current && tell(current, stage === 2 ? 'checking' : 'merging'),
    }).then((m) => {
      m._p21dedup_warm_up();
      return m;
    });
  }
  return loading;
}
// Made ready, and warmed up, while the user picks the files.
ready();

function tell(id, stage) {
  postMessage({ id, stage, at: performance.now() });
}

// The memory a file needs, had from the browser before the work starts
// and given back to the module's own allocator: in pieces, as the C
// library grows its heap by less than 2 GiB at a time.
function reserve(m, bytes) {
  const PIECE = 256 * 1024 * 1024;
  const pieces = [];
  try {
    for (let left = bytes; left > 0; left -= PIECE) {
      const piece = m._malloc(Math.min(left, PIECE));
      if (!piece) throw new p21dedupLimits.TooLarge();
      pieces.push(piece);
    }
  } finally {
    for (const piece of pieces) m._free(piece);
  }
}

// gzip where the library's rule says a file is compressed, at the level
// it chooses; damaged data is the library's CORRUPT_COMPRESSED.
function gzipFor(id) {
  const corrupt = (text) => new P21dedupShrink.ShrinkError('CORRUPT_COMPRESSED', text);
  return {
    inflate: (input) => p21dedupGzip.gunzip(input, corrupt),
    deflate: (output, level) => {
      tell(id, 'compressing');
      return p21dedupGzip.gzip(output, level);
    },
  };
}

// The one call into the module, through shrink.js: the memory the text
// needs reserved first; a library failure is the row's, running out of
// memory a TooLarge.
async function shrinkInModule(m, id, input, verify) {
  const prepare = (size) => {
    if (!p21dedupLimits.fits(size, verify)) throw new p21dedupLimits.TooLarge();
    reserve(m, p21dedupLimits.need(size, verify));
  };
  try {
    const result = await P21dedupShrink.shrink(m, input, { verify, gzip: gzipFor(id), prepare });
    const { output, counts, verified, messages, compressed } = result;
    return { ok: true, output, verified, messages, compressed,
      counts: [counts.inputBytes, counts.outputBytes, counts.inputInstances, counts.outputInstances] };
  } catch (failure) {
    if (!(failure instanceof P21dedupShrink.ShrinkError)) throw failure;
    if (failure.code === 'OUT_OF_MEMORY') throw new p21dedupLimits.TooLarge();
    return { ok: false, error: failure.description, messages: failure.messages };
  }
}

async function work({ id, bytes, verify }) {
  if (dropped.delete(id)) {
    postMessage({ id, done: true, ok: false, error: 'cleared', messages: '' });
    return;
  }
  tell(id, 'reading');
  let started = performance.now();
  try {
    let input = new Uint8Array(await bytes);
    // Its own time starts once its bytes are here (they were read while
    // the file before was worked on).
    started = performance.now();
    const m = await ready();
    current = id;
    const result = await shrinkInModule(m, id, input, verify);
    current = null;
    input = null;
    result.seconds = (performance.now() - started) / 1000;
    postMessage({ id, done: true, ...result }, result.ok ? [result.output.buffer] : []);
  } catch (failure) {
    current = null;
    // A module that ran out of memory is of no more use: the next file
    // gets a new one.
    loading = null;
    const tooLarge = p21dedupLimits.isMemoryFailure(failure);
    postMessage({ id, done: true, ok: false, tooLarge, error: tooLarge ? p21dedupLimits.TOO_LARGE : String(failure),
      messages: '', seconds: (performance.now() - started) / 1000 });
  }
}

// One file after another, however many the page has sent; each file is
// read as soon as it comes, so that the next is in memory when one ends.
let chain = Promise.resolve();
const dropped = new Set();
self.onmessage = ({ data }) => {
  if (data.drop) {
    for (const id of data.drop) dropped.add(id);
    return;
  }
  const bytes = data.file.arrayBuffer();
  bytes.catch(() => {});
  chain = chain.then(() => work({ ...data, bytes }));
};
