// The Node command stopped by SIGINT, SIGTERM and SIGHUP during a
// many-file run in place, at moments spread over the run: it ends by the
// signal, leaves no temporary file anywhere, every file is whole (its old
// text or its new one), and each file it replaced has its report line,
// whole and in the order of the paths.
//
//   node web/tests/stop_test.mjs NODE_COMMAND NATIVE_TOOL FILE... [ROUNDS]
// NATIVE_TOOL makes each file's new text; ROUNDS (the environment's
// P21DEDUP_STOP_ROUNDS, 2 by default) is how many times each signal is
// sent at each moment.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [command, native, ...inputs] = process.argv.slice(2);
const rounds = Number(process.env.P21DEDUP_STOP_ROUNDS) || 2;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-stop-'));
const failures = [];
const FOLDERS = 8;
const FILES_PER_FOLDER = 30;

// Each input's text and the text the tool makes of it.
const versions = inputs.map((file, k) => {
  const out = path.join(work, `new-${k}.stp`);
  const made = spawnSync(native, ['-i', file, '-o', out]);
  if (made.status !== 0) throw new Error(`the native tool failed on ${file}`);
  return { old: fs.readFileSync(file), new: fs.readFileSync(out) };
});

function makeLibrary(root) {
  const files = new Map();
  for (let f = 0; f < FOLDERS; ++f) {
    fs.mkdirSync(path.join(root, `f${f}`), { recursive: true });
    for (let m = 0; m < FILES_PER_FOLDER; ++m) {
      const file = path.join(root, `f${f}`, `m${m}.stp`);
      const version = versions[(f + m) % versions.length];
      fs.writeFileSync(file, version.old);
      files.set(file, version);
    }
  }
  return files;
}

function run(args, stopAfter, signal) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const child = spawn(process.execPath, [fs.realpathSync(command), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = stopAfter === null ? null : setTimeout(() => child.kill(signal), stopAfter);
    child.on('close', (status, endedBy) => {
      if (timer) clearTimeout(timer);
      resolve({ status, endedBy, stdout, stderr, ms: Number(process.hrtime.bigint() - started) / 1e6 });
    });
  });
}

function leftovers(root) {
  return fs.readdirSync(root, { recursive: true }).filter((name) => path.basename(name).startsWith('.p21dedup-'));
}

try {
  // A whole run's time, so that the stops fall inside one.
  const timing = path.join(work, 'timing');
  makeLibrary(timing);
  const whole = await run(['--in-place', timing], null);
  if (whole.status !== 0) throw new Error(`a whole run failed: ${whole.stderr}`);
  const order = whole.stdout.split('\n').filter((l) => l && !l.startsWith('total ')).map((l) => l.split(': ')[0]);

  let midway = 0;
  let round = 0;
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    for (const share of [0.2, 0.5, 0.8, 0.95]) {
      for (let r = 0; r < rounds; ++r) {
        const root = path.join(work, `round-${round++}`);
        const files = makeLibrary(root);
        const moment = Math.round(share * whole.ms);
        const what = `${signal} after ${moment} ms (${root})`;
        const stopped = await run(['--in-place', root], moment, signal);
        if (stopped.endedBy !== signal && stopped.status !== 0) {
          failures.push(`${what}: ended by ${stopped.endedBy}, status ${stopped.status}: ${stopped.stderr}`);
        }
        const left = leftovers(root);
        if (left.length > 0) failures.push(`${what}: ${left.length} temporary files left, as ${left[0]}`);
        if (stopped.stderr !== '') failures.push(`${what}: standard error ${JSON.stringify(stopped.stderr)}`);
        const lines = stopped.stdout.split('\n');
        if (lines.pop() !== '') failures.push(`${what}: the last line is cut short`);
        const told = new Map();
        for (const line of lines) {
          if (line.startsWith('total ')) continue;
          const [name] = line.split(': ');
          told.set(path.join(root, path.relative(timing, name)), line);
        }
        // Told in the order of the paths, with the whole run's lines.
        const toldOrder = [...told.keys()].map((file) => path.join(timing, path.relative(root, file)));
        const expected = order.filter((name) => toldOrder.includes(name));
        if (JSON.stringify(expected) !== JSON.stringify(toldOrder)) failures.push(`${what}: lines out of order`);
        let replaced = 0;
        for (const [file, version] of files) {
          const now = fs.readFileSync(file);
          if (now.equals(version.new)) {
            ++replaced;
            if (!told.has(file)) failures.push(`${what}: ${file} replaced and not told`);
          } else if (!now.equals(version.old)) {
            failures.push(`${what}: ${file} is neither its old text nor its new one`);
          } else if (told.has(file)) {
            failures.push(`${what}: ${file} told and not replaced`);
          }
        }
        if (stopped.endedBy === signal && replaced > 0 && replaced < files.size) ++midway;
        fs.rmSync(root, { recursive: true, force: true });
      }
    }
  }
  if (midway === 0) failures.push('no stop came while files were being replaced');
  console.log(`stopped runs: ${round}, of which ${midway} midway through the files`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length > 0) {
  for (const failure of failures.slice(0, 30)) console.error(failure);
  console.error(`${failures.length} failures`);
  process.exit(1);
}
console.log('the Node command stopped by a signal: no temporary left, every file whole and every replaced one told');
