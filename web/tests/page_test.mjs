// The page, served from 127.0.0.1 and driven in headless Chromium: real
// model files and a compressed one put in its file input, each download
// compared byte for byte with the native tool's output (a compressed one
// once inflated: the browser's gzip makes other bytes of the same text), a
// file that is no exchange file shown as failed with the tool's words, no
// request leaving the page, and a screenshot kept.
//
//   node web/tests/page_test.mjs SITE NATIVE_TOOL SCREENSHOT FILE...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [siteArgument, nativeTool, screenshot, ...models] = process.argv.slice(2);
const site = path.resolve(siteArgument);
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };

// The files: the models, one of them compressed, and one that is no model.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-page-'));
const inputs = models.map((model) => {
  const copy = path.join(work, path.basename(model));
  fs.copyFileSync(model, copy);
  return copy;
});
const packed = path.join(work, path.basename(models[0]) + '.gz');
fs.writeFileSync(packed, zlib.gzipSync(fs.readFileSync(models[0])));
const notAModel = path.join(work, 'notes.stp');
fs.writeFileSync(notAModel, 'these are notes, not a model\n');

const native = (file) => {
  const out = path.join(work, 'native-' + path.basename(file) + '.stp');
  execFileSync(nativeTool, ['-i', file, '-o', out], { stdio: 'ignore' });
  return fs.readFileSync(out);
};

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '');
  const file = path.join(site, name || 'index.html');
  if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(origin + '/', { waitUntil: 'load' });
  const input = await page.$('#files');
  await input.uploadFile(...inputs, packed, notAModel);
  const expected = inputs.length + 2;
  await page.waitForFunction(
    (count) => document.querySelectorAll('#rows tr').length === count &&
      [...document.querySelectorAll('#rows tr')].every((row) => row.dataset.state !== 'working'),
    { timeout: 120000 }, expected);
  const rows = await page.$$eval('#rows tr', (trs) => trs.map((tr) => ({
    name: tr.querySelector('td.name').textContent,
    state: tr.dataset.state,
    text: tr.querySelector('td.state').textContent,
    href: tr.querySelector('a[download]')?.href || '',
    download: tr.querySelector('a[download]')?.getAttribute('download') || '',
  })));
  const bytesOf = (href) => page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(text);
  }, href).then((b64) => Buffer.from(b64, 'base64'));
  for (const file of [...inputs, packed]) {
    const name = path.basename(file);
    const row = rows.find((r) => r.name === name);
    expect(row && row.state === 'done', `${name}: done (${row && row.text})`);
    if (!row || row.state !== 'done') continue;
    expect(row.download === name, `${name}: downloads under its own name`);
    expect(/verified/.test(row.text), `${name}: verified`);
    const got = await bytesOf(row.href);
    const plain = file === packed ? zlib.gunzipSync(got) : got;
    expect(plain.equals(native(file === packed ? models[0] : file)), `${name}: the native tool's output, byte for byte`);
  }
  const bad = rows.find((r) => r.name === 'notes.stp');
  expect(bad && bad.state === 'failed', 'notes.stp: failed');
  expect(bad && bad.text.includes('not an ISO 10303-21 file; left as it is'), `notes.stp: its message (${bad && bad.text})`);
  expect(await page.$eval('#all', (a) => a.style.display !== 'none' && a.href.startsWith('blob:')), 'a zip of them all');
  const outside = requests.filter((url) => !url.startsWith(origin + '/') && !url.startsWith('blob:'));
  expect(outside.length === 0, `no request leaves the page (${outside.join(', ')})`);
  await page.screenshot({ path: screenshot, fullPage: true });
  // The same page on a phone's width.
  // (isMobile would reload the page, and its rows with it.)
  await page.setViewport({ width: 390, height: 844 });
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-phone.png'), fullPage: true });
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.error('page test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log(`page test: ${models.length + 2} files, every check passed; screenshot ${screenshot}`);
