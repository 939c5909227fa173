// How much WebAssembly memory the page's module takes for an input: the
// heap's peak over the input's size, with and without the check. The
// page's limit (web/site/worker.js, NEED) comes from these figures.
//
//   node bench/page_memory.mjs MODULE_JS FILE...
// MODULE_JS is build/web/site/p21dedup-module.js.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const [moduleJs, ...files] = process.argv.slice(2);
const createP21dedup = require(path.resolve(moduleJs));
for (const file of files) {
  const bytes = fs.readFileSync(file);
  for (const verify of [0, 1]) {
    const m = await createP21dedup({ wasmBinary: fs.readFileSync(path.resolve(moduleJs).replace(/\.js$/, '.wasm')) });
    const before = m._p21dedup_heap_top();
    const room = m._p21dedup_input_new(bytes.length);
    m.HEAPU8.set(bytes, m._p21dedup_input_data(room));
    const result = m._p21dedup_shrink_with(room, verify, 0);
    const ok = m._p21dedup_error_code(result) === 0;
    const peak = m._p21dedup_heap_top() - before;
    m._p21dedup_free(result);
    console.log(`${path.basename(file)} ${bytes.length} bytes, check ${verify ? 'on' : 'off'}: ` +
      `${ok ? 'ok' : 'failed'}, peak ${(peak / bytes.length).toFixed(2)} times the input`);
  }
}
