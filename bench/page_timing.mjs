// The page in headless Chromium against the native tool on one thread: the
// time from a file's selection to its download link, and the bytes the
// page's first load transfers.
//
//   node bench/page_timing.mjs SITE NATIVE_TOOL FILE [RUNS]
// NATIVE_TOOL may be a command with words before the tool's path, as
// 'build/release/bench/without_huge_pages build/release/p21dedup'.
// Needs puppeteer-core (npm, in web/node_modules) and Debian's chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(path.resolve('web/package.json'));
const puppeteer = require('puppeteer-core');
const [siteArgument, nativeTool, file, runsArgument] = process.argv.slice(2);
const site = path.resolve(siteArgument);
const runs = Number(runsArgument || 5);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
let served = 0;
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
  const target = path.join(site, path.normalize(name));
  if (!target.startsWith(site) || !fs.existsSync(target)) return response.writeHead(404).end();
  const bytes = fs.readFileSync(target);
  served += bytes.length;
  response.writeHead(200, { 'content-type': types[path.extname(target)] || 'application/octet-stream' });
  response.end(bytes);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}/`;
const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', ...(root ? ['--no-sandbox'] : [])],
});
const ratios = [];
for (let run = 0; run < runs; ++run) {
  const started = process.hrtime.bigint();
  const [command, ...before] = nativeTool.split(' ');
  execFileSync(command, [...before, '--threads', '1', '-i', file, '-o', '/dev/null'], { stdio: 'ignore' });
  const native = Number(process.hrtime.bigint() - started) / 1e9;
  const page = await browser.newPage();
  served = 0;
  // The worker loads the module once the page has: counted when the network is idle.
  await page.goto(origin, { waitUntil: 'networkidle0' });
  const firstLoad = served;
  await page.$eval('#verify', (box) => { box.checked = false; });
  const input = await page.$('#files');
  const selected = process.hrtime.bigint();
  await input.uploadFile(file);
  await page.waitForSelector('#rows tr[data-state=done] a[download]', { timeout: 600000 });
  const inPage = Number(process.hrtime.bigint() - selected) / 1e9;
  await page.close();
  ratios.push(inPage / native);
  console.log(`run ${run + 1}: page ${inPage.toFixed(2)} s, native one thread ${native.toFixed(2)} s, ` +
    `ratio ${(inPage / native).toFixed(2)}; first load ${firstLoad} bytes`);
}
ratios.sort((a, b) => a - b);
console.log(`page against native, run by run: median ${ratios[Math.floor(ratios.length / 2)].toFixed(2)} ` +
  `(spread ${ratios[0].toFixed(2)}-${ratios[ratios.length - 1].toFixed(2)})`);
await browser.close();
server.close();
