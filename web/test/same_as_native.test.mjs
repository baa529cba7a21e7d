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

const inputs = ['sample.wg2', 'sample-chart.wg2'];
const formats = ['csv', 'json', 'html', 'svg'];

// What `wg2 convert` wrote for `name` into `output` (relative to `dir`): the report entry and
// the files.
function nativeConvert(dir, name, format, output) {
  try {
    execFileSync(native, ['convert', name, '-f', format, '-o', output + '/', '--report',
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
