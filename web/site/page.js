// The page: a file opened here is handed to a Worker that runs the module; its sections are
// listed, a sheet shown as a table (rows drawn as they are scrolled to), a chart as SVG, and the
// outputs offered as downloads made from what the Worker wrote. Nothing leaves the page.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const source = $('wg2-worker').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  // The module is compiled here while the Worker starts (its script is then small to parse), and
  // handed to it compiled.
  WebAssembly.compileStreaming(fetch('data:application/wasm;base64,' + $('wg2-wasm').textContent))
    .then((module) => worker.postMessage({ op: 'module', module }))
    .catch((e) => status(`This browser cannot run the module: ${e.message}`));
  let nextId = 0;
  const waiting = new Map();
  worker.onmessage = (event) => {
    const answer = event.data;
    if (answer.ready) {
      window.wg2ReadyAt = performance.now();
      return;
    }
    const done = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (answer.error !== undefined) done.reject(new Error(answer.error));
    else done.resolve(answer);
  };
  const ask = (message, transfer = []) => new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, ...message }, transfer);
  });

  let fileName = '';
  let shownUrl = null; // the object URL of the chart shown
  const status = (text) => { $('status').textContent = text; };

  // The damage notice: what the module says when the file is read only as far as it goes.
  function notice(answer) {
    const box = $('notice');
    if (answer.status === 'complete' || !answer.status) {
      box.hidden = true;
      box.textContent = '';
      return;
    }
    box.hidden = false;
    const head = Object.assign(document.createElement('p'), {
      textContent: `This file is ${answer.status}: ${answer.message}`,
    });
    const list = document.createElement('ul');
    for (const d of (answer.info && answer.info.damage) || answer.damage || []) {
      list.append(Object.assign(document.createElement('li'), { textContent: typeof d === 'string' ? d : d.text }));
    }
    box.replaceChildren(head, ...(list.children.length ? [list] : []));
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = Object.assign(document.createElement('a'), { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function convert(format, sheet) {
    const answer = await ask({ op: 'convert', format, sheet });
    if (answer.report.status === 'failed' || answer.report.status === 'usage') {
      throw new Error(answer.report.message);
    }
    return answer;
  }

  function downloadButton(label, make) {
    const b = Object.assign(document.createElement('button'), { type: 'button', textContent: label });
    b.addEventListener('click', async () => {
      b.disabled = true;
      try {
        await make();
      } catch (e) {
        status(`Could not make it: ${e.message}`);
      } finally {
        b.disabled = false;
      }
    });
    return b;
  }

  // A CSV text as rows of fields (quoted fields may hold commas, quotes and line breaks).
  function parseCsv(text) {
    const rows = [];
    let row = [], field = '', i = 0, quoted = false;
    while (i < text.length) {
      const c = text[i];
      if (quoted) {
        if (c === '"') {
          if (text[i + 1] === '"') { field += '"'; i += 2; continue; }
          quoted = false;
        } else {
          field += c;
        }
        ++i;
        continue;
      }
      if (c === '"') quoted = true;
      else if (c === ',') { row.push(field); field = ''; }
      else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[i + 1] === '\n') ++i;
        row.push(field);
        rows.push(row);
        row = [];
        field = '';
      } else field += c;
      ++i;
    }
    if (field !== '' || row.length) { row.push(field); rows.push(row); }
    return rows;
  }

  function columnName(n) {
    let s = '';
    for (++n; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
    return s;
  }

  // The rows as a table with column letters and row numbers as headers, drawn a block at a time
  // as the last drawn row is scrolled into view.
  function showTable(name, rows) {
    const width = rows.reduce((w, r) => Math.max(w, r.length), 0);
    const box = Object.assign(document.createElement('div'), { className: 'grid', tabIndex: 0 });
    box.setAttribute('role', 'region');
    box.setAttribute('aria-label', `Sheet ${name}, ${rows.length} rows`);
    const table = document.createElement('table');
    table.append(Object.assign(document.createElement('caption'), { textContent: `Sheet ${name}` }));
    const head = table.createTHead().insertRow();
    head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: '' }));
    for (let c = 0; c < width; ++c) {
      head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: columnName(c) }));
    }
    const body = table.createTBody();
    box.append(table);
    let drawn = 0;
    const block = 200;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) drawMore();
    }, { root: box, rootMargin: '400px' });
    function drawMore() {
      observer.disconnect();
      const end = Math.min(rows.length, drawn + block);
      const part = document.createDocumentFragment();
      for (; drawn < end; ++drawn) {
        const tr = document.createElement('tr');
        tr.append(Object.assign(document.createElement('th'), { scope: 'row', textContent: String(drawn + 1) }));
        const r = rows[drawn];
        for (let c = 0; c < width; ++c) {
          tr.append(Object.assign(document.createElement('td'), { textContent: r[c] ?? '' }));
        }
        part.append(tr);
      }
      body.append(part);
      if (drawn < rows.length) observer.observe(body.lastElementChild);
    }
    drawMore();
    return box;
  }

  async function showSection(section, button) {
    for (const b of document.querySelectorAll('#sections button')) b.removeAttribute('aria-current');
    button.setAttribute('aria-current', 'true');
    if (shownUrl) URL.revokeObjectURL(shownUrl);
    shownUrl = null;
    const content = $('content');
    const downloads = $('downloads');
    status(`Reading ${section.kind} ${section.name}...`);
    try {
      if (section.kind === 'sheet') {
        const { report, files } = await convert('csv', section.name);
        const file = files[0];
        const text = new TextDecoder().decode(file ? file.bytes : new Uint8Array());
        content.replaceChildren(showTable(section.name, parseCsv(text)));
        downloads.replaceChildren(
          downloadButton(`Download sheet ${section.name} as CSV`,
                         async () => download(file.name, file.bytes, 'text/csv')),
          ...wholeFileDownloads());
        notice(report);
      } else {
        const { report, files } = await convert('svg', section.name);
        const file = files[0];
        shownUrl = URL.createObjectURL(new Blob([file.bytes], { type: 'image/svg+xml' }));
        const img = Object.assign(document.createElement('img'),
                                  { src: shownUrl, alt: section.name, className: 'chart' });
        const figure = document.createElement('figure');
        figure.append(img, Object.assign(document.createElement('figcaption'), { textContent: section.name }));
        content.replaceChildren(figure);
        downloads.replaceChildren(
          downloadButton(`Download ${section.name} as SVG`,
                         async () => download(file.name, file.bytes, 'image/svg+xml')),
          ...wholeFileDownloads());
        notice(report);
      }
      status(`${fileName}: ${section.kind} ${section.name}`);
    } catch (e) {
      content.replaceChildren();
      status(`Could not read ${section.name}: ${e.message}`);
    }
  }

  const wholeFileDownloads = () => [
    downloadButton('Download the file as JSON', downloadJson),
    downloadButton('Download the file as XLSX', downloadXlsx),
  ];

  async function downloadJson() {
    const { files } = await convert('json', '');
    for (const f of files) download(f.name, f.bytes, 'application/json');
  }

  // A chart picture as the writers ask for it: `svg` drawn on white as large as fits maxWidth by
  // maxHeight pixels with its view box's proportions, as PNG. Drawn here: a Worker cannot
  // decode SVG.
  async function drawPicture({ svg, maxWidth, maxHeight }) {
    const root = new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
    const box = (root.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
    const boxWidth = box.length === 4 ? box[2] : parseFloat(root.getAttribute('width'));
    const boxHeight = box.length === 4 ? box[3] : parseFloat(root.getAttribute('height'));
    let width = Math.max(1, maxWidth), height = Math.max(1, maxHeight);
    const scale = width / boxWidth;
    if (boxHeight * scale > height) width = Math.max(1, Math.round(boxWidth * (height / boxHeight)));
    else height = Math.max(1, Math.round(boxHeight * scale));
    const img = new Image();
    img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    await img.decode();
    const canvas = Object.assign(document.createElement('canvas'), { width, height });
    const g = canvas.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, width, height);
    g.drawImage(img, 0, 0, width, height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    return { svg, maxWidth, maxHeight, width, height, png: await blob.arrayBuffer() };
  }

  // XLSX with its chart pictures: a first conversion says which it needs, they are drawn here
  // and handed to the Worker, and the second takes them.
  async function downloadXlsx() {
    let answer = await convert('xlsx', '');
    if (answer.asked.length) {
      status(`Drawing ${answer.asked.length} chart pictures...`);
      // One that cannot be drawn is left out; the report names it.
      const drawn = await Promise.all(answer.asked.map((a) => drawPicture(a).catch(() => null)));
      const pictures = drawn.filter((p) => p !== null);
      await ask({ op: 'pictures', pictures }, pictures.map((p) => p.png));
      answer = await convert('xlsx', '');
    }
    const { report, files } = answer;
    for (const f of files) {
      download(f.name, f.bytes, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
    }
    status(report.status === 'complete' ? `${fileName}: XLSX made` : `XLSX: ${report.message}`);
  }

  async function open(file) {
    fileName = file.name;
    status(`Opening ${file.name}...`);
    $('sections').replaceChildren();
    $('content').replaceChildren();
    $('downloads').replaceChildren();
    try {
      const bytes = await file.arrayBuffer();
      const { info } = await ask({ op: 'open', name: file.name, bytes }, [bytes]);
      notice(info);
      if (!info.info) {
        status(`${file.name}: ${info.message}`);
        return;
      }
      const sections = [
        ...info.info.sheets.map((s) => ({ kind: 'sheet', name: s.name })),
        ...info.info.charts.map((c) => ({ kind: 'chart', name: c.name })),
      ];
      const list = $('sections');
      for (const section of sections) {
        const b = Object.assign(document.createElement('button'), {
          // Charts are named "Chart 1" and so on already.
          type: 'button', textContent: section.kind === 'sheet' ? `Sheet ${section.name}` : section.name,
        });
        b.addEventListener('click', () => showSection(section, b));
        const li = document.createElement('li');
        li.append(b);
        list.append(li);
      }
      status(`${file.name}: ${sections.length} sections`);
      if (sections.length) await showSection(sections[0], list.querySelector('button'));
    } catch (e) {
      status(`Could not open ${file.name}: ${e.message}`);
    }
  }

  $('file').addEventListener('change', (e) => { if (e.target.files[0]) open(e.target.files[0]); });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', (e) => {
    if (e.target === document.documentElement || e.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) open(file);
  });
})();
