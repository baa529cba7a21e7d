// The Worker's side: the module (createWg2, just before this in the same script) converts the
// file the page hands over, in the module's own file system; the outputs go back as bytes.
'use strict';
let wg2Compiled; // resolved with the module the page compiled
const wg2Module = new Promise((resolve) => { wg2Compiled = resolve; });
const wg2Ready = createWg2({
  print() {},
  printErr() {},
  instantiateWasm(imports, receive) {
    wg2Module.then((module) => WebAssembly.instantiate(module, imports))
      .then((instance) => receive(instance));
    return {};
  },
});
// The page notes when the module is ready (the benchmark reads it).
wg2Ready.then(() => self.postMessage({ ready: true }));
let wg2Input = null; // the open file's name in /work

function wg2Files(m, folder) {
  if (!m.FS.analyzePath(folder).exists) return [];
  return m.FS.readdir(folder)
    .filter((f) => f !== '.' && f !== '..')
    .sort()
    .map((name) => {
      const bytes = m.FS.readFile(folder + '/' + name);
      m.FS.unlink(folder + '/' + name);
      return { name, bytes };
    });
}

let wg2Run = 0;
self.onmessage = async (event) => {
  const { id, op } = event.data;
  if (op === 'module') {
    wg2Compiled(event.data.module);
    return;
  }
  try {
    const m = await wg2Ready;
    if (op === 'open') {
      m.FS.mkdirTree('/work');
      m.FS.chdir('/work');
      if (wg2Input !== null) m.FS.unlink('/work/' + wg2Input);
      m.ccall('wg2_web_forget_pictures', null, [], []);
      // Named as the user's file, so that the outputs name it as `wg2 convert NAME` does.
      wg2Input = event.data.name.replace(/[/\\]/g, '_') || 'file';
      m.FS.writeFile('/work/' + wg2Input, new Uint8Array(event.data.bytes));
      const info = JSON.parse(m.ccall('wg2_web_info', 'string', ['string'], [wg2Input]));
      self.postMessage({ id, info });
    } else if (op === 'convert') {
      const folder = 'out' + ++wg2Run;
      m.FS.mkdirTree('/work/' + folder);
      const report = JSON.parse(m.ccall('wg2_web_convert', 'string',
        ['string', 'string', 'string', 'string', 'number'],
        [wg2Input, event.data.format, folder + '/', event.data.sheet || '', 0]));
      const files = wg2Files(m, '/work/' + folder);
      m.FS.rmdir('/work/' + folder);
      // The chart pictures it lacked, for the page to draw (and convert again).
      const asked = JSON.parse(m.ccall('wg2_web_pictures_asked', 'string', [], []));
      self.postMessage({ id, report, files, asked }, files.map((f) => f.bytes.buffer));
    } else if (op === 'pictures') {
      for (const p of event.data.pictures) {
        const png = new Uint8Array(p.png);
        const at = m._malloc(png.length);
        m.HEAPU8.set(png, at);
        m.ccall('wg2_web_give_picture', null,
          ['string', 'number', 'number', 'number', 'number', 'number', 'number'],
          [p.svg, p.maxWidth, p.maxHeight, at, png.length, p.width, p.height]);
        m._free(at);
      }
      self.postMessage({ id });
    }
  } catch (e) {
    self.postMessage({ id, error: String(e && e.message || e) });
  }
};
