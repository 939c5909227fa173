// What the page's module can take, shared by the page and its worker.
// At its peak the module holds the input, its tables and the output: for
// real models (KiCad's library, bench/page_memory.mjs) 2.6 times the input
// without the check and 3.7 times with it, which keeps a copy of the input.
// Rounded up, these give each file's need: the worker reserves it before
// the work starts, and a file whose need passes WebAssembly's 4 GiB is
// told so before it is even read.
const p21dedupLimits = (() => {
  const MEMORY = 4 * 1024 ** 3;
  const OWN = 64 * 1024 ** 2;  // the module's own code, stack and tables
  const need = (size, verify) => Math.ceil(size * (verify ? 4 : 3));
  const largest = (verify) => Math.floor((MEMORY - OWN) / need(1, verify));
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
  return { need, largest, fits, TOO_LARGE, TooLarge, isMemoryFailure };
})();
