// A large input starts the Node command its own way: all its code compiled
// before the run, and the memory's first pages made present meanwhile. Its
// run must still be the native tool's, stream for stream and byte for byte,
// and a module that cannot be compiled must end the run as a failure.
//
//   node web/tests/large_input_test.mjs NODE_COMMAND NATIVE_TOOL GENERATOR
// NODE_COMMAND is the installed p21dedup, GENERATOR the benchmarks'
// generate_step, which writes a model of the size asked.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [command, native, generator] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-large-'));
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
const run = (file, args) => spawnSync(file, args, { encoding: 'latin1', maxBuffer: 1 << 20 });

try {
  // Past the command's bound for a large input, 128 MiB.
  const input = path.join(work, 'large.stp');
  const made = run(generator, ['--kind', 'cad', '--size-mb', '140', '--output', input]);
  if (made.status !== 0 || fs.statSync(input).size < 128 * 1024 * 1024) {
    throw new Error(`no large model made: ${made.stderr}`);
  }

  const outputs = { node: path.join(work, 'node.stp'), native: path.join(work, 'native.stp') };
  const byNode = run(process.execPath, [fs.realpathSync(command), '-i', input, '-o', outputs.node, '--stats']);
  const byNative = run(native, ['-i', input, '-o', outputs.native, '--stats']);
  expect(byNode.status === 0 && byNode.status === byNative.status, `exit status ${byNode.status}, native ${byNative.status}`);
  expect(byNode.stdout === byNative.stdout, `standard output ${JSON.stringify(byNode.stdout)}, native ${JSON.stringify(byNative.stdout)}`);
  expect(byNode.stderr === byNative.stderr, `standard error ${JSON.stringify(byNode.stderr)}, native ${JSON.stringify(byNative.stderr)}`);
  expect(fs.existsSync(outputs.node) && fs.readFileSync(outputs.node).equals(fs.readFileSync(outputs.native)),
    'the output is the native tool\'s');

  // A copy of the package whose module is cut short.
  const copy = path.join(work, 'package');
  fs.cpSync(path.dirname(path.dirname(fs.realpathSync(command))), copy, { recursive: true });
  const module = path.join(copy, 'lib', 'p21dedup-cli.wasm');
  fs.truncateSync(module, Math.floor(fs.statSync(module).size / 2));
  const never = path.join(work, 'never.stp');
  const broken = run(process.execPath, [path.join(copy, 'bin', 'p21dedup.js'), '-i', input, '-o', never]);
  expect(broken.status === 1, `a module that cannot be compiled: exit status ${broken.status}`);
  expect(broken.stderr.startsWith('p21dedup: cannot start: '), `its message: ${JSON.stringify(broken.stderr)}`);
  expect(!fs.existsSync(never), 'no output written by it');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

if (failures.length > 0) {
  console.error('large input test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log('large input test: the native tool\'s run and output, and a failure for a module that cannot start');
