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
      const { kind, line, column, byte, marks, passageLine, passageColumn } = result.error;
      assert.deepEqual(
        { kind, line, column, byte, marks, passageLine, passageColumn, message: result.error.message },
        { ...e, message });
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

test('with all, every mark error is listed, and output and first error stay the same', () => {
  const input = latin1('<p>$a b</p>\n<p>c$</p> $Mou^sa$ $5 <b>\n');
  const first = polyref.convert(input);
  const all = polyref.convert(input, { all: true });
  assert.deepEqual(all.output, first.output);
  assert.deepEqual(all.error, first.error);
  assert.deepEqual(all.errors[0], all.error);
  assert.deepEqual(all.errors.map((e) => [e.kind, e.at.line, e.at.column, e.passage.column]), [
    ['invalid_combination', 1, 10, 4],
    ['mixed_breathings', 2, 2, 4],
    ['invalid_combination', 2, 4, 4],
    ['invalid_combination', 2, 16, 11],
    ['invalid_combination', 2, 24, 20],
  ]);
  for (const error of all.errors) {
    assert.equal(input[error.passage.offset], '$'.charCodeAt(0));
    assert.equal(input[error.at.offset], error.byte);
  }
  assert.deepEqual(all.errors.map((e) => e.hint), [
    'a `$` may be missing; this passage opened at 1:4',
    'a `$` may be missing; this passage opened at 1:4',
    null,
    "a diphthong's marks go before its second vowel: `o^u`",
    'a dollar sign is written `$$`; the `$` at 2:20 opened a passage',
  ]);
  assert.deepEqual(polyref.convert(latin1('ok $a$')), { output: latin1('ok &alpha;'), error: null });
  assert.deepEqual(polyref.convert(latin1('ok $a$'), { all: true }).errors, []);
});

test('text positions count what TextDecoder decodes before the byte', () => {
  const cases = [
    ['utf-8', Uint8Array.from([0xce, 0xb1, 0xf0, 0x9f, 0x98, 0x80, 0xff, 0xe9, 0x20, 0xf0, 0x90])],
    ['iso-8859-7', Uint8Array.from([0xe1, 0xae, 0xa1, 0x81, 0x20])],
  ];
  for (const [encoding, before] of cases) {
    const input = new Uint8Array([...latin1('x\n'), ...before, ...latin1('$/k$')]);
    const { error } = polyref.convert(input, { encoding });
    const text = new TextDecoder(encoding).decode(input.subarray(0, error.at.offset));
    assert.equal(error.at.textOffset.utf16, text.length, encoding);
    assert.equal(error.at.textOffset.codePoints, [...text].length, encoding);
    assert.equal(error.at.textOffset.utf8, new TextEncoder().encode(text).length, encoding);
    assert.equal(error.at.textColumn.utf16, text.length - 2 + 1, encoding);
  }
  assert.throws(() => polyref.convert(latin1('$a$'), { encoding: 'utf-16' }), RangeError);
});

test('names come from the engine\'s tables', () => {
  assert.deepEqual(polyref.names.marks, ['smooth', 'rough', 'acute', 'grave', 'circumflex',
    'diaeresis', 'iota_subscript']);
  assert.ok(polyref.names.kinds.includes('invalid_combination'));
  const key = (typed) => polyref.names.keys.find((k) => k.key === typed);
  assert.deepEqual(key('s'), { key: 's', role: 'sigma', text: '&sigma;', otherText: '&sigmaf;' });
  assert.deepEqual(key('/'), { key: '/', role: 'mark', mark: 'acute' });
});
