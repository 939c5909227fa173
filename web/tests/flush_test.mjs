// The Node command reaches the disk as the native tool does: each new file
// is flushed before it takes the old one's name, and its folder after, for
// a single run and in place. WebAssembly's C library flushes nothing
// itself, so this is what a crash or a power cut would cost otherwise.
//
//   node web/tests/flush_test.mjs NODE_COMMAND MODEL
// NODE_COMMAND is the installed p21dedup (a script run by node); Node's
// own fsyncSync and renameSync are traced through --require.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [command, model] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-flush-'));
const log = path.join(work, 'events.log');
const tracer = path.join(work, 'trace.cjs');
fs.writeFileSync(tracer, `
const fs = require('fs');
const note = (line) => fs.appendFileSync(${JSON.stringify(log)}, line + '\\n');
const fsync = fs.fsyncSync, rename = fs.renameSync;
fs.fsyncSync = function (fd) { note('fsync ' + fs.fstatSync(fd).ino); return fsync.apply(this, arguments); };
fs.renameSync = function (from, to) { note('rename ' + fs.statSync(from).ino + ' ' + to); return rename.apply(this, arguments); };
`);

const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };

// The events of one run of the command with ARGS.
function traced(args) {
  fs.rmSync(log, { force: true });
  execFileSync(process.execPath, ['--require', tracer, fs.realpathSync(command), ...args], { stdio: 'ignore' });
  return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n') : [];
}

// Every file of TARGETS was flushed before its rename, and its folder after.
function expectFlushed(events, targets, what) {
  const folder = String(fs.statSync(work).ino);
  for (const target of targets) {
    const at = events.findIndex((event) => event.startsWith('rename ') && event.endsWith(' ' + target));
    expect(at >= 0, `${what}: ${target} put in place by a rename (${events.join(', ')})`);
    if (at < 0) continue;
    const file = events[at].split(' ')[1];
    expect(events.slice(0, at).includes('fsync ' + file), `${what}: ${target} flushed before its rename`);
    expect(events.slice(at + 1).includes('fsync ' + folder), `${what}: its folder flushed after the rename`);
  }
}

const output = path.join(work, 'out.stp');
expectFlushed(traced(['-i', model, '-o', output]), [output], 'a single run');
expectFlushed(traced(['-i', model, '-o', output + '.gz']), [output + '.gz'], 'a compressed output');
const copies = ['a.stp', 'b.step'].map((name) => path.join(work, name));
for (const copy of copies) fs.copyFileSync(model, copy);
expectFlushed(traced(['--in-place', ...copies]), copies, 'in place');

fs.rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  console.error('flush test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log('flush test: every new file flushed before its rename, and its folder after');
