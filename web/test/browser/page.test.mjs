// The page in Debian's chromium (playwright-core drives it; no browser of its own): a file given
// to its picker shows its sheets as tables holding what `wg2 convert -f csv` writes, its charts
// as the SVG `wg2 convert -f svg` writes, downloads made in the page, a damaged file's notice;
// and no request goes anywhere but the page's own server. Served from 127.0.0.1 and opened from
// file:// alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(path.join(process.env.WG2_WEB_NPM, 'package.json'));
const { chromium } = require('playwright-core');

const site = process.env.WG2_WEB_SITE; // build/web/site
const native = process.env.WG2_NATIVE;
const benchData = process.env.WG2_BENCH_DATA; // wg2-bench-data, which writes a large sheet
const examples = process.env.WG2_EXAMPLES;
const screenshot = process.env.WG2_WEB_SCREENSHOT;
// Debian's python3, which has python3-openpyxl (not one of a user's own on the PATH).
const python = process.env.WG2_PYTHON3 || '/usr/bin/python3';

// The native program's outputs of examples/NAME as FORMAT, by file name. Given the file by its
// name, as the page names the file it is given.
function nativeOutputs(dir, name, format, sheet) {
  const out = path.join(dir, `${name}-${format}-${sheet ?? 'all'}`);
  const args = ['convert', name, '-f', format, '-o', out + '/'];
  if (sheet) args.push('--sheet', sheet);
  execFileSync(native, args, { cwd: examples, stdio: 'ignore' });
  return new Map(readdirSync(out).map((f) => [f, readFileSync(path.join(out, f))]));
}

// RFC 4180 CSV as rows of fields (written here, not taken from the page under test).
function csvRows(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\r') continue;
    else if (c === '\n') { row.push(field); rows.push(row); row = []; field = ''; }
    else field += c;
  }
  if (field !== '' || row.length) { row.push(field); rows.push(row); }
  return rows;
}

// The cells of the table shown, row by row (without the row numbers), trailing empty cells
// left off as CSV leaves them.
async function tableCells(page) {
  return page.$$eval('#content tbody tr', (trs) => trs.map((tr) => {
    const cells = [...tr.querySelectorAll('td')].map((td) => td.textContent);
    while (cells.length && cells[cells.length - 1] === '') cells.pop();
    return cells;
  }));
}
const trimmed = (rows) => rows.map((r) => {
  const cells = [...r];
  while (cells.length && cells[cells.length - 1] === '') cells.pop();
  return cells;
});

function serve(root) {
  const server = createServer((req, res) => {
    const file = req.url === '/' ? 'index.html' : req.url.slice(1);
    try {
      const body = readFileSync(path.join(root, path.basename(file)));
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the page shows and converts the samples on this machine only', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'wg2-page-'));
  const server = await serve(site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  t.after(async () => {
    await browser.close();
    server.close();
    rmSync(dir, { recursive: true, force: true });
  });

  for (const [where, url] of [['served', origin + '/'], ['file', 'file://' + path.join(site, 'index.html')]]) {
    await t.test(`opened ${where === 'served' ? 'from 127.0.0.1' : 'from file://'}`, async () => {
      const context = await browser.newContext({ acceptDownloads: true });
      const requests = [];
      context.on('request', (r) => requests.push(r.url()));
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(url);
      await page.setInputFiles('#file', path.join(examples, 'sample.wg2'));

      // Each sheet: its table holds what wg2 convert -f csv --sheet writes.
      const sheets = JSON.parse(execFileSync(native, ['info', '--json', path.join(examples, 'sample.wg2')])).sheets;
      for (const sheet of sheets) {
        await page.getByRole('button', { name: `Sheet ${sheet.name}`, exact: true }).click();
        await page.waitForSelector(`#content caption:text-is("Sheet ${sheet.name}")`);
        const [csv] = nativeOutputs(dir, 'sample.wg2', 'csv', sheet.name).values();
        assert.deepEqual(await tableCells(page), trimmed(csvRows(csv.toString())), sheet.name);
      }
      assert.equal(await page.locator('thead th[scope=col]').nth(1).textContent(), 'A');
      assert.equal(await page.locator('tbody th[scope=row]').first().textContent(), '1');

      // The CSV download is the native program's file.
      await page.getByRole('button', { name: 'Sheet A', exact: true }).click();
      await page.waitForSelector('#content caption:text-is("Sheet A")');
      if (where === 'served' && screenshot) await page.screenshot({ path: screenshot, fullPage: true });
      const [csvFile] = nativeOutputs(dir, 'sample.wg2', 'csv', 'A');
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Download sheet A as CSV' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), csvFile[0]);
      assert.ok(readFileSync(await download.path()).equals(csvFile[1]));
      const [jsonDownload] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Download the file as JSON' }).click(),
      ]);
      const [jsonFile] = nativeOutputs(dir, 'sample.wg2', 'json');
      assert.equal(jsonDownload.suggestedFilename(), jsonFile[0]);
      assert.ok(readFileSync(await jsonDownload.path()).equals(jsonFile[1]));
      JSON.parse(readFileSync(await jsonDownload.path()));
      // The XLSX, with the chart pictures the page drew: every part as the native program
      // writes it but the pictures, which are PNGs of the same sizes; and it opens in openpyxl.
      const [xlsx] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Download the file as XLSX' }).click(),
      ]);
      assert.equal(xlsx.suggestedFilename(), 'sample.xlsx');
      const book = path.join(dir, `${where}.xlsx`); // openpyxl goes by the extension
      await xlsx.saveAs(book);
      const [nativeBook] = nativeOutputs(dir, 'sample.wg2', 'xlsx').values();
      writeFileSync(path.join(dir, 'native.xlsx'), nativeBook);
      const compared = JSON.parse(execFileSync(python, ['-c', `
import json, struct, sys, zipfile, openpyxl
web, native = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
out = {"names": web.namelist() == native.namelist(), "differ": [], "pictures": 0}
for name in native.namelist():
    a, b = web.read(name), native.read(name)
    if name.startswith("xl/media/"):
        out["pictures"] += 1
        if a[:8] != b"\\x89PNG\\r\\n\\x1a\\n" or a[16:24] != b[16:24]: out["differ"].append(name)
    elif a != b:
        out["differ"].append(name)
out["sheets"] = openpyxl.load_workbook(sys.argv[1]).sheetnames
print(json.dumps(out))`, book, path.join(dir, 'native.xlsx')]).toString());
      assert.deepEqual(compared.differ, []);
      assert.ok(compared.names);
      assert.equal(compared.pictures, 6);
      assert.deepEqual(compared.sheets.slice(0, sheets.length), sheets.map((s) => s.name));
      assert.equal(await page.locator('#status').textContent(), 'sample.wg2: XLSX made');

      // Each chart: the SVG shown is the native program's, and drawn.
      for (const [name, file] of [['sample.wg2', 'Chart 2'], ['sample-chart.wg2', 'Chart 1']]) {
        if (name === 'sample-chart.wg2') await page.setInputFiles('#file', path.join(examples, name));
        await page.getByRole('button', { name: file, exact: true }).click();
        const img = page.locator('#content img.chart');
        await img.waitFor();
        // The picture shown and the download are the same bytes (the page's policy lets no
        // script read the picture back).
        const [svg] = await Promise.all([
          page.waitForEvent('download'),
          page.getByRole('button', { name: `Download ${file} as SVG` }).click(),
        ]);
        const [want] = nativeOutputs(dir, name, 'svg', file).values();
        assert.equal(readFileSync(await svg.path()).toString(), want.toString(), `${name}: ${file}`);
        assert.ok(await img.evaluate((e) => e.complete && e.naturalWidth > 0), 'the SVG is drawn');
      }
      assert.equal(await page.locator('#notice').isHidden(), true);

      // A damaged file says so.
      const damaged = path.join(dir, 'damaged.wg2');
      writeFileSync(damaged, readFileSync(path.join(examples, 'sample.wg2')).subarray(0, 3000));
      await page.setInputFiles('#file', damaged);
      await page.locator('#notice').waitFor();
      assert.match(await page.locator('#notice p').textContent(), /^This file is partial: damaged\.wg2: truncated/);
      assert.ok((await page.locator('#notice li').allTextContents())
        .includes('the data ended early in sheet A, 2 times'));

      // Dropped on the page, a file opens as when it is picked; the keyboard reaches the
      // sections.
      const bytes = [...readFileSync(path.join(examples, 'sample.wg2'))];
      const transfer = await page.evaluateHandle((b) => {
        const t = new DataTransfer();
        t.items.add(new File([new Uint8Array(b)], 'dropped.wg2'));
        return t;
      }, bytes);
      await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
      await page.waitForFunction(() => document.getElementById('status').textContent === 'dropped.wg2: sheet A');
      await page.getByRole('button', { name: 'Sheet A', exact: true }).focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#content caption:text-is("Sheet B")');

      // A sheet larger than a screen draws its rows as they are scrolled to, up to the last.
      const tall = path.join(dir, 'tall.wg2');
      execFileSync(benchData, [tall, '40000'], { stdio: 'ignore' });
      await page.setInputFiles('#file', tall);
      await page.waitForSelector('#content caption:text-is("Sheet A")');
      const rowsNow = () => page.locator('#content tbody tr').count();
      const first = await rowsNow();
      assert.ok(first > 0 && first < 1000, `${first} rows drawn at first`);
      for (let drawn = first; drawn < 1000;) {
        await page.locator('#content .grid').evaluate((g) => { g.scrollTop = g.scrollHeight; });
        await page.waitForFunction((n) => document.querySelectorAll('#content tbody tr').length > n, drawn);
        drawn = await rowsNow();
      }
      assert.equal(await rowsNow(), 1000);
      assert.equal(await page.locator('#content tbody tr:last-child th').textContent(), '1000');

      assert.deepEqual(errors, []);
      const own = (u) => u.startsWith(origin + '/') || u.startsWith('file://') ||
                         u.startsWith('blob:') || u.startsWith('data:');
      assert.deepEqual(requests.filter((u) => !own(u)), []);
      await context.close();
    });
  }
});
