// Draws the page's icons from site/icon.svg in the machine's Chromium: the
// app icons (192 and 512 pixels) and favicon.ico (a 32-pixel PNG inside an
// ICO header). Run once after changing the SVG; the results are committed.
//
//   node web/make_icons.mjs
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const site = path.join(path.dirname(new URL(import.meta.url).pathname), 'site');
const svg = fs.readFileSync(path.join(site, 'icon.svg'), 'utf8');
const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: root ? ['--no-sandbox'] : [] });
const page = await browser.newPage();
const draw = async (size) => {
  await page.setViewport({ width: size, height: size });
  await page.setContent(`<body style="margin:0">${svg.replace('<svg ', `<svg width="${size}" height="${size}" `)}</body>`);
  return page.screenshot({ omitBackground: true });
};
fs.writeFileSync(path.join(site, 'icon-192.png'), await draw(192));
fs.writeFileSync(path.join(site, 'icon-512.png'), await draw(512));
const png = Buffer.from(await draw(32));
const header = Buffer.alloc(22);
header.writeUInt16LE(1, 2);            // an icon
header.writeUInt16LE(1, 4);            // one image
header.writeUInt8(32, 6);              // 32 wide
header.writeUInt8(32, 7);              // 32 high
header.writeUInt16LE(1, 10);           // planes
header.writeUInt16LE(32, 12);          // bits a pixel
header.writeUInt32LE(png.length, 14);  // its bytes
header.writeUInt32LE(22, 18);          // where they start
fs.writeFileSync(path.join(site, 'favicon.ico'), Buffer.concat([header, png]));
await browser.close();
