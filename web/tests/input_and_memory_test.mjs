// The Node command reads what the native tool reads where Node's own file
// calls would not (a FIFO, a pipe by its path, standard input), and ends a
// run that runs out of memory as the native tool does, with its message.
//
//   node web/tests/input_and_memory_test.mjs NODE_COMMAND NATIVE_TOOL GENERATOR FILE
// GENERATOR is the benchmarks' generate_step, FILE a model.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [command, native, generator, model] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-input-'));
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
const tool = fs.realpathSync(command);
const at = (name) => path.join(work, name);
const run = (args, options = {}) =>
  spawnSync(process.execPath, [tool, ...args], { encoding: 'latin1', maxBuffer: 1 << 24, ...options });

try {
  spawnSync(native, ['-i', model, '-o', at('native.stp')]);
  const expected = fs.readFileSync(at('native.stp'));

  // A FIFO, written by another process as the tool reads it.
  spawnSync('mkfifo', [at('fifo')]);
  const writer = spawn('sh', ['-c', 'cat "$0" > "$1"', model, at('fifo')]);
  const fromFifo = await new Promise((resolve) => {
    const child = spawn(process.execPath, [tool, '-i', at('fifo'), '-o', at('fifo.stp')]);
    let stdout = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.on('close', (status) => resolve({ status, stdout }));
  });
  writer.kill();
  expect(fromFifo.status === 0, `-i FIFO: status ${fromFifo.status}, ${fromFifo.stdout}`);
  expect(fs.existsSync(at('fifo.stp')) && fs.readFileSync(at('fifo.stp')).equals(expected), '-i FIFO: the output');

  // A pipe, named as /dev/stdin and as -.
  for (const name of ['/dev/stdin', '-']) {
    const out = at(`stdin-${name === '-' ? 'dash' : 'path'}.stp`);
    // Through the shell, for a pipe: Node hands a child a socket instead.
    const piped = spawnSync('sh', ['-c', 'cat "$0" | "$1" "$2" -i "$3" -o "$4"', model, process.execPath, tool, name, out],
      { encoding: 'latin1' });
    expect(piped.status === 0, `-i ${name} from a pipe: status ${piped.status}, ${piped.stdout}${piped.stderr}`);
    expect(fs.existsSync(out) && fs.readFileSync(out).equals(expected), `-i ${name} from a pipe: the output`);
  }

  // Out of memory: a memory of at most 72 MiB (the module starts with 64)
  // and an input of 40 MB, which needs several times that. The message
  // goes where the native tool's messages go.
  spawnSync(generator, ['--kind', 'cad', '--size-mb', '40', '--output', at('large.stp')]);
  const limited = { env: { ...process.env, P21DEDUP_TEST_MAXIMUM_PAGES: '1152' } };
  fs.writeFileSync(at('old.stp'), 'the old text\n');
  const toFile = run(['-i', at('large.stp'), '-o', at('old.stp')], limited);
  expect(toFile.status === 1, `out of memory: status ${toFile.status}`);
  expect(toFile.stdout === 'Out of memory; nothing was written.\n' && toFile.stderr === '',
    `out of memory: ${JSON.stringify(toFile.stdout)} ${JSON.stringify(toFile.stderr)}`);
  expect(fs.readFileSync(at('old.stp'), 'latin1') === 'the old text\n', 'out of memory: the output as it was');
  // Less memory than the module needs to start (a machine that has not 64
  // MiB to give): told the same way, before the module runs.
  const none = run(['-i', model, '-o', at('old.stp')], { env: { ...process.env, P21DEDUP_TEST_MAXIMUM_PAGES: '512' } });
  expect(none.status === 1 && none.stdout === 'Out of memory; nothing was written.\n',
    `no memory to start with: ${none.status} ${JSON.stringify(none.stdout)} ${JSON.stringify(none.stderr)}`);
  const toStdout = run(['-i', at('large.stp'), '-o', '-'], limited);
  expect(toStdout.status === 1 && toStdout.stderr === 'Out of memory; nothing was written.\n',
    `out of memory, output to standard output: ${toStdout.status} ${JSON.stringify(toStdout.stderr)}`);

  // A file past what the 32-bit WebAssembly can hold (2200 MiB, sparse:
  // it fails as it is sized, before a byte is read), told as the native
  // tool tells an input it has no memory to hold.
  fs.writeFileSync(at('old.stp'), 'the old text\n');
  const hugeFile = fs.openSync(at('huge.stp'), 'w');
  fs.ftruncateSync(hugeFile, 2200 * 1024 * 1024);
  fs.closeSync(hugeFile);
  const huge = run(['-i', at('huge.stp'), '-o', at('old.stp')]);
  expect(huge.status === 1 && huge.stdout === 'Input file not found: <out of memory>\n' && huge.stderr === '',
    `a file past 2 GiB: ${huge.status} ${JSON.stringify(huge.stdout)} ${JSON.stringify(huge.stderr)}`);
  expect(fs.readFileSync(at('old.stp'), 'latin1') === 'the old text\n', 'a file past 2 GiB: the output as it was');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.error('input and memory test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log('the Node command reads a FIFO and a piped standard input, and runs out of memory as the native tool does');
