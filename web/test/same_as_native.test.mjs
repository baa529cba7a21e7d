// The web build writes what the native program writes: the samples as CSV, JSON, HTML and SVG,
// byte for byte, into the same files, with the same report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadModule, putInput, convert } from './wg2_node.mjs';

const modulePath = process.env.WG2_WEB_MODULE;
const native = process.env.WG2_NATIVE;
const examples = process.env.WG2_EXAMPLES;

const benchData = process.env.WG2_BENCH_DATA; // wg2-bench-data, which writes a large sheet

const inputs = ['sample.wg2', 'sample-chart.wg2'];
const formats = ['csv', 'json', 'html', 'svg'];

// What `wg2 convert -j 1` wrote for `name` into `output` (relative to `dir`): the report entry
// and the files. One thread, as the web build has: the report counts the readings, and a large
// sheet's bands are as many as the threads make them.
function nativeConvert(dir, name, format, output) {
  try {
    execFileSync(native, ['convert', name, '-f', format, '-j', '1', '-o', output + '/', '--report',
                          output + '.report.json'],
                 { cwd: dir, stdio: ['ignore', 'ignore', 'ignore'] });
  } catch (e) {
    if (e.status === undefined) throw e; // the program did not run
  }
  const report = JSON.parse(readFileSync(path.join(dir, output + '.report.json'))).inputs[0];
  const folder = path.join(dir, output);
  const files = existsSync(folder) ? readdirSync(folder).sort() : [];
  return { report, files: new Map(files.map((f) => [f, readFileSync(path.join(folder, f))])) };
}

test('the samples come out as the native program writes them', async (t) => {
  const m = await loadModule(modulePath);
  // Both convert examples/NAME into out/NAME-FORMAT/, so that the outputs and reports, which
  // name them, are alike.
  const dir = mkdtempSync(path.join(tmpdir(), 'wg2-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  symlinkSync(examples, path.join(dir, 'examples'));
  for (const input of inputs) {
    const name = 'examples/' + input;
    putInput(m, path.join(examples, input), name);
    for (const format of formats) {
      await t.test(`${input} as ${format}`, () => {
        const output = `out/${input}-${format}`;
        const want = nativeConvert(dir, name, format, output);
        m.FS.mkdirTree('/work/out');
        const report = convert(m, name, format, output + '/');
        assert.deepEqual(report, want.report);
        const dirEntries = m.FS.analyzePath('/work/' + output).exists
          ? m.FS.readdir('/work/' + output).filter((f) => f !== '.' && f !== '..').sort()
          : [];
        assert.deepEqual(dirEntries, [...want.files.keys()]);
        for (const [f, bytes] of want.files) {
          const got = Buffer.from(m.FS.readFile(`/work/${output}/${f}`));
          assert.ok(got.equals(bytes), `${f} differs from the native program's`);
        }
      });
    }
  }
});

// A sheet of 1,000,000 cells is read in bands: here one after another on the one thread. XLSX
// too (zlib from Debian's source deflates as Debian's zlib does); a file with charts would
// differ by their pictures, which this build does not draw.
test('a sheet of a million cells comes out as the native program writes it', async (t) => {
  const m = await loadModule(modulePath);
  const dir = mkdtempSync(path.join(tmpdir(), 'wg2-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  execFileSync(benchData, [path.join(dir, 'large.wg2'), '1000000'], { stdio: 'ignore' });
  putInput(m, path.join(dir, 'large.wg2'), 'large.wg2');
  for (const format of ['csv', 'json', 'html', 'xlsx']) {
    const want = nativeConvert(dir, 'large.wg2', format, `out-${format}`);
    m.FS.mkdirTree('/work/out');
    const report = convert(m, 'large.wg2', format, `out-${format}/`);
    assert.deepEqual(report, want.report, format);
    for (const [f, bytes] of want.files) {
      const got = Buffer.from(m.FS.readFile(`/work/out-${format}/${f}`));
      assert.ok(got.equals(bytes), `${f} differs from the native program's`);
      m.FS.unlink(`/work/out-${format}/${f}`);
    }
  }
});
