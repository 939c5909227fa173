// Shrinks one file at a time off the page's thread, with the library built
// to WebAssembly; compressed files through the browser's own gzip streams.
importScripts('p21dedup-module.js');

let module = null;
function ready() {
  if (!module) {
    module = createP21dedup({ locateFile: (name) => name }).then((m) => {
      m._p21dedup_warm_up();
      return m;
    });
  }
  return module;
}
// Made ready, and warmed up, while the user picks the files.
ready();

const TOO_LARGE = 'too large for this browser\'s memory: shrink it with the command line tool instead ' +
  '(p21dedup -i FILE -o SMALLER, see below)';

async function through(bytes, stream) {
  const response = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await response.arrayBuffer());
}

function progress(id, value, stage) {
  postMessage({ id, progress: value, stage });
}

self.onmessage = async ({ data }) => {
  const { id, bytes, verify } = data;
  try {
    let input = new Uint8Array(bytes);
    const compressed = input.length >= 2 && input[0] === 0x1f && input[1] === 0x8b;
    if (compressed) {
      progress(id, 0.15, 'inflating');
      input = await through(input, new DecompressionStream('gzip'));
    }
    progress(id, 0.3, 'shrinking');
    const m = await ready();
    const room = m._p21dedup_input(input.length);
    if (!room) throw new RangeError(TOO_LARGE);
    m.HEAPU8.set(input, m._p21dedup_input_data(room));
    input = null;
    const result = m._p21dedup_shrink(room, verify ? 1 : 0);
    const messages = m.UTF8ToString(m._p21dedup_messages(result));
    if (!m._p21dedup_ok(result)) {
      const code = m._p21dedup_error_code(result);
      const error = code === 1 ? TOO_LARGE : m.UTF8ToString(m._p21dedup_error(result));
      m._p21dedup_free(result);
      postMessage({ id, done: true, ok: false, error, messages });
      return;
    }
    const at = m._p21dedup_output(result);
    let output = m.HEAPU8.slice(at, at + m._p21dedup_output_size(result));
    const counts = [0, 1, 2, 3].map((k) => m._p21dedup_count(result, k));
    const verified = m._p21dedup_verified(result) === 1;
    m._p21dedup_free(result);
    if (compressed) {
      progress(id, 0.85, 'compressing');
      output = await through(output, new CompressionStream('gzip'));
    }
    postMessage({ id, done: true, ok: true, output, counts, verified, messages, compressed }, [output.buffer]);
  } catch (failure) {
    // A module that ran out of memory is of no more use: the next file
    // gets a new one.
    module = null;
    // A C++ exception that reached here, memory that could not grow, an
    // abort of allocation: all out of memory.
    const tooLarge = failure instanceof RangeError || /memory|OOM|Aborted/i.test(String(failure)) ||
      (typeof WebAssembly.Exception === 'function' && failure instanceof WebAssembly.Exception);
    postMessage({ id, done: true, ok: false, error: tooLarge ? TOO_LARGE : String(failure), messages: '' });
  }
};
