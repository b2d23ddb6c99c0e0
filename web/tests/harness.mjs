// What the browser tests and the screenshot script share: a static server for the built site on
// the loopback address, and the system's Chromium driven by Playwright with a fresh profile.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const webBuild = path.resolve(process.env.POLYREF_WEB_BUILD ?? 'build/web');
export const site = path.join(webBuild, 'site');
export const sourceDir = path.resolve(process.env.POLYREF_SOURCE_DIR ?? '.');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Serves the site's files (GET only) until closed; resolves to its base URL and a closer.
export async function serveSite() {
  const server = http.createServer(async (request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(site, path.normalize(name));
    try {
      if (!file.startsWith(site + path.sep)) {
        throw new Error('outside the site');
      }
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The flags the other browser test uses; Playwright adds --headless and takes the profile.
const flags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export async function launchBrowser(options = {}) {
  const profile = await mkdtemp(path.join(os.tmpdir(), 'polyref-web-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.POLYREF_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: flags,
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
    ...options,
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
