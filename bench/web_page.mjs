// The page's figures in headless chromium (Debian's, driven by playwright-core as the web tests
// install it) and the module's in node, against the native program at -j 1:
//   node bench/web_page.mjs [RUNS]
// after `bash scripts/web.sh --test` (the web build, the dev build and playwright-core).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { loadModule, putInput, convert } from '../web/test/wg2_node.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const runs = Number(process.argv[2] || 5);
const bin = path.join(root, 'build/dev/bin');
const dir = mkdtempSync(path.join(tmpdir(), 'wg2-bench-web-'));
const large = path.join(dir, 'large.wg2');
execFileSync(path.join(bin, 'wg2-bench-data'), [large, '1000000'], { stdio: 'ignore' });
const wasm = readFileSync(path.join(root, 'build/web/bin/wg2.wasm'));
console.log(`module: ${(wasm.length / 1e6).toFixed(2)} MB, ` +
            `${(gzipSync(wasm, { level: 9 }).length / 1e6).toFixed(2)} MB gzipped`);
const range = (xs) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)} ms`;

const nativeCsv = [];
for (let i = 0; i < runs; ++i) {
  const t = performance.now();
  execFileSync(path.join(bin, 'wg2'), ['convert', large, '-f', 'csv', '-j', '1', '-o',
                                       path.join(dir, 'native.csv')], { stdio: 'ignore' });
  nativeCsv.push(performance.now() - t);
}
console.log(`native wg2 convert -f csv -j 1, 1,000,000 cells (whole process): ${range(nativeCsv)}`);

const loads = [], nodeCsv = [];
for (let i = 0; i < runs; ++i) {
  let t = performance.now();
  const m = await loadModule(path.join(root, 'build/web/bin/wg2.js'));
  loads.push(performance.now() - t);
  putInput(m, large, 'large.wg2');
  m.FS.mkdirTree('/work/out');
  t = performance.now();
  convert(m, 'large.wg2', 'csv', 'out/large.csv');
  nodeCsv.push(performance.now() - t);
}
console.log(`node: module ready ${range(loads)}; CSV of 1,000,000 cells ${range(nodeCsv)}`);

const require = createRequire(path.join(root, 'build/web/npm/package.json'));
const { chromium } = require('playwright-core');
const browser = await chromium.launch({
  executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
  args: process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const ready = [], firstRows = [], download = [];
for (let i = 0; i < runs; ++i) {
  const page = await browser.newPage({ acceptDownloads: true });
  await page.goto('file://' + path.join(root, 'build/web/site/index.html'));
  await page.waitForFunction(() => window.wg2ReadyAt !== undefined);
  ready.push(await page.evaluate(() => window.wg2ReadyAt));
  let t = performance.now();
  await page.setInputFiles('#file', large);
  await page.locator('#content tbody tr').first().waitFor();
  firstRows.push(performance.now() - t);
  t = performance.now();
  const [d] = await Promise.all([page.waitForEvent('download'),
                                 page.getByRole('button', { name: /as CSV$/ }).click()]);
  await d.path();
  download.push(performance.now() - t);
  await page.close();
}
await browser.close();
console.log(`chromium: module ready ${range(ready)} after the page starts; 1,000,000 cells: ` +
            `first rows shown ${range(firstRows)} after the file is given, CSV download ` +
            `${range(download)}`);
rmSync(dir, { recursive: true, force: true });
