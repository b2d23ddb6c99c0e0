// The preview page in Chromium, used as an author uses it: typing into the editor, clicking the
// keys, opening and saving files. Served over HTTP and opened from file://.
//
//   POLYREF_WEB_BUILD=build/web POLYREF_SOURCE_DIR=. node --test web/tests/page.test.mjs
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

import { launchBrowser, serveSite, site, sourceDir, webBuild } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await serveSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh page, its first conversion done.
async function openPage(url = server.url) {
  const page = await browser.context.newPage();
  const failures = [];
  page.on('pageerror', (error) => failures.push(error));
  page.on('requestfailed', (request) => failures.push(new Error(`failed: ${request.url()}`)));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.conversions >= 1);
  page.failures = failures;
  return page;
}

// Conversions run once per frame after an edit: wait until the count has moved on.
async function afterConversion(page, action) {
  const before = await page.evaluate(() => Number(document.body.dataset.conversions));
  await action();
  await page.waitForFunction((count) => Number(document.body.dataset.conversions) > count, before);
}

// Replaces the editor's text by typing `text` as a user would.
async function typeDocument(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await afterConversion(page, async () => {
    await page.keyboard.press('Delete');
    await page.keyboard.type(text);
  });
  // Typing fires many edits: wait for the one that saw the whole text.
  await page.waitForFunction((length) => window.polyrefPage.latest.bytes.length === length,
    text.length);
}

const previewText = (page) => page.frameLocator('#preview').locator('body').innerText();

test('typed passages show as Greek in the preview', async () => {
  const page = await openPage();
  assert.match(await previewText(page), /ἄνδρα μοι ἔννεπε, Μοῦσα/);
  await typeDocument(page, '<p>$M^hnin >/aeide qe/a, Phlh=i/adew$</p>\n<p>$$5 & $&$</p>\n');
  const text = await previewText(page);
  assert.match(text, /Μῆνιν ἄειδε θε\u1f71, Πηλη\u03ca\u1f71δεω/);
  assert.match(text, /\$5 & καὶ/);
  assert.equal(await page.isHidden('#problem'), true);
  assert.deepEqual(page.failures, []);
  await page.close();
});

// Each kind of error: the message as the command line prints it, the byte underlined, the `$`
// of the passage marked, and a click on the message puts the cursor on the byte.
const errorCases = [
  {
    typed: '<p>\n$>a <>a$</p>',
    message: 'page.txt:2:8 Cannot mix different breathings: a with rough smooth ',
    at: 10, opening: 4,
  },
  {
    typed: 'x $a/\\e$',
    message: 'page.txt:1:8 Cannot mix different accents: e with acute grave ',
    at: 6, opening: 2,
  },
  {
    typed: '$\n>/=|a$',
    message: 'page.txt:2:6 More than three diacritics together: a with smooth acute diaeresis iota subscript',
    at: 6, opening: 0,
  },
  {
    typed: 'one $Mou^sa$ two',
    message: 'page.txt:1:11 Invalid diacritic combination: s with circumflex ',
    at: 9, opening: 4,
  },
];

test('each kind of error is shown and marked where it was found', async () => {
  const page = await openPage();
  for (const { typed, message, at, opening } of errorCases) {
    await typeDocument(page, typed);
    assert.equal(await page.textContent('#problem'), message);
    assert.equal(await page.textContent('.cm-lintRange-error'), typed[at]);
    assert.equal(await page.textContent('.cm-lintRange-info'), '$');
    const marked = await page.evaluate(() => {
      const { view } = window.polyrefPage;
      const ranges = [];
      for (const element of document.querySelectorAll('.cm-lintRange-error, .cm-lintRange-info')) {
        ranges.push(view.posAtDOM(element, 0));
      }
      return ranges;
    });
    assert.deepEqual(marked.sort((a, b) => a - b), [opening, at].sort((a, b) => a - b));
    await page.click('.cm-content', { position: { x: 1, y: 1 } });
    await page.click('#problem');
    assert.equal(await page.evaluate(() => window.polyrefPage.view.state.selection.main.head), at);
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('cm-content')));
  }
  await page.close();
});

test('after an error the preview keeps what was converted before it', async () => {
  const page = await openPage();
  await typeDocument(page, '<p>$l/ogos$ then $/k$ never shown</p>');
  const text = await previewText(page);
  assert.match(text, /λ\u1f79γος then/);
  assert.doesNotMatch(text, /never/);
  await page.close();
});

test('the keys panel types each key at the cursor', async () => {
  const page = await openPage();
  await typeDocument(page, '<p></p>');
  for (let i = 0; i < '</p>'.length; ++i) await page.keyboard.press('ArrowLeft');
  for (const key of ['$', '>', '/', 'a', 'n', '^', 'h', 'r', '$']) {
    await afterConversion(page, () => page.click(`.key[data-key="${key.replace(/[\\"]/g, '\\$&')}"]`));
  }
  assert.equal(await page.evaluate(() => window.polyrefPage.view.state.doc.toString()),
    '<p>$>/an^hr$</p>');
  assert.match(await previewText(page), /ἄνῆρ/);
  await page.close();
});

// The example opened with the file picker is saved as the command line writes it.
test('an opened file is saved with the bytes the command line writes', async () => {
  const page = await openPage();
  await afterConversion(page, () =>
    page.setInputFiles('#open', path.join(sourceDir, 'examples', 'odyssey.txt')));
  assert.equal(await page.textContent('#file-name'), 'odyssey.txt');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.equal(download.suggestedFilename(), 'odyssey.html');
  const saved = await readFile(await download.path());
  const expected = await readFile(path.join(sourceDir, 'examples', 'odyssey.html'));
  assert.ok(saved.equals(expected), 'saved bytes differ from examples/odyssey.html');
  await page.close();
});

test('a dropped file is opened as bytes, not decoded', async () => {
  const page = await openPage();
  await afterConversion(page, () => page.evaluate(() => {
    const transfer = new DataTransfer();
    const bytes = new Uint8Array([0x3c, 0x70, 0x3e, 0xe9, 0x0d, 0x0a, 0x24, 0x61, 0x24]);
    transfer.items.add(new File([bytes], 'dropped.txt'));
    document.querySelector('.cm-content').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }));
  assert.equal(await page.textContent('#file-name'), 'dropped.txt');
  assert.equal(await page.textContent('#save'), 'Save dropped.html');
  assert.deepEqual(await page.evaluate(() => [...window.polyrefPage.latest.bytes]),
    [0x3c, 0x70, 0x3e, 0xe9, 0x0d, 0x0a, 0x24, 0x61, 0x24]);
  assert.equal(await page.evaluate(() =>
    new TextDecoder('latin1').decode(window.polyrefPage.latest.result.output)),
    '<p>\u00e9\r\n&alpha;');
  await page.close();
});

test('the author\'s page cannot run script', async () => {
  const page = await openPage();
  assert.equal(await page.getAttribute('#preview', 'sandbox'), '');
  await page.evaluate(() => {
    window.ran = [];
    window.addEventListener('message', (event) => window.ran.push(event.data));
  });
  await typeDocument(page, '<script>parent.postMessage("script", "*")</script>' +
    '<img src="data:," onerror="parent.postMessage(\'handler\', \'*\')">');
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => window.ran), []);
  await page.close();
});

test('the page works opened from file://', async () => {
  const page = await openPage(pathToFileURL(path.join(site, 'index.html')).href);
  await typeDocument(page, '<p>$<o d/hmos$</p>');
  assert.match(await previewText(page), /ὁ δ\u1f75μος/);
  await page.click('#tab-html');
  await page.waitForSelector('#html .cm-content');
  assert.match(await page.textContent('#html .cm-content'), /&#x1f41; &delta;&#x1f75;&mu;&omicron;&sigmaf;/);
  assert.deepEqual(page.failures, []);
  await page.close();
});

// Figures for the report, not limits: conversion time in the page and the size of its files.
test('measurements', async (t) => {
  const page = await openPage();
  const example = await readFile(path.join(sourceDir, 'examples', 'odyssey.txt'));
  let megabyte = Buffer.alloc(0);
  while (megabyte.length < 1 << 20) megabyte = Buffer.concat([megabyte, example]);
  for (const [name, bytes] of [['odyssey.txt', example], ['megabyte.txt', megabyte]]) {
    const runs = [];
    for (let i = 0; i < 5; ++i) {
      await afterConversion(page, () => page.setInputFiles('#open',
        { name, mimeType: 'text/plain', buffer: bytes }));
      runs.push(await page.evaluate(() => window.polyrefPage.latest.timings.totalMs));
    }
    // The engine alone, repeated so that the browser's coarse clock can time it.
    const convertMs = await page.evaluate(() => {
      const { polyref, latest } = window.polyrefPage;
      let repeats = 0;
      const started = performance.now();
      while (performance.now() - started < 500) {
        polyref.convert(latest.bytes);
        ++repeats;
      }
      return (performance.now() - started) / repeats;
    });
    t.diagnostic(`${name} (${bytes.length} bytes): convert ${convertMs.toFixed(3)} ms; ` +
      `edit to preview ${Math.min(...runs).toFixed(1)} ms (best of 5)`);
  }
  for (const file of ['index.html', 'style.css', 'app.js']) {
    const bytes = await readFile(path.join(site, file));
    t.diagnostic(`${file}: ${bytes.length} bytes, ${gzipSync(bytes).length} gzipped`);
  }
  const wasm = await readFile(path.join(webBuild, 'web', 'polyref_core.wasm'));
  t.diagnostic(`polyref_core.wasm (embedded in app.js): ${wasm.length} bytes, ` +
    `${gzipSync(wasm).length} gzipped; site total ${(await Promise.all(['index.html', 'style.css', 'app.js']
      .map((file) => stat(path.join(site, file))))).reduce((sum, s) => sum + s.size, 0)} bytes`);
  await page.close();
});
