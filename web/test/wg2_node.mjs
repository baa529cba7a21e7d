// The web build's module in node: what the tests and the benchmark share.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);

// The module at `path` (bin/wg2.js of the web build, bin/wg2.wasm beside it), ready.
export async function loadModule(path) {
  const createWg2 = require(path);
  // Its output to the console would mix with the test runner's.
  // Given its bytes: the loader would fetch() a path, which node cannot.
  const wasmBinary = readFileSync(path.replace(/\.js$/, '.wasm'));
  return createWg2({ print: () => {}, printErr: () => {}, wasmBinary });
}

// Puts the file `hostPath` into the module's file system as `name` (a relative path, kept as
// the native program is given it: the outputs name their input).
export function putInput(m, hostPath, name) {
  m.FS.mkdirTree('/work/' + name.split('/').slice(0, -1).join('/'));
  m.FS.writeFile('/work/' + name, readFileSync(hostPath));
  m.FS.chdir('/work');
}

// Converts as `wg2 convert INPUT -f FORMAT -o OUTPUT` does; the report entry.
export function convert(m, input, format, output, sheet = '') {
  const json = m.ccall('wg2_web_convert', 'string',
                       ['string', 'string', 'string', 'string', 'number'],
                       [input, format, output, sheet, 0]);
  return JSON.parse(json);
}
