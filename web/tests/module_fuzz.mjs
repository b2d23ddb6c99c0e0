// Fuzzes the WebAssembly module's JavaScript surface for SECONDS seconds against the native
// engine: random documents (the keys, marks, line ends, `$`, byte 26 and bytes above 127 mixed)
// with random file names go through convert and, in random pieces, through convertChunks, and
// must give the native bytes and error; random argument shapes must be TypeErrors that leave the
// instance working.
//
//   POLYREF_WEB_BUILD=build/web POLYREF_EXPECTED_RESULTS=build/default/web/web_expected_results \
//   node web/tests/module_fuzz.mjs SECONDS [START]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const seconds = Number(process.argv[2] ?? 10);
let state = BigInt(process.argv[3] ?? Date.now()) | 1n;
const start = state;
const { createPolyref } = await import(
  pathToFileURL(path.join(process.env.POLYREF_WEB_BUILD, 'npm', 'polyref.mjs')).href);
const polyref = await createPolyref();

// xorshift64*, so that a failing run can be repeated from its start value.
function random(bound) {
  state ^= state >> 12n;
  state ^= (state << 25n) & 0xffffffffffffffffn;
  state ^= state >> 27n;
  return Number(((state * 0x2545f4914f6cdd1dn) & 0xffffffffffffffffn) >> 33n) % bound;
}
const pick = (items) => items[random(items.length)];

const pieces = ['$', '$', '$$', '<', '>', '/', '\\', '^', '=', '|', '"', '-', '--', '[[', ']]',
  '{{', '}}', '[', '{', 's', 'j', '&', "'", ';', '`', ' ', '\n', '\r\n', '\r', '\x1a', '\xe9',
  '\x00', 'a', 'e', 'h', 'i', 'o', 'u', 'w', 'r', 'k', 'A', 'I', 'U', 'W', 'R', 'K', 'x', 'l/ogos',
  '>/andra', '<p>', '1', '.'];
const nameParts = ['page', '.', 'txt', '/', 'a.b', '\0', 'Ὅμηρος', ' ', '\u00e9', '\ud83d\ude00',
  'html'];

function documentOf(size) {
  let text = '';
  while (text.length < size) text += pick(pieces);
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

function nameOf() {
  let name = '';
  for (let count = random(4); count >= 0; --count) name += pick(nameParts);
  return name;
}

const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
// The native results of a batch, from web_expected_results.
function nativeResults(batch) {
  const records = [];
  const field = (bytes) => {
    const size = Buffer.alloc(4);
    size.writeUInt32LE(bytes.length);
    records.push(size, Buffer.from(bytes));
  };
  for (const { name, input } of batch) {
    field(new TextEncoder().encode(name));
    field(input);
  }
  const folder = mkdtempSync(path.join(os.tmpdir(), 'polyref-fuzz-'));
  try {
    writeFileSync(path.join(folder, 'documents'), Buffer.concat(records));
    return JSON.parse(execFileSync(process.env.POLYREF_EXPECTED_RESULTS,
      ['--documents', path.join(folder, 'documents')],
      { maxBuffer: 1 << 28, encoding: 'latin1' }));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function expectedError(e) {
  if (e === null) return null;
  const { messageBytes, ...fields } = e;
  return { ...fields, message: new TextDecoder().decode(latin1(messageBytes)),
    messageBytes: latin1(messageBytes) };
}

async function inPieces(input, name) {
  const parts = [];
  const chunks = [];
  for (let at = 0; at < input.length;) {
    const size = 1 + random(random(2) ? 16 : 4096);
    chunks.push(input.subarray(at, at + size));
    at += size;
  }
  try {
    for await (const part of polyref.convertChunks(chunks, { name })) parts.push(part);
    return { output: Buffer.concat(parts), error: null };
  } catch (thrown) {
    if (thrown.name !== 'ConversionFailure') throw thrown;
    return { output: Buffer.concat(parts), error: thrown.error };
  }
}

// What is never a document or a name; options that are not an object, or name no string.
const shapes = [null, undefined, 0, 7, 'text', [], {}, new Uint16Array(3), new ArrayBuffer(4),
  () => 1, Symbol('s'), 10n, true];
const badOptions = [null, 0, 'page.txt', () => 1, Symbol('s'), 10n, true, { name: null },
  { name: 3 }, { name: {} }, { name: latin1('a') }, { name: ['a'] }];

function checkArgumentShapes() {
  const bytes = latin1('$a$');
  for (const call of [
    () => polyref.convert(pick(shapes)),
    () => polyref.convert(bytes, pick(badOptions)),
    () => polyref.outputNameFor(pick(shapes.filter((shape) => typeof shape !== 'string'))),
  ]) {
    assert.throws(call, TypeError);
  }
  assert.deepEqual(polyref.convert(bytes).output, latin1('&alpha;'));
}

const deadline = Date.now() + seconds * 1000;
let documents = 0;
while (Date.now() < deadline) {
  const batch = Array.from({ length: 100 }, () => ({
    name: nameOf(),
    input: documentOf(random(8) === 0 ? random(300000) : random(400)),
  }));
  const expected = nativeResults(batch);
  for (const [index, { name, input }] of batch.entries()) {
    const want = expected[index];
    const where = `start ${start}, document ${documents + index}: ${JSON.stringify(
      Buffer.from(input.subarray(0, 200)).toString('latin1'))} named ${JSON.stringify(name)}`;
    const whole = polyref.convert(input, { name });
    assert.ok(Buffer.from(whole.output).equals(Buffer.from(latin1(want.output))),
      `${where}: output differs`);
    assert.deepEqual(whole.error, expectedError(want.error), where);
    // Every error asked for: the same output, and the first error leads the list.
    const listed = polyref.convert(input, { name, all: true });
    assert.ok(Buffer.from(listed.output).equals(Buffer.from(whole.output)), `${where}: all's output`);
    if (whole.error) {
      const { hint, at, passage, ...first } = listed.errors[0];
      assert.deepEqual(first, whole.error, `${where}: all's first error`);
      assert.ok(at.offset <= input.length && (!passage || input[passage.offset] === 36), where);
    } else {
      assert.deepEqual(listed.errors, [], where);
    }
    const streamed = await inPieces(input, name);
    assert.ok(streamed.output.equals(Buffer.from(whole.output)), `${where}: pieces differ`);
    assert.deepEqual(streamed.error, whole.error, `${where}: pieces' error`);
    checkArgumentShapes();
  }
  documents += batch.length;
}
console.log(`${documents} documents in ${seconds} s from start ${start}: module and native agree`);
