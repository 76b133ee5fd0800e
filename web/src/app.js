// The converter page: takes one file, runs the tool on it in a worker, shows
// what the tool printed and wrote, offers the converted file, and lists the
// table's records in a grid that draws only the rows in view.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  const recordSize = 160;
  const frameCount = 144;
  // Console output beyond this many characters is cut on screen (never in
  // the bytes offered for download).
  const consoleShown = 200000;

  const state = {
    urls: [],       // object URLs of the current downloads
    worker: null,   // the worker of the conversion under way
    run: 0,         // number of the latest conversion
  };

  // The worker's source is built into engine.js as text (quorvexWorkerSource),
  // so that it starts from a blob: a page opened from file:// may not start a
  // worker from a file.
  const workerURL = URL.createObjectURL(new Blob([self.quorvexWorkerSource], { type: 'text/javascript' }));

  const utf8 = new TextDecoder('utf-8');
  const decode = (bytes) => utf8.decode(bytes);

  function setState(value) {
    document.body.dataset.state = value;
  }

  function formatBytes(n) {
    return n.toLocaleString('en-US') + (n === 1 ? ' byte' : ' bytes');
  }

  // ---- Choosing a file -------------------------------------------------

  const drop = $('drop');
  $('file').addEventListener('change', (event) => {
    const file = event.target.files && event.target.files[0];
    event.target.value = '';
    if (file) start(file);
  });
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files && event.dataTransfer.files[0];
    if (file) start(file);
  });

  // ---- Running the tool --------------------------------------------------

  async function start(file) {
    const started = performance.now();
    const run = ++state.run;
    if (state.worker) state.worker.terminate();
    clearRun();
    setState('busy');
    $('run').hidden = false;
    $('command').textContent = 'quorvex ' + file.name;
    $('status').textContent = 'converting ' + formatBytes(file.size) + '…';

    let data;
    let read = 0;
    try {
      data = await file.arrayBuffer();
      read = performance.now() - started;
    } catch (error) {
      return finish(run, { failure: 'the file could not be read: ' + error.message }, started);
    }
    if (run !== state.run) return;
    const worker = new Worker(workerURL);
    state.worker = worker;
    worker.onmessage = (event) => {
      worker.terminate();
      if (state.worker === worker) state.worker = null;
      event.data.read = read;
      event.data.answered = performance.now() - started;
      finish(run, event.data, started);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      if (state.worker === worker) state.worker = null;
      finish(run, { failure: event.message || 'the converter stopped' }, started);
    };
    worker.postMessage({ name: file.name, data }, [data]);
  }

  function clearRun() {
    for (const url of state.urls) URL.revokeObjectURL(url);
    state.urls = [];
    for (const id of ['console', 'stderr', 'error-file', 'exit-code', 'timing', 'downloads']) {
      $(id).textContent = '';
    }
    $('console-cut').hidden = true;
    $('stderr-box').hidden = true;
    $('error-box').hidden = true;
    $('table').hidden = true;
    grid.clear();
  }

  // A link that saves `bytes` as `name`. The bytes become a blob only when
  // the link is first used: copying a large table into one costs time the
  // grid need not wait for.
  function downloadLink(name, bytes, label) {
    const a = document.createElement('a');
    a.className = 'button';
    a.href = '#';
    a.download = name;
    a.dataset.file = name;
    a.textContent = label || 'Download ' + name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = ' (' + formatBytes(bytes.length) + ')';
    a.appendChild(size);
    a.addEventListener('click', () => {
      if (a.dataset.ready) return;
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      state.urls.push(url);
      a.href = url;
      a.dataset.ready = '1';
    });
    return a;
  }

  // Shows a conversion's outcome. `started` is when the file was chosen:
  // the page's whole time for it, reading the file and drawing the grid
  // included, is kept as result.total (result.read: the file read;
  // result.answered: the worker's answer in; result.steps: the worker's
  // own steps).
  function finish(run, result, started) {
    if (run !== state.run) return;
    // Kept for whoever drives the page (the browser test reads it).
    window.quorvexLastRun = result;

    if (result.failure !== undefined && result.failure !== null) {
      $('status').textContent = 'the converter stopped: ' + result.failure;
      $('status').classList.add('bad');
    } else {
      $('status').textContent = '';
      $('status').classList.remove('bad');
    }
    if (result.stdout) {
      const text = decode(result.stdout);
      $('console').textContent = text.length > consoleShown ? text.slice(0, consoleShown) : text;
      if (text.length > consoleShown) {
        const cut = $('console-cut');
        cut.hidden = false;
        cut.textContent = 'The output is cut here on screen; all of it: ';
        cut.appendChild(downloadLink('quorvex-output.txt', result.stdout, 'quorvex-output.txt'));
      }
    }
    if (result.stderr && result.stderr.length > 0) {
      $('stderr-box').hidden = false;
      $('stderr').textContent = decode(result.stderr);
    }
    if (result.exitCode !== undefined && result.exitCode !== null) {
      $('exit-code').textContent = String(result.exitCode);
      $('exit-code').className = result.exitCode === 0 ? 'ok' : 'bad';
    }
    if (result.milliseconds !== undefined) {
      $('timing').textContent = ' · the tool ran for ' + Math.round(result.milliseconds) + ' ms';
    }

    const downloads = $('downloads');
    for (const file of result.files || []) {
      if (file.name === 'error.txt') {
        $('error-box').hidden = false;
        $('error-file').textContent = decode(file.bytes);
      }
      downloads.appendChild(downloadLink(file.name, file.bytes));
    }

    if (result.table) {
      $('table').hidden = false;
      grid.show(result.table);
    }
    result.total = performance.now() - started;
    setState(result.failure ? 'failed' : 'done');
  }

  // ---- The grid ----------------------------------------------------------

  const grid = (() => {
    const rowHeight = 20;
    // Browsers cap an element's height; past this the scroll bar stands for
    // the rows in proportion rather than pixel for pixel.
    const maxSpace = 15000000;
    const columns = { number: 8, name: 9, frames: 19, speed: 15, frame: 4 };
    const lineWidth = columns.number + columns.name + columns.frames + columns.speed + frameCount * columns.frame;

    const box = $('grid');
    const head = $('grid-head');
    const space = $('grid-space');
    const rows = $('grid-rows');
    let table = null;     // { bytes, offsets, duplicated }
    let names = null;     // folded names, made on the first filter
    let view = null;      // Int32Array of positions in name order shown, in order
    let pool = [];        // row elements, reused
    let frame = 0;

    const padStart = (text, width) => (text.length >= width ? text : ' '.repeat(width - text.length) + text);
    const padEnd = (text, width) => (text.length >= width ? text : text + ' '.repeat(width - text.length));

    function nameAt(offset) {
      const b = table.bytes;
      let s = '';
      for (let i = 0; i < 7; ++i) {
        const c = b[offset + i];
        if (c === 0) break;
        // Bytes shown one character each, so that the columns stay in line.
        s += c >= 0x20 && c !== 0x7f && (c < 0x80 || c >= 0xa0) ? String.fromCharCode(c) : '·';
      }
      return s;
    }

    function int32At(offset) {
      const b = table.bytes;
      return (b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) | (b[offset + 3] << 24));
    }

    // Two header lines: the group name over the FrameData columns, then the
    // column names of the text table (FrameData by number).
    function buildHead() {
      const lead = columns.number + columns.name + columns.frames + columns.speed;
      let names = padStart('#', columns.number - 1) + ' ' + padEnd('CofName', columns.name) +
        padStart('FramesPerDirection', columns.frames - 1) + ' ' + padStart('AnimationSpeed', columns.speed - 1) + ' ';
      for (let i = 0; i < frameCount; ++i) names += padStart(String(i).padStart(3, '0'), columns.frame);
      head.textContent = '';
      for (const text of [padEnd('', lead) + ' FrameData', names]) {
        const line = document.createElement('div');
        line.className = 'grid-line';
        line.textContent = padEnd(text, lineWidth);
        head.appendChild(line);
      }
    }

    function rowText(position) {
      const offset = table.offsets[position];
      const b = table.bytes;
      let s = padStart(String(position + 1), columns.number - 1) + ' ';
      s += padEnd(nameAt(offset), columns.name);
      s += padStart(String(int32At(offset + 8)), columns.frames - 1) + ' ';
      s += padStart(String(int32At(offset + 12)), columns.speed - 1) + ' ';
      const frames = offset + 16;
      for (let i = 0; i < frameCount; ++i) {
        const v = b[frames + i];
        s += v < 10 ? '   ' + v : v < 100 ? '  ' + v : ' ' + v;
      }
      return s;
    }

    function draw() {
      frame = 0;
      if (!view) return;
      const count = view.length;
      const viewHeight = box.clientHeight - head.offsetHeight;
      const visible = Math.ceil(Math.max(viewHeight, rowHeight) / rowHeight) + 1;
      const full = count * rowHeight;
      const height = Math.min(full, maxSpace);
      let first;
      let top;
      if (full <= maxSpace) {
        first = Math.floor(box.scrollTop / rowHeight);
        top = first * rowHeight;
      } else {
        const range = Math.max(1, height - viewHeight);
        first = Math.round((Math.min(box.scrollTop, range) / range) * Math.max(0, count - visible + 1));
        top = box.scrollTop;
      }
      first = Math.max(0, Math.min(first, Math.max(0, count - 1)));
      const last = Math.min(count, first + visible);
      while (pool.length < last - first) {
        const row = document.createElement('div');
        row.className = 'grid-line';
        rows.appendChild(row);
        pool.push(row);
      }
      rows.style.transform = 'translateY(' + top + 'px)';
      for (let i = 0; i < pool.length; ++i) {
        const row = pool[i];
        const k = first + i;
        if (k >= last) {
          row.hidden = true;
          continue;
        }
        const position = view[k];
        row.hidden = false;
        row.textContent = rowText(position);
        row.classList.toggle('dup', table.duplicated[position] === 1);
        row.dataset.position = String(position);
      }
    }

    function schedule() {
      if (!frame) frame = requestAnimationFrame(draw);
    }

    function countDuplicated() {
      let n = 0;
      for (let i = 0; i < table.duplicated.length; ++i) n += table.duplicated[i];
      return n;
    }

    function foldedNames() {
      if (!names) {
        names = new Array(table.offsets.length);
        for (let i = 0; i < names.length; ++i) names[i] = nameAt(table.offsets[i]).replace(/[A-Z]/g, (c) => c.toLowerCase());
      }
      return names;
    }

    function applyFilter() {
      if (!table) return;
      const wanted = $('filter').value.replace(/[A-Z]/g, (c) => c.toLowerCase());
      const onlyDups = $('only-dups').checked;
      const total = table.offsets.length;
      if (!wanted && !onlyDups) {
        view = new Int32Array(total);
        for (let i = 0; i < total; ++i) view[i] = i;
      } else {
        const all = wanted ? foldedNames() : null;
        const picked = new Int32Array(total);
        let n = 0;
        for (let i = 0; i < total; ++i) {
          if (onlyDups && table.duplicated[i] !== 1) continue;
          if (wanted && all[i].indexOf(wanted) < 0) continue;
          picked[n++] = i;
        }
        view = picked.subarray(0, n);
      }
      const full = view.length * rowHeight;
      space.style.height = Math.min(full, maxSpace) + 'px';
      box.scrollTop = 0;
      const shown = view.length === total ? '' : ' · ' + view.length.toLocaleString('en-US') + ' shown';
      $('counts').textContent = total.toLocaleString('en-US') + (total === 1 ? ' record' : ' records') + shown +
        ' · ' + countDuplicated().toLocaleString('en-US') + ' with a duplicated name';
      draw();
    }

    let filterTimer = 0;
    $('filter').addEventListener('input', () => {
      clearTimeout(filterTimer);
      filterTimer = setTimeout(applyFilter, 120);
    });
    $('only-dups').addEventListener('change', applyFilter);
    box.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);

    return {
      show(t) {
        table = t;
        names = null;
        space.style.width = lineWidth + 'ch';
        buildHead();
        applyFilter();
      },
      clear() {
        table = null;
        names = null;
        view = null;
        pool = [];
        rows.textContent = '';
        head.textContent = '';
        $('filter').value = '';
        $('only-dups').checked = false;
        $('counts').textContent = '';
      },
    };
  })();

  // The module uses WebAssembly SIMD (Chrome and Edge 91, Firefox 89,
  // Safari 16.4 and later). A tiny module with one SIMD instruction tells.
  const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
    65, 0, 253, 15, 253, 98, 11]);
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(simd)) {
    $('file').disabled = true;
    const note = document.createElement('p');
    note.className = 'unsupported';
    note.textContent = 'This browser cannot run the converter: it lacks WebAssembly SIMD. ' +
      'Chrome or Edge 91, Firefox 89, Safari 16.4 or any later version can.';
    drop.appendChild(note);
    setState('unsupported');
    return;
  }
  setState('ready');
})();
