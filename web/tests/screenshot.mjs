// Makes docs/web-page.png, the README's picture of the page with an error marked:
//   POLYREF_WEB_BUILD=build/web node web/tests/screenshot.mjs docs/web-page.png
import path from 'node:path';

import { launchBrowser, serveSite, sourceDir } from './harness.mjs';

const target = path.resolve(process.argv[2] ?? path.join(sourceDir, 'docs', 'web-page.png'));
const server = await serveSite();
const browser = await launchBrowser({ viewport: { width: 1200, height: 700 } });
try {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.body.dataset.conversions >= 1);
  await page.setInputFiles('#open', path.join(sourceDir, 'examples', 'odyssey.txt'));
  await page.waitForFunction(() => window.polyrefPage.latest.bytes.length > 1000);
  // Break the first verse as an author might: the circumflex typed after its vowel.
  await page.evaluate(() => {
    const { view } = window.polyrefPage;
    const at = view.state.doc.toString().indexOf('Mo^usa');
    view.dispatch({ changes: { from: at, to: at + 'Mo^usa'.length, insert: 'Mou^sa' } });
  });
  await page.waitForFunction(() => !document.getElementById('problems').hidden);
  await page.click('.problem');
  await page.waitForTimeout(300);
  await page.screenshot({ path: target });
  console.log(`wrote ${target}`);
} finally {
  await browser.close();
  await server.close();
}
