// What the page's module can take, shared by the page and its worker.
// At its peak the module holds the input, its tables and the output: for
// real models (KiCad's library, bench/page_memory.mjs) 1.8 to 1.9 times
// the input without the check and 2.8 to 2.9 times with it, which keeps a
// copy of the input; the generated kinds most like them (cad, descending)
// up to 2.4 and 3.4 times, which the merge's later savings did not lower.
// With a margin over those, each file's need is 2.5 and 3.5 times its
// size: the worker reserves it before the work starts, and a file whose
// need passes WebAssembly's 4 GiB is told so before it is even read. A
// file whose references are most of its text (one polyline of millions of
// points) can need more; it then ends with the same message when the
// memory runs out, nothing written.
const p21dedupLimits = (() => {
  const MEMORY = 4 * 1024 ** 3;
  const OWN = 64 * 1024 ** 2;  // the module's own code, stack and tables
  const factor = (verify) => (verify ? 3.5 : 2.5);
  const need = (size, verify) => Math.ceil(size * factor(verify));
  const largest = (verify) => Math.floor((MEMORY - OWN) / factor(verify));
  const megabytes = (bytes) => Math.floor(bytes / 1e6).toLocaleString('en') + ' MB';
  const TOO_LARGE = `too large for this browser's memory (at most ${megabytes(largest(true))} with the check, ` +
    `${megabytes(largest(false))} without): shrink it with the command line tool instead ` +
    '(p21dedup -i FILE -o SMALLER, see below)';
  class TooLarge extends Error {
    constructor() { super(TOO_LARGE); }
  }
  // Whatever running out of memory looks like from JavaScript: the
  // library's own code for it, an allocation refused, a C++ exception
  // (bad_alloc is what the module throws) or an abort.
  const isMemoryFailure = (failure) => failure instanceof TooLarge || failure instanceof RangeError ||
    (typeof WebAssembly.Exception === 'function' && failure instanceof WebAssembly.Exception) ||
    /memory|OOM|Aborted/i.test(String(failure));
  const fits = (size, verify) => size <= largest(verify);
  return { MEMORY, OWN, need, largest, fits, TOO_LARGE, TooLarge, isMemoryFailure };
})();
