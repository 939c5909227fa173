// Shrinks one file at a time off the page's thread, with the library built
// to WebAssembly; compressed files through the browser's own gzip streams.
// It reads the files itself, and tells the page each stage as it begins:
// reading, merging, checking, compressing.
importScripts('limits.js', 'p21dedup-module.js');

let module = null;
let current = null;  // the job whose stages the module reports
function ready() {
  if (!module) {
    module = createP21dedup({
      locateFile: (name) => name,
      onStage: (stage) => current && tell(current, stage === 2 ? 'checking' : 'merging'),
    }).then((m) => {
      m._p21dedup_warm_up();
      return m;
    });
  }
  return module;
}
// Made ready, and warmed up, while the user picks the files.
ready();

function tell(id, stage) {
  postMessage({ id, stage, at: performance.now() });
}

async function through(bytes, stream) {
  const response = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await response.arrayBuffer());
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

// The one call into the module: the input in, the result read out and
// freed. Throws a TooLarge when the memory the input needs cannot be had.
function shrinkInModule(m, input, verify) {
  if (!p21dedupLimits.fits(input.length, verify)) throw new p21dedupLimits.TooLarge();
  reserve(m, p21dedupLimits.need(input.length, verify));
  const room = m._p21dedup_input(input.length);
  if (!room) throw new p21dedupLimits.TooLarge();
  m.HEAPU8.set(input, m._p21dedup_input_data(room));
  const result = m._p21dedup_shrink(room, verify ? 1 : 0);
  try {
    const messages = m.UTF8ToString(m._p21dedup_messages(result));
    if (!m._p21dedup_ok(result)) {
      if (m._p21dedup_error_code(result) === 1) throw new p21dedupLimits.TooLarge();
      return { ok: false, error: m.UTF8ToString(m._p21dedup_error(result)), messages };
    }
    const at = m._p21dedup_output(result);
    return {
      ok: true,
      output: m.HEAPU8.slice(at, at + m._p21dedup_output_size(result)),
      counts: [0, 1, 2, 3].map((k) => m._p21dedup_count(result, k)),
      verified: m._p21dedup_verified(result) === 1,
      messages,
    };
  } finally {
    m._p21dedup_free(result);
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
    const compressed = input.length >= 2 && input[0] === 0x1f && input[1] === 0x8b;
    if (compressed) input = await through(input, new DecompressionStream('gzip'));
    const m = await ready();
    current = id;
    const result = shrinkInModule(m, input, verify);
    current = null;
    input = null;
    if (result.ok && compressed) {
      tell(id, 'compressing');
      result.output = await through(result.output, new CompressionStream('gzip'));
    }
    result.compressed = compressed;
    result.seconds = (performance.now() - started) / 1000;
    postMessage({ id, done: true, ...result }, result.ok ? [result.output.buffer] : []);
  } catch (failure) {
    current = null;
    // A module that ran out of memory is of no more use: the next file
    // gets a new one.
    module = null;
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
