// The page, served from 127.0.0.1 and driven in headless Chromium as its
// users meet it:
// - files picked: real models, a compressed one, one that is no model, a
//   name that is no STEP file's, one just past the memory limit; a folder
//   with two files of one name in two folders; each download byte for byte
//   the native tool's (a compressed one once inflated), rows by path;
// - the zip, offered once all are done, one entry a file, deflated;
// - the names it takes and skips: those in place takes from a folder;
// - a folder of 200 small models: every row done, no long main-thread task;
// - the 3D view of a model and its output (they match), and of two
//   different models (they differ);
// - focus drawn on each control, the manifest and icons, the first load's
//   bytes, a reload with the server stopped (the service worker), the page
//   opened as a file, and no request leaving the page's origin.
// Screenshots: SCREENSHOT, and beside it -phone.png and -view.png.
//
//   node web/tests/page_test.mjs SITE NATIVE_TOOL SCREENSHOT FILE...
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { unzipSync, zipSync } from 'fflate';

const [siteArgument, nativeTool, screenshot, ...models] = process.argv.slice(2);
const site = path.resolve(siteArgument);
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
const figures = [];

// The files.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-page-'));
const put = (name, bytes) => {
  const file = path.join(work, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
};
const picked = models.map((model) => put('picked/' + path.basename(model), fs.readFileSync(model)));
const packed = put('picked/' + path.basename(models[0]) + '.gz', zlib.gzipSync(fs.readFileSync(models[0])));
const notAModel = put('picked/notes.stp', 'these are notes, not a model\n');
// A compressed name that is no STEP file's: skipped, as in place skips it.
const notAStepName = put('picked/notes.tar.gz', 'notes\n');
// Just past what the page takes with the check: a sparse file, no bytes on disk.
const limits = new Function(fs.readFileSync(path.join(site, 'limits.js'), 'utf8') + '; return p21dedupLimits;')();
const tooLarge = path.join(work, 'picked/huge.stp');
fs.writeFileSync(tooLarge, '');
fs.truncateSync(tooLarge, limits.largest(true) + 1);
// A folder, two files of one name in it.
put('folder/dup1/same.step', fs.readFileSync(models[0]));
put('folder/dup2/same.step', fs.readFileSync(models[1]));
// 200 small models, each different from the others (its own file name in
// its header); or, for a measure, the folder named by P21DEDUP_PAGE_FOLDER.
const small = fs.readFileSync(models[0], 'latin1');
const manyFolder = process.env.P21DEDUP_PAGE_FOLDER || path.join(work, 'many');
for (let i = 0; i < 200 && !process.env.P21DEDUP_PAGE_FOLDER; ++i) {
  put(`many/part${String(i).padStart(3, '0')}.step`, small.replace(/FILE_NAME\('/, `FILE_NAME('part ${i} `));
}
const manyCount = fs.readdirSync(manyFolder, { recursive: true }).filter((name) => /\.(step|stp)$/i.test(name)).length;

const natives = new Map();
const native = (file) => {
  if (!natives.has(file)) {
    const out = path.join(work, `native-${natives.size}.stp`);
    execFileSync(nativeTool, ['-i', file, '-o', out], { stdio: 'ignore' });
    natives.set(file, fs.readFileSync(out));
  }
  return natives.get(file);
};

// A static server as any would be; it counts the bytes it sends.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json', '.ico': 'image/x-icon' };
let served = 0;
const sockets = new Set();
const server = http.createServer((request, response) => {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '');
  let file = path.join(site, name);
  if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  if (!file.startsWith(site) || !fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  // Each load asks the server again (no-cache), so that only the service
  // worker can start the page once the server is gone; an unchanged file is
  // a 304, as from Python's http.server.
  const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
  const headers = { 'last-modified': modified.toUTCString(), 'cache-control': 'no-cache' };
  const since = request.headers['if-modified-since'];
  if (since && new Date(since) >= modified) {
    response.writeHead(304, headers).end();
    return;
  }
  const bytes = fs.readFileSync(file);
  served += bytes.length;
  response.writeHead(200, { ...headers, 'content-type': types[path.extname(file)] || 'application/octet-stream' });
  response.end(bytes);
});
server.on('connection', (socket) => { sockets.add(socket); socket.on('close', () => sockets.delete(socket)); });
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // WebGL through Chromium's software renderer: there is no GPU.
  args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
});
const requests = [];
const consoleErrors = [];
browser.on('targetcreated', async (target) => {
  const page = await target.page().catch(() => null);
  if (page) page.on('request', (request) => requests.push(request.url()));
});

async function newPage() {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  await page.setViewport({ width: 1100, height: 900 });
  // Every long main-thread task, from the page's very start.
  await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => { for (const entry of list.getEntries()) window.longTasks.push([entry.startTime, entry.duration]); })
      .observe({ type: 'longtask', buffered: true });
  });
  return page;
}

const rowsOf = (page) => page.$$eval('#rows tr', (trs) => trs.map((tr) => ({
  name: tr.querySelector('td.name').textContent,
  state: tr.dataset.state,
  text: tr.querySelector('td.state').textContent,
  href: tr.querySelector('a[download]')?.href || '',
  download: tr.querySelector('a[download]')?.getAttribute('download') || '',
  link: tr.querySelector('a[download]')?.textContent || '',
  outputSize: tr.dataset.outputSize,
})));
const settled = (page, count, timeout = 120000) => page.waitForFunction(
  (n) => document.querySelectorAll('#rows tr').length === n &&
    [...document.querySelectorAll('#rows tr')].every((row) => !['queued', 'working'].includes(row.dataset.state)),
  { timeout, polling: 100 }, count);
const bytesOf = (page, href) => page.evaluate(async (url) => {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}, href).then((b64) => Buffer.from(b64, 'base64'));

// The zip's entries with their compression method (8: deflated), from its local headers.
function zipMethods(zip) {
  const methods = {};
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50;) {
    const compressed = zip.readUInt32LE(at + 18);
    const nameLength = zip.readUInt16LE(at + 26);
    const extra = zip.readUInt16LE(at + 28);
    methods[zip.toString('utf8', at + 30, at + 30 + nameLength)] = zip.readUInt16LE(at + 8);
    at += 30 + nameLength + extra + compressed;
  }
  return methods;
}
async function takeZip(page) {
  const ready = await page.$eval('#zip', (b) => !b.hidden);
  if (!ready) return null;
  await page.click('#zip');
  await page.waitForFunction(() => !document.getElementById('all').hidden, { timeout: 60000 });
  return bytesOf(page, await page.$eval('#all', (a) => a.href));
}

try {
  const page = await newPage();
  // The first load, the service worker's own fetches included.
  served = 0;
  await page.goto(origin + '/', { waitUntil: 'networkidle0' });
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
  figures.push(`first load ${served} bytes`);
  expect(served < 1e6, `the first load under 1 MB (${served} bytes)`);

  // The manifest as Chromium reads it, and what it says of installing.
  const cdp = await page.createCDPSession();
  const manifest = await cdp.send('Page.getAppManifest');
  expect(manifest.errors.length === 0, `the manifest is valid (${JSON.stringify(manifest.errors)})`);
  const installability = await cdp.send('Page.getInstallabilityErrors');
  expect(installability.installabilityErrors.length === 0,
    `the page can be installed (${JSON.stringify(installability.installabilityErrors)})`);
  for (const icon of JSON.parse(manifest.data).icons) {
    const status = await page.evaluate((src) => fetch(src).then((r) => r.status), icon.src);
    expect(status === 200, `the icon ${icon.src} is there`);
  }

  // The Node package, served and linked.
  const tgz = await page.$eval('#package', (a) => fetch(a.href).then(async (r) => [r.status, ...new Uint8Array(await r.arrayBuffer()).slice(0, 2)]));
  expect(tgz[0] === 200 && tgz[1] === 0x1f && tgz[2] === 0x8b, `the Node package's .tgz is served where the page links it (${tgz})`);

  // Focus drawn on each control: the element's picture differs focused and not.
  for (const [selector, shown] of [['#files', 'label:has(#files)'], ['#folder', 'label:has(#folder)'], ['#verify', '#verify'],
    ['#package', '#package']]) {
    const box = await (await page.$(shown)).boundingBox();
    const clip = { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 };
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const unfocused = await page.screenshot({ clip });
    await page.focus(selector);
    await page.keyboard.press('Shift');  // as a keyboard user, so that :focus-visible holds
    const focused = await page.screenshot({ clip });
    expect(!Buffer.from(unfocused).equals(Buffer.from(focused)), `${selector}: focus is visible`);
  }

  // The stages each row shows, as the worker tells them.
  await page.evaluate(() => {
    window.stagesSeen = {};
    new MutationObserver(() => {
      for (const tr of document.querySelectorAll('#rows tr[data-state=working]')) {
        const name = tr.querySelector('td.name').textContent;
        const stage = tr.querySelector('td.state span')?.textContent.replace('working: ', '');
        const seen = (window.stagesSeen[name] = window.stagesSeen[name] || []);
        if (stage && seen[seen.length - 1] !== stage) seen.push(stage);
      }
    }).observe(document.getElementById('rows'), { subtree: true, childList: true, characterData: true, attributes: true });
  });

  // Files, then a folder.
  const input = await page.$('#files');
  await input.uploadFile(...picked, packed, notAModel, notAStepName, tooLarge);
  await (await page.$('#folder')).uploadFile(path.join(work, 'folder'));
  // The same file picked again: a true clash of paths.
  await input.uploadFile(picked[picked.length - 1]);
  const expected = picked.length + 4 + 2 + 1;
  await page.waitForFunction((n) => document.querySelectorAll('#rows tr').length === n, { timeout: 10000 }, expected);
  const early = await rowsOf(page);
  const huge = early.find((r) => r.name === 'huge.stp');
  expect(huge && huge.state === 'failed' && huge.text.includes('too large for this browser\'s memory'),
    `a file past the limit: told before it is read (${huge && huge.text})`);
  await settled(page, expected);
  const rows = await rowsOf(page);
  const names = rows.map((r) => r.name);
  expect(JSON.stringify(names) === JSON.stringify([...names].sort((a, b) => a.localeCompare(b, 'en'))),
    `rows sorted by path (${names.join(', ')})`);
  const dones = [...picked, packed].map((file) => [path.basename(file), file]);
  dones.push(['folder/dup1/same.step', path.join(work, 'folder/dup1/same.step')],
    ['folder/dup2/same.step', path.join(work, 'folder/dup2/same.step')]);
  const again = path.basename(picked[picked.length - 1]);
  const renamed = again.replace(/(\.[^.]*)$/, ' (2)$1');
  const twice = rows.filter((r) => r.name === again);
  expect(twice.length === 2 && twice.filter((r) => r.text.includes(`in the zip as ${renamed}`)).length === 1,
    `a file picked twice: two rows, one of them named anew in the zip (${twice.map((r) => r.text).join(' | ')})`);
  for (const [name, file] of dones) {
    const row = rows.find((r) => r.name === name);
    expect(row && row.state === 'done', `${name}: done (${row && row.text})`);
    if (!row || row.state !== 'done') continue;
    expect(row.download === path.basename(file) && row.link === path.basename(file), `${name}: a link named by its file`);
    expect(/verified/.test(row.text), `${name}: verified`);
    const got = await bytesOf(page, row.href);
    const plain = file === packed ? zlib.gunzipSync(got) : got;
    expect(plain.equals(native(file === packed ? picked[0] : file)), `${name}: the native tool's output, byte for byte`);
  }
  const stagesSeen = await page.evaluate(() => window.stagesSeen);
  for (const [name, stages] of [[path.basename(picked[0]), 'reading merging checking'],
    [path.basename(packed), 'reading merging checking compressing']]) {
    expect((stagesSeen[name] || []).join(' ') === stages, `${name}: the stages ${stages} (${stagesSeen[name]})`);
  }
  const bad = rows.find((r) => r.name === 'notes.stp');
  expect(bad && bad.state === 'failed' && bad.text.includes('not an ISO 10303-21 file; left as it is'),
    `notes.stp: failed with the tool's message (${bad && bad.text})`);
  const skipped = rows.find((r) => r.name === 'notes.tar.gz');
  expect(skipped && skipped.state === 'skipped' && skipped.text.includes('not a STEP file name'),
    `notes.tar.gz: a skipped row that says why (${skipped && skipped.text})`);
  const totals = await page.$eval('#totals', (tr) => tr.textContent);
  expect(totals.includes(`${expected} files: ${dones.length + 1} done`) && totals.includes('2 failed') && totals.includes('1 skipped'),
    `the totals row (${totals})`);
  expect((await page.$eval('#status', (s) => s.textContent)).startsWith(`all ${expected} files finished`),
    'the live region tells the end');

  // The zip: every done file under its path, each the native tool's, deflated.
  const zip = await takeZip(page);
  expect(zip !== null, 'a zip offered once every file is done');
  if (zip) {
    const entries = unzipSync(new Uint8Array(zip));
    const methods = zipMethods(zip);
    expect(Object.keys(entries).length === dones.length + 1, `one zip entry a done file (${Object.keys(entries).join(', ')})`);
    expect(entries[renamed] && Buffer.from(entries[renamed]).equals(native(picked[picked.length - 1])),
      `the zip has ${renamed}, the native tool's output`);
    for (const [name, file] of dones) {
      const entry = entries[name];
      expect(entry !== undefined, `the zip has ${name}`);
      if (!entry) continue;
      const plain = file === packed ? zlib.gunzipSync(entry) : Buffer.from(entry);
      expect(plain.equals(native(file === packed ? picked[0] : file)), `zip ${name}: the native tool's output`);
      expect(file === packed || methods[name] === 8, `zip ${name}: deflated (method ${methods[name]})`);
    }
  }
  await page.screenshot({ path: screenshot, fullPage: true });
  // The same page on a phone's width (isMobile would reload the page, and its rows with it).
  await page.setViewport({ width: 390, height: 844 });
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-phone.png'), fullPage: true });
  const emptyLabels = await page.$$eval('#rows td[data-label]', (tds) =>
    tds.filter((td) => getComputedStyle(td).display !== 'none' && td.textContent.trim() === '').length);
  expect(emptyLabels === 0, `no empty labels on a phone (${emptyLabels})`);
  await page.setViewport({ width: 1100, height: 900 });

  // The 3D view: a model and its output match; two different models do not.
  const kicad = rows.find((r) => r.name === path.basename(picked[0]));
  await page.evaluate((name) => [...document.querySelectorAll('#rows tr')]
    .find((tr) => tr.querySelector('td.name').textContent === name).querySelector('button.view').click(), kicad.name);
  await page.waitForFunction(() => document.getElementById('view-verdict').dataset.match !== undefined, { timeout: 120000 });
  const verdict = await page.$eval('#view-verdict', (p) => ({ match: p.dataset.match, text: p.textContent }));
  expect(verdict.match === 'true' && /They match/.test(verdict.text), `the view says they match (${verdict.text})`);
  const drawn = await page.$eval('#view-canvas', (canvas) => {
    const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
    const pixels = new Uint8Array(4);
    let differing = 0;
    for (const x of [0.25, 0.75]) {
      gl.readPixels(Math.floor(canvas.width * x), Math.floor(canvas.height / 2), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      if (pixels[0] !== 0xf3 || pixels[1] !== 0xf5 || pixels[2] !== 0xf8) ++differing;
    }
    return differing;
  });
  expect(drawn === 2, `both models drawn in the view's middle (${drawn} of 2)`);
  await (await page.$('#viewer')).screenshot({ path: screenshot.replace(/\.png$/, '-view.png') });
  const other = rows.find((r) => r.name === path.basename(picked[1]));
  const different = await page.evaluate(async (a, b) => {
    const view = await import('./view.js');
    const [before, after] = await Promise.all([a, b].map((url) => fetch(url).then((r) => r.blob())));
    return view.openView(before, after, 'two different models');
  }, kicad.href, other.href);
  expect(different.match === false && /They differ/.test(different.text), `a different pair: said to differ (${different.text})`);

  // "Clear" empties the list.
  await page.click('#clear');
  expect((await page.$$('#rows tr')).length === 0, 'clear empties the list');

  // Compressed inputs as the native tool reads them: members in a row, zero
  // padding after the last; any other byte after it refused with the
  // library's words; the output at the level the input's header names.
  const model = fs.readFileSync(models[0]);
  const gzipCases = [
    ['padded.stp.gz', Buffer.concat([zlib.gzipSync(model), Buffer.alloc(1000)]), 0],
    ['members.stp.gz', Buffer.concat([zlib.gzipSync(model.subarray(0, 1000)), zlib.gzipSync(model.subarray(1000))]), 0],
    ['best.stp.gz', zlib.gzipSync(model, { level: 9 }), 2],
    ['fast.stp.gz', zlib.gzipSync(model, { level: 1 }), 4],
    ['garbage.stp.gz', Buffer.concat([zlib.gzipSync(model), Buffer.from('garbage')]), 'corrupt compressed data (incorrect header check)'],
    ['zeros-then-a-byte.stp.gz', Buffer.concat([zlib.gzipSync(model), Buffer.alloc(10), Buffer.from('x')]),
      'corrupt compressed data (incorrect header check)'],
    ['cut-short.stp.gz', zlib.gzipSync(model).subarray(0, 3000), 'compressed data cut short (unexpected end of file)'],
    // Fewer than four bytes after a member, which fflate waits on as a header.
    ['two-bytes-after.stp.gz', Buffer.concat([zlib.gzipSync(model), Buffer.from('xy')]), 'corrupt compressed data (incorrect header check)'],
    ['header-cut.stp.gz', Buffer.concat([zlib.gzipSync(model), Buffer.from([0x1f, 0x8b])]), 'compressed data cut short (unexpected end of file)'],
    ['damaged.stp.gz', Buffer.from(zlib.gzipSync(model)).map((byte, at, all) => (at === all.length - 6 ? byte ^ 1 : byte)),
      'corrupt compressed data (incorrect data check)'],
  ].map(([name, bytes, expected]) => [name, put('gzip/' + name, bytes), expected]);
  await input.uploadFile(...gzipCases.map(([, file]) => file));
  await settled(page, gzipCases.length);
  const gzipRows = await rowsOf(page);
  for (const [name, file, expected] of gzipCases) {
    const row = gzipRows.find((r) => r.name === name);
    if (typeof expected === 'string') {
      expect(row && row.state === 'failed' && row.text.includes(expected), `${name}: failed with "${expected}" (${row && row.text})`);
      continue;
    }
    expect(row && row.state === 'done', `${name}: done (${row && row.text})`);
    if (!row || row.state !== 'done') continue;
    const got = await bytesOf(page, row.href);
    // The level is in place's (a single run writes gzip's default unless
    // told), so the native file is made in place, on a copy.
    const nativeOut = put('gzip/native/' + name, fs.readFileSync(file));
    execFileSync(nativeTool, ['--in-place', '-q', nativeOut], { stdio: 'ignore' });
    const nativeBytes = fs.readFileSync(nativeOut);
    // fflate's deflate is not zlib's, so the bytes differ: the header (the
    // level's XFL byte with it) is the native tool's, and so is the text.
    expect(got[8] === expected && got.subarray(0, 10).equals(nativeBytes.subarray(0, 10)),
      `${name}: the native tool's gzip header, XFL ${expected} (${got.subarray(0, 10).toString('hex')}, native ${nativeBytes.subarray(0, 10).toString('hex')})`);
    expect(zlib.gunzipSync(got).equals(zlib.gunzipSync(nativeBytes)) && zlib.gunzipSync(got).equals(native(picked[0])),
      `${name}: inflates to the native tool's output`);
  }
  // The padded one in the view: read before and after, as the worker reads it.
  await page.evaluate(() => [...document.querySelectorAll('#rows tr')]
    .find((tr) => tr.querySelector('td.name').textContent === 'padded.stp.gz').querySelector('button.view').click());
  await page.waitForFunction(() => document.getElementById('view-verdict').dataset.match !== undefined ||
    document.getElementById('view-verdict').textContent.startsWith('no view'), { timeout: 120000 });
  const paddedView = await page.$eval('#view-verdict', (p) => ({ match: p.dataset.match, text: p.textContent }));
  expect(paddedView.match === 'true', `padded.stp.gz: the view reads it and says they match (${paddedView.text})`);
  await page.click('#clear');

  // ZIP .stpZ (written by fflate, a writer apart from the tool's): back as
  // an archive of the same entry, whose text is the native tool's in place;
  // refusals in the library's words.
  const zipCases = [
    ['model.stpZ', zipSync({ 'Model A.step': model }), 'Model A.step'],
    ['stored.stpZ', zipSync({ 'm.stp': model }, { level: 0 }), 'm.stp'],
    ['two.stpZ', zipSync({ 'a.step': model, 'b.step': model }), 'a ZIP archive of 2 entries'],
    ['damaged.stpZ', Buffer.from(zipSync({ 'a.step': model }, { level: 0 })).map((byte, at) => (at === 40 ? byte ^ 1 : byte)),
      'corrupt compressed data (incorrect data check)'],
  ].map(([name, bytes, expected]) => [name, put('zip/' + name, bytes), expected]);
  await input.uploadFile(...zipCases.map(([, file]) => file));
  await settled(page, zipCases.length);
  const zipRows = await rowsOf(page);
  for (const [name, file, expected] of zipCases) {
    const row = zipRows.find((r) => r.name === name);
    if (!expected.endsWith('.step') && !expected.endsWith('.stp')) {
      expect(row && row.state === 'failed' && row.text.includes(expected), `${name}: failed with "${expected}" (${row && row.text})`);
      continue;
    }
    expect(row && row.state === 'done', `${name}: done (${row && row.text})`);
    if (!row || row.state !== 'done') continue;
    const entries = unzipSync(await bytesOf(page, row.href));
    const nativeOut = put('zip/native/' + name, fs.readFileSync(file));
    execFileSync(nativeTool, ['--in-place', '-q', nativeOut], { stdio: 'ignore' });
    const nativeEntries = unzipSync(fs.readFileSync(nativeOut));
    expect(Object.keys(entries).join() === expected && Buffer.from(entries[expected]).equals(Buffer.from(nativeEntries[expected])) &&
      Buffer.from(entries[expected]).equals(native(picked[0])), `${name}: one entry, ${expected}, the native tool's text`);
  }
  await page.evaluate(() => {
    delete document.getElementById('view-verdict').dataset.match;  // the padded one's, before
    [...document.querySelectorAll('#rows tr')]
      .find((tr) => tr.querySelector('td.name').textContent === 'model.stpZ').querySelector('button.view').click();
  });
  await page.waitForFunction(() => document.getElementById('view-verdict').dataset.match !== undefined ||
    document.getElementById('view-verdict').textContent.startsWith('no view'), { timeout: 120000 });
  const zipView = await page.$eval('#view-verdict', (p) => ({ match: p.dataset.match, text: p.textContent }));
  expect(zipView.match === 'true', `model.stpZ: the view reads it and says they match (${zipView.text})`);
  await page.click('#clear');

  // The names the page takes are the tool's: of files named each way (every
  // ending of the tool's list and of the page's, in two cases, and names
  // that only look like them), the page skips exactly those that in place
  // leaves out of a folder.
  const toolEndings = [...fs.readFileSync(new URL('../../src/api/step_file_names.def', import.meta.url), 'utf8')
    .matchAll(/^P21DEDUP_STEP_FILE_ENDING\("([^"]*)"\)$/gm)].map((match) => match[1]);
  const pageEndings = await page.evaluate(() => [...p21dedupStepFileEndings]);
  const nameCases = [...new Set([...toolEndings, ...pageEndings])].flatMap((ending) => ['lower' + ending, 'UPPER' + ending.toUpperCase()])
    .concat(['Mixed.sTp.Gz', '.stp', 'a.step.bak', 'b.stl', 'c.gz', 'd.p21.gz', 'e.stpz.gz', 'stp', 'f.step~', 'g.igs']);
  const nameFiles = nameCases.map((name) => put('names/' + name, model));
  const listed = spawnSync(nativeTool, ['--in-place', '--dry-run', path.join(work, 'names')], { encoding: 'utf8' });
  const toolTakes = (name) => (listed.stdout + listed.stderr).includes(path.join(work, 'names', name) + ': ');
  await input.uploadFile(...nameFiles);
  await settled(page, nameCases.length);
  const nameRows = await rowsOf(page);
  const differing = nameCases.filter((name) => toolTakes(name) !== (nameRows.find((r) => r.name === name)?.state !== 'skipped'));
  expect(toolEndings.length > 0 && differing.length === 0,
    `the page skips the names in place leaves, and only those (differing: ${differing.join(', ')}; the tool's list ${toolEndings})`);
  await page.click('#clear');

  // A folder of 200 small models.
  // Chromium makes the picked folder's files on the main thread, in the
  // task that then tells the page (60 ms for 200 files here): the page's
  // share of that task starts at its change event.
  await page.evaluate(() => {
    window.longTasks.length = 0;
    document.addEventListener('change', () => { window.pickedAt = performance.now(); }, { capture: true, once: true });
  });
  await (await page.$('#folder')).uploadFile(manyFolder);
  await settled(page, manyCount, 600000);
  const many = await rowsOf(page);
  expect(many.every((r) => r.state === 'done'), `${manyCount} models: every row done (${many.filter((r) => r.state !== 'done').length} not)`);
  const longest = await page.evaluate(() => Math.max(0, ...window.longTasks.map(([start, duration]) =>
    start + duration - Math.max(start, window.pickedAt))));
  const [inPage, inWorker] = await page.evaluate(() => {
    const trs = [...document.querySelectorAll('#rows tr')];
    return [Math.max(...trs.map((tr) => Number(tr.dataset.finishedAt))) - window.pickedAt,
      trs.reduce((sum, tr) => sum + Number(tr.dataset.seconds) * 1000, 0)];
  });
  figures.push(`${manyCount} models: ${(inPage / 1000).toFixed(2)} s from the pick to the last row, ` +
    `${(inWorker / 1000).toFixed(2)} s the sum of the worker's own times (${(inPage / inWorker).toFixed(2)} ×); ` +
    `the page's longest share of a long main-thread task ${longest.toFixed(0)} ms`);
  expect(longest < 50, `${manyCount} models: no main-thread task of 50 ms or more (${longest} ms)`);
  const manyZip = await takeZip(page);
  if (manyZip) {
    const outputs = many.reduce((sum, row) => sum + Number(row.outputSize), 0);
    figures.push(`${manyCount} models' zip: ${manyZip.length} bytes for ${outputs}`);
    expect(Object.keys(unzipSync(new Uint8Array(manyZip))).length === manyCount, 'the 200 models\' zip has one entry a model');
    expect(manyZip.length < outputs / 2, 'the 200 models\' zip is compressed');
  } else {
    expect(false, 'the 200 models\' zip offered');
  }
  await page.close();

  // Offline: the server stopped, the page reloads from the service worker's
  // cache and still shrinks a file.
  const offline = await browser.newPage();
  offline.on('request', (request) => requests.push(request.url()));
  server.close();
  for (const socket of sockets) socket.destroy();
  const offlineRows = await offline.goto(origin + '/', { waitUntil: 'load' }).then(async () => {
    await (await offline.$('#files')).uploadFile(picked[0]);
    await settled(offline, 1, 60000).catch(() => {});
    return rowsOf(offline);
  }, (error) => [{ text: String(error) }]);
  expect(offlineRows.length === 1 && offlineRows[0].state === 'done',
    `offline: the page reloads and shrinks a file (${JSON.stringify(offlineRows.map((r) => r.text))})`);
  await offline.close();

  // Opened as a file: it says at once that it must be served, and how.
  const local = await browser.newPage();
  await local.goto('file://' + path.join(site, 'index.html'), { waitUntil: 'load' });
  const servedNote = await local.$eval('#served', (d) => (d.hidden ? '' : d.textContent));
  expect(servedNote.includes('must be served') && servedNote.includes('python3 -m http.server'),
    `file://: the message (${servedNote})`);
  await local.close();

  const outside = requests.filter((url) => !url.startsWith(origin + '/') && !url.startsWith('blob:') &&
    !url.startsWith('file://') && !url.startsWith('data:'));
  expect(outside.length === 0, `no request leaves the page (${outside.join(', ')})`);
  const missing = consoleErrors.filter((text) => /404|Failed to load/.test(text));
  expect(missing.length === 0, `nothing the page asks for is missing (${missing.join('; ')})`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
for (const figure of figures) console.log(`page: ${figure}`);
if (failures.length > 0) {
  console.error('page test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log(`page test: every check passed; screenshots ${screenshot}, -phone.png, -view.png`);
