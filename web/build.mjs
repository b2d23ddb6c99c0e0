// Bundles the page and the ES module around the Emscripten output (see CMakeLists.txt):
//   node build.mjs CORE_JS CORE_WASM OUTPUT_DIR
// writes OUTPUT_DIR/site (the page: index.html, style.css, app.js) and OUTPUT_DIR/npm (the
// package: polyref.mjs, package.json, README.md). The WebAssembly binary is embedded in both
// scripts: pages opened from file:// may neither fetch it nor load module scripts.
import * as esbuild from 'esbuild';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [coreJs, coreWasm, outputDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!outputDir) {
  console.error('usage: node build.mjs CORE_JS CORE_WASM OUTPUT_DIR');
  process.exit(2);
}

// The module's two imports name the Emscripten output of this build.
const emscriptenOutput = {
  name: 'emscripten-output',
  setup(build) {
    build.onResolve({ filter: /^polyref-core$/ }, () => ({ path: coreJs }));
    build.onResolve({ filter: /^polyref-core-wasm$/ }, () => ({ path: coreWasm }));
  },
};

const common = {
  bundle: true,
  minify: true,
  legalComments: 'none',
  loader: { '.wasm': 'binary' },
  plugins: [emscriptenOutput],
  target: ['es2020'],
  logLevel: 'warning',
};

const site = path.join(outputDir, 'site');
const npm = path.join(outputDir, 'npm');
await mkdir(site, { recursive: true });
await mkdir(npm, { recursive: true });

await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'page', 'app.js')],
  outfile: path.join(site, 'app.js'),
  format: 'iife',
  platform: 'browser',
});
// The style sheet with its fonts inlined: pages opened from file:// may not load fonts by URL.
await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'page', 'style.css')],
  outfile: path.join(site, 'style.css'),
  loader: { '.woff2': 'dataurl' },
});
await copyFile(path.join(here, 'page', 'index.html'), path.join(site, 'index.html'));

await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'module', 'polyref.js')],
  outfile: path.join(npm, 'polyref.mjs'),
  format: 'esm',
  platform: 'neutral',
  minify: false,
});
await copyFile(path.join(here, 'module', 'polyref.d.ts'), path.join(npm, 'polyref.d.ts'));
await copyFile(path.join(here, 'module', 'README.md'), path.join(npm, 'README.md'));

// The package as published: the tools that build the page are no dependency of the module.
const manifest = JSON.parse(await readFile(path.join(here, 'package.json'), 'utf8'));
delete manifest.devDependencies;
delete manifest.scripts;
await writeFile(path.join(npm, 'package.json'), JSON.stringify(manifest, null, 2) + '\n');
