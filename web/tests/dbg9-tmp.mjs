import { launchBrowser } from './harness.mjs';
const browser = await launchBrowser();
const page = await browser.context.newPage();
await page.goto('file:///tmp/18-webexp/site/index.html');
await page.waitForFunction(() => document.body.dataset.conversions >= 1);
console.log(await page.evaluate(() => {
  const block = (n) => `<h2>Section ${n}</h2>\n<p>Prose — é, the café.</p>\n<p lang="grc">$<o l/ogos ka\\i >/andra moi$</p>\n`;
  let text = '';
  for (let n = 1; text.length < 1000000; ++n) text += block(n);
  const { view } = window.polyrefPage;
  const out = {};
  let t = performance.now();
  const state = view.state.update({ changes: { from: 0, to: view.state.doc.length, insert: text } }).state;
  out.state = performance.now() - t;
  t = performance.now(); let n = 0; for (const c of state.doc.iter()) n += c.length; out.iter = performance.now() - t;
  t = performance.now(); const s = state.doc.toString(); out.toString = performance.now() - t;
  return out;
}));
await browser.close();
