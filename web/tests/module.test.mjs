// The WebAssembly module against the native engine: the same table of documents (written by
// the native program web_expected_results) must give the same bytes and the same errors.
//
//   POLYREF_WEB_BUILD=build/web POLYREF_EXPECTED_RESULTS=build/default/web/web_expected_results \
//   POLYREF_EXAMPLE=examples/odyssey.txt node --test web/tests/module.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const webBuild = process.env.POLYREF_WEB_BUILD;
const { createPolyref } =
  await import(pathToFileURL(path.join(webBuild, 'npm', 'polyref.mjs')).href);

const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const cases = JSON.parse(execFileSync(process.env.POLYREF_EXPECTED_RESULTS,
  [process.env.POLYREF_EXAMPLE], { maxBuffer: 1 << 28, encoding: 'latin1' }));

const markErrors = ['mixed_breathings', 'mixed_accents', 'too_many_marks', 'invalid_combination'];

const polyref = await createPolyref();

test('every document converts as in the native engine', async (t) => {
  for (const expected of cases) {
    await t.test(expected.name, () => {
      const result = polyref.convert(latin1(expected.input));
      assert.ok(Buffer.from(result.output).equals(Buffer.from(latin1(expected.output))),
        'output bytes differ');
      if (expected.error === null) {
        assert.equal(result.error, null);
        return;
      }
      const e = expected.error;
      // The command line's message bytes as a JavaScript string: UTF-8, any other byte U+FFFD.
      const message = new TextDecoder().decode(latin1(e.message)).replace(/\n$/, '');
      assert.deepEqual(result.error, { ...e, message });
    });
  }
});

test('the table covers every mark error', () => {
  const seen = new Set(cases.filter((c) => c.error).map((c) => c.error.kind));
  assert.deepEqual([...seen].sort(), [...markErrors].sort());
});

test('the quotation-mark state starts afresh with each call', () => {
  const input = latin1('$"a$\n');
  const first = polyref.convert(input);
  assert.deepEqual(polyref.convert(input).output, first.output);
});

test('messages start with the name given', () => {
  const { error } = polyref.convert(latin1('ok\n$/k$'), { name: 'Ὅμηρος.txt' });
  assert.match(error.message, /^Ὅμηρος\.txt:2:4 Invalid diacritic combination: k with acute $/);
});

test('output file names follow the command line', () => {
  assert.equal(polyref.outputNameFor('notes.txt'), 'notes.html');
  assert.equal(polyref.outputNameFor('notes'), 'notes.html');
  assert.equal(polyref.outputNameFor('site.old/notes'), 'site.old/notes.html');
  assert.equal(polyref.outputNameFor('Ὅμηρος.b.txt'), 'Ὅμηρος.b.html');
});

test('anything but a Uint8Array is refused', () => {
  assert.throws(() => polyref.convert('$a$'), TypeError);
});
