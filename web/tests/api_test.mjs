// The Node package's JavaScript interface, imported as its users import
// it: shrink() against the native tool's output, compressed input and
// output, verify, the conversion's messages, and errors that carry the
// library's code and description.
//
//   node web/tests/api_test.mjs PACKAGE_FOLDER NATIVE_TOOL FILE...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

// fflate (web/node_modules, the page's own) writes and reads the ZIP archives here: a writer apart from the tool's.
const { zipSync, unzipSync } = createRequire(import.meta.url)('fflate');

const [packageFolder, nativeTool, ...models] = process.argv.slice(2);
const { shrink, ShrinkError } = await import(pathToFileURL(path.join(packageFolder, 'index.js')));
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'p21dedup-api-'));

for (const model of models) {
  const out = path.join(work, 'native.stp');
  execFileSync(nativeTool, ['-i', model, '-o', out], { stdio: 'ignore' });
  const native = fs.readFileSync(out);
  const plain = await shrink(fs.readFileSync(model), { verify: true });
  expect(Buffer.from(plain.output).equals(native), `${model}: the native tool's output`);
  expect(plain.verified && !plain.compressed, `${model}: verified, not compressed`);
  expect(plain.counts.outputBytes === native.length, `${model}: the counts`);
  const packed = await shrink(zlib.gzipSync(fs.readFileSync(model)));
  expect(packed.compressed && zlib.gunzipSync(packed.output).equals(native), `${model}: gzip in, gzip out`);
  // A ZIP .stpZ: back as an archive of the one entry, of the same name.
  const name = 'Models/' + path.basename(model);
  const archived = await shrink(zipSync({ [name]: fs.readFileSync(model) }), { verify: true });
  const entries = unzipSync(archived.output);
  expect(archived.compressed && archived.verified && Object.keys(entries).join() === name &&
    Buffer.from(entries[name]).equals(native), `${model}: a ZIP archive in, the same entry out`);
}

const messages = [];
try {
  await shrink(Buffer.from('ISO-10303-21;\nDATA;\nnote;\n#A=B;\nENDSEC;\n'), { onMessage: (m) => messages.push(m) });
  failures.push('an invalid name must throw');
} catch (error) {
  expect(error instanceof ShrinkError, 'a ShrinkError');
  expect(error.code === 'INVALID_INSTANCE_NAME', `its code (${error.code})`);
  expect(error.description === 'invalid entity instance name', `its description (${error.description})`);
  expect(messages.join('|') === 'ERROR - No equal sign found - note;|ERROR - Invalid entity instance name - #A=B;',
    `the messages (${messages.join('|')})`);
}
// Every failure is a ShrinkError with the library's name for it.
const model = Buffer.from('ISO-10303-21;\nDATA;\n#1=A(0.);\n#2=A(0.);\nENDSEC;\nEND-ISO-10303-21;\n');
const packedModel = zlib.gzipSync(model);
const refused = [
  ['a text file', Buffer.from('just some notes\n'), 'NOT_EXCHANGE_FILE', /not an ISO 10303-21 file/],
  ['an empty input', new Uint8Array(0), 'NOT_EXCHANGE_FILE', /not an ISO 10303-21 file/],
  ['compressed notes', zlib.gzipSync('just some notes\n'), 'NOT_EXCHANGE_FILE', /not an ISO 10303-21 file/],
  ['damaged gzip', Buffer.concat([packedModel.subarray(0, 10), Buffer.from('not deflate data at all')]),
    'CORRUPT_COMPRESSED', /corrupt compressed data/],
  ['gzip cut short', packedModel.subarray(0, packedModel.length - 12), 'CORRUPT_COMPRESSED', /cut short/],
  ['a ZIP archive of two entries', zipSync({ 'a.step': model, 'b.step': model }), 'UNSUPPORTED_ARCHIVE', /of 2 entries/],
  ['a ZIP archive of notes', zipSync({ 'notes.txt': Buffer.from('notes\n') }), 'NOT_EXCHANGE_FILE', /notes.txt is not/],
  ['a ZIP archive cut short', zipSync({ 'a.step': model }).subarray(0, 40), 'CORRUPT_COMPRESSED', /damaged or cut short/],
  ['a ZIP entry of a wrong CRC-32', Buffer.from(zipSync({ 'a.step': model }, { level: 0 })).map((byte, at) => (at === 40 ? byte ^ 1 : byte)),
    'CORRUPT_COMPRESSED', /incorrect data check/],
];
for (const [what, bytes, code, description] of refused) {
  try {
    await shrink(bytes);
    failures.push(`${what} must throw`);
  } catch (error) {
    expect(error instanceof ShrinkError && error.code === code && description.test(error.description),
      `${what}: ${error.name} ${error.code} (${error.message})`);
  }
}
// Anything but bytes is a TypeError, before any work.
for (const [what, value] of [['a string', 'ISO-10303-21;'], ['undefined', undefined], ['null', null],
  ['a number', 42], ['an array', [73, 83, 79]], ['a DataView', new DataView(new ArrayBuffer(4))]]) {
  try {
    await shrink(value);
    failures.push(`${what} must throw`);
  } catch (error) {
    expect(error instanceof TypeError && !(error instanceof ShrinkError), `${what}: a TypeError (${error})`);
  }
}
// Bytes of every kind shrink alike.
const asBuffer = await shrink(model);
for (const [what, bytes] of [['a Uint8Array', new Uint8Array(model)],
  ['an ArrayBuffer', model.buffer.slice(model.byteOffset, model.byteOffset + model.length)]]) {
  const result = await shrink(bytes);
  expect(Buffer.from(result.output).equals(Buffer.from(asBuffer.output)) && result.counts.outputInstances === 1,
    `${what}: as a Buffer`);
}
// Compressed input comes back at the level in place keeps: the gzip
// header's XFL says 9 (2) or 1 (4); anything else is made at 6 (0).
for (const [level, xfl] of [[9, 2], [1, 4], [6, 0], [3, 0]]) {
  const result = await shrink(zlib.gzipSync(model, { level }));
  expect(result.compressed && result.output[8] === xfl &&
    zlib.gunzipSync(result.output).equals(Buffer.from(asBuffer.output)), `gzip -${level} in: XFL ${result.output[8]} out`);
}
// What follows the last gzip member, as the command line reads it: zero
// padding is passed over, other bytes refused.
const packedFile = zlib.gzipSync(fs.readFileSync(models[0]));
const padded = await shrink(Buffer.concat([packedFile, Buffer.alloc(1000)]));
expect(padded.compressed && padded.counts.inputBytes === fs.statSync(models[0]).size, 'gzip with zero padding');
for (const [what, tail] of [['zeros, then a byte', Buffer.concat([Buffer.alloc(10), Buffer.from('x')])],
  ['other bytes', Buffer.from('garbage')]]) {
  try {
    await shrink(Buffer.concat([packedFile, tail]));
    failures.push(`gzip followed by ${what} must throw`);
  } catch (error) {
    expect(error instanceof ShrinkError && error.code === 'CORRUPT_COMPRESSED' && /^corrupt compressed data/.test(error.description),
      `gzip followed by ${what}: ${error.message}`);
  }
}
fs.rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  console.error('api test failed:\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log(`api test: ${models.length} models and the errors, every check passed`);
