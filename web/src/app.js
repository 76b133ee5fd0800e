// The converter page: takes a file, runs the tool on it in a worker, says in
// plain words what became of it (with the tool's own output below), offers
// the converted file, and lists the table's records in a grid that draws
// only the rows in view.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // Console output beyond this many characters is cut on screen (never in
  // the bytes offered for download).
  const consoleShown = 200000;
  // The tool reads no binary table of 2 GiB or more, and says so itself.
  const toolLimit = 2 ** 31;
  // What a page's memory holds: the table, its converted form (two to four
  // times a binary table's size as text) and the grid's columns.
  const pageLimit = { qz: 512 * 2 ** 20, txt: 2 ** 30 };

  const state = {
    urls: [],          // object URLs of the current downloads
    worker: null,      // the worker of the conversion under way
    run: 0,            // number of the latest conversion
    wasm: null,        // the compiled converter module
  };
  // Kept for whoever drives the page (the browser test reads them).
  window.quorvexViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.quorvexViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  // The worker's source is built into engine.js as text (quorvexWorkerSource),
  // so that it starts from a blob: a page opened from file:// may not start a
  // worker from a file.
  const workerURL = URL.createObjectURL(new Blob([self.quorvexWorkerSource], { type: 'text/javascript' }));

  // ---- Bytes as text -------------------------------------------------------

  // One way of showing bytes everywhere (console, verdict, grid, filter):
  // UTF-8 where they are UTF-8, otherwise each byte as Windows-1252; control
  // bytes as their symbols (␀-␟, ␡), except tab, CR and LF in the console.
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  const cp1252 = new TextDecoder('windows-1252');
  const controlPicture = (b) => String.fromCharCode(b === 0x7f ? 0x2421 : 0x2400 + b);
  function sequenceLength(bytes, i) {
    const b = bytes[i];
    const n = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    if (n === 0 || i + n > bytes.length) return 0;
    for (let k = 1; k < n; ++k) if ((bytes[i + k] & 0xc0) !== 0x80) return 0;
    try {
      utf8.decode(bytes.subarray(i, i + n));
      return n;
    } catch {
      return 0;
    }
  }
  function showBytes(bytes, keepLines = false) {
    let plain = true;
    for (let i = 0; i < bytes.length && plain; ++i) {
      const b = bytes[i];
      if (b < 0x20 || b === 0x7f) plain = keepLines && (b === 9 || b === 10 || b === 13);
    }
    if (plain) {
      try {
        return utf8.decode(bytes);
      } catch {
        // Not all UTF-8: byte by byte below.
      }
    }
    let s = '';
    for (let i = 0; i < bytes.length;) {
      const b = bytes[i];
      if (b < 0x80) {
        const keep = b >= 0x20 && b !== 0x7f ? true : keepLines && (b === 9 || b === 10 || b === 13);
        s += keep ? String.fromCharCode(b) : controlPicture(b);
        ++i;
        continue;
      }
      const n = sequenceLength(bytes, i);
      if (n > 0) {
        s += utf8.decode(bytes.subarray(i, i + n));
        i += n;
      } else {
        s += cp1252.decode(bytes.subarray(i, i + 1));
        ++i;
      }
    }
    return s;
  }
  const fold = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const number = (n) => n.toLocaleString('en-US');
  const formatBytes = (n) => number(n) + (n === 1 ? ' byte' : ' bytes');
  const plural = (n, one, many) => number(n) + ' ' + (n === 1 ? one : many);

  function setState(value) {
    document.body.dataset.state = value;
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // ---- Choosing a file -------------------------------------------------

  const drop = $('drop');
  $('file').addEventListener('change', (event) => {
    const files = [...(event.target.files || [])];
    event.target.value = '';
    choose(files);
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
    choose([...((event.dataTransfer && event.dataTransfer.files) || [])]);
  });

  // The tool's own name for a file, when its name is one: 'AnimData.qz' for
  // animdata.qz in any case, and so on; null otherwise.
  function toolName(name) {
    const folded = fold(name);
    return folded === 'animdata.qz' ? 'AnimData.qz' : folded === 'animdata.txt' ? 'AnimData.txt' : null;
  }
  // The tool's name that a file of another name may well be meant as: a
  // renamed copy ("AnimData (1).txt", "AnimData - Copy.qz") ends the same.
  function likelyName(name) {
    const lower = name.toLowerCase();
    return lower.endsWith('.qz') ? 'AnimData.qz' : lower.endsWith('.txt') ? 'AnimData.txt' : null;
  }

  // One file is converted at a time: of several, the first the tool takes
  // by its name, else the first that looks like a table, else the first.
  function choose(files) {
    if (files.length === 0 || !state.wasm) return;
    const file = files.find((f) => toolName(f.name)) || files.find((f) => likelyName(f.name)) || files[0];
    const others = files.filter((f) => f !== file).map((f) => f.name);
    const note = others.length === 0 ? '' :
      `${plural(files.length, 'file', 'files')} were chosen: this converts ${file.name} alone. ` +
      `Not converted: ${others.join(', ')}. Choose or drop them one at a time.`;
    const name = toolName(file.name);
    const meant = likelyName(file.name);
    if (!name && meant) {
      offer(file, meant, note);
      return;
    }
    start(file, file.name, note);
  }

  function offer(file, meant, note) {
    ++state.run;
    if (state.worker) state.worker.terminate();
    clearRun();
    $('run').hidden = true;
    $('offer').hidden = false;
    $('offer-name').textContent = meant;
    $('offer-why').textContent = `"${file.name}" is not named ${meant}. The tool takes the direction from the ` +
      `file's name and converts only a file named AnimData.qz or AnimData.txt; browsers and file managers ` +
      `rename copies ("AnimData (1).txt", "AnimData - Copy.txt"). If this is ${meant}, it converts as that.` +
      (note ? ' ' + note : '');
    $('offer-yes').textContent = `Convert as ${meant}`;
    $('offer-yes').onclick = () => start(file, meant, note);
    $('offer-no').onclick = () => {
      $('offer').hidden = true;
      setState('ready');
      $('file').focus();
    };
    setState('offer');
    $('offer-yes').focus();
  }

  // ---- Running the tool --------------------------------------------------

  async function start(file, argument, note) {
    const started = performance.now();
    const run = ++state.run;
    if (state.worker) state.worker.terminate();
    clearRun();
    setState('busy');
    $('run').hidden = false;
    if (note) {
      $('note').hidden = false;
      $('note').textContent = note;
    }
    $('verdict-title').textContent = `Converting ${argument} (${formatBytes(file.size)})…`;
    const context = { file, argument, size: file.size, renamed: argument !== file.name };

    const kind = fold(argument).endsWith('.qz') ? 'qz' : 'txt';
    const tooLargeForTool = kind === 'qz' && file.size >= toolLimit;
    if (!tooLargeForTool && toolName(argument) && file.size > pageLimit[kind]) {
      return finish(run, { tooLarge: true }, started, context);
    }
    let data = null;
    let read = 0;
    // A binary table the tool turns down for its size alone is not read: the
    // tool is given its size, and says what it says of such a file.
    if (!tooLargeForTool) {
      try {
        data = await file.arrayBuffer();
        read = performance.now() - started;
      } catch (error) {
        return finish(run, { unreadable: String(error.message || error) }, started, context);
      }
    }
    if (run !== state.run) return;
    const worker = new Worker(workerURL);
    state.worker = worker;
    worker.onmessage = (event) => {
      if (event.data.violation) {
        window.quorvexViolations.push(event.data.violation);
        return;
      }
      worker.terminate();
      if (state.worker === worker) state.worker = null;
      event.data.read = read;
      event.data.answered = performance.now() - started;
      finish(run, event.data, started, context);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      if (state.worker === worker) state.worker = null;
      finish(run, { failure: event.message || 'the converter stopped' }, started, context);
    };
    worker.postMessage({ argument, data, size: file.size, wasm: state.wasm }, data ? [data] : []);
  }

  function clearRun() {
    for (const url of state.urls) URL.revokeObjectURL(url);
    state.urls = [];
    for (const id of ['console', 'exit-code', 'timing', 'downloads', 'verdict-title', 'verdict-body']) {
      $(id).textContent = '';
    }
    $('verdict').className = 'verdict';
    $('offer').hidden = true;
    $('note').hidden = true;
    $('console-cut').hidden = true;
    $('table').hidden = true;
    grid.clear();
  }

  // A link that saves `bytes` as `name`: a blob: URL from the moment it is
  // drawn, so that every way of saving a link saves these bytes.
  function downloadLink(name, bytes, label, primary) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    state.urls.push(url);
    const a = element('a', primary ? 'button' : 'button quiet', label || 'Save ' + name);
    a.href = url;
    a.download = name;
    a.dataset.file = name;
    a.appendChild(element('span', 'size', ' (' + formatBytes(bytes.length) + ')'));
    return a;
  }

  // ---- The verdict -------------------------------------------------------

  // A link that shows line `line` in the grid.
  function lineLink(line) {
    const a = element('a', 'line-link', 'line ' + number(line));
    a.href = '#grid';
    a.addEventListener('click', (event) => {
      event.preventDefault();
      grid.showLine(line);
    });
    return a;
  }

  function paragraph(parent, ...parts) {
    const p = element('p');
    for (const part of parts) p.append(part);
    parent.appendChild(p);
    return p;
  }

  // Duplicated names listed in the verdict; the tool's output lists them all.
  const listedNames = 10;

  // The kinds of warning among a run's events.
  const warningKinds = ['header_line_missing', 'line_not_one_record', 'value_not_stored_as_written', 'duplicate_name'];
  const warningCount = (events) => warningKinds.filter((kind) => events.some((e) => e.kind === kind)).length;

  // The warnings of a text converted (or not) into a binary table, each kind
  // in one sentence, each line a link to it.
  function explainWarnings(body, events, table, hasGrid) {
    const of = (kind) => events.filter((e) => e.kind === kind);
    const lineList = (lines, more) => {
      const span = element('span');
      lines.forEach((line, i) => {
        if (i > 0) span.append(i === lines.length - 1 && !more ? ' and ' : ', ');
        span.append(hasGrid ? lineLink(line) : 'line ' + number(line));
      });
      if (more) span.append(` and ${plural(more, 'more line', 'more lines')}`);
      return span;
    };
    const list = element('ul', 'warnings');
    const item = (...parts) => {
      const li = element('li');
      for (const part of parts) li.append(part);
      list.appendChild(li);
    };
    if (of('header_line_missing').length) {
      item('Line 1 is not the header line (CofName, FramesPerDirection, …). It was skipped as the header is; ' +
        'if it held a record, that record is not in the table.');
    }
    const bad = of('line_not_one_record').map((e) => e.line);
    if (bad.length) {
      const more = of('more_lines_not_one_record').reduce((n, e) => n + e.count, 0);
      item('Not one record of 147 values on ', lineList(bad, more),
        ': a value is missing, one too many or not a number there, so the values that follow may have moved ' +
        'to other columns or records.');
    }
    const notes = of('value_not_stored_as_written');
    if (notes.length) {
      const li = element('li');
      li.append('Values not stored as written: a name keeps 7 characters, a FrameData value 0 to 255, ' +
        'the other numbers 32 bits, and a number with a leading 0 reads as octal.');
      const sub = element('ul');
      for (const note of notes) {
        const entry = element('li');
        const column = (table && table.columns && table.columns[note.column]) || 'column ' + (note.column + 1);
        const written = showBytes(note.written) + (note.cut ? '…' : '');
        const stored = note.storedName ? showBytes(note.storedName) : String(note.stored);
        entry.append(hasGrid ? lineLink(note.line) : 'line ' + number(note.line),
          `, ${column}: ${written} is stored as ${stored}`);
        sub.appendChild(entry);
      }
      const more = of('more_values_not_stored_as_written').reduce((n, e) => n + e.count, 0);
      if (more) sub.appendChild(element('li', null, `and ${plural(more, 'more value', 'more values')}`));
      li.appendChild(sub);
      list.appendChild(li);
    }
    const dups = of('duplicate_name');
    if (dups.length) {
      const li = element('li');
      li.append('Names on neighbouring lines more than once (A-Z and a-z alike): the game finds one record ' +
        'of each name, so the others are of no use.');
      const sub = element('ul');
      const lines = (table && table.duplicateLines) || [];
      // The first few here; all of them in the tool's output below.
      dups.slice(0, listedNames).forEach((dup, i) => {
        const entry = element('li');
        entry.append(`"${showBytes(dup.name)}"`);
        const at = lines[i];
        if (at && at.line > 0) entry.append(', first on ', hasGrid ? lineLink(at.line) : 'line ' + number(at.line));
        sub.appendChild(entry);
      });
      if (dups.length > listedNames) {
        sub.appendChild(element('li', null, `and ${plural(dups.length - listedNames, 'more name', 'more names')}, ` +
          'listed in what the tool printed'));
      }
      li.appendChild(sub);
      list.appendChild(li);
    }
    if (list.children.length) body.appendChild(list);
    return list.children.length;
  }

  function verdict(result, context) {
    const title = $('verdict-title');
    const body = $('verdict-body');
    const box = $('verdict');
    const events = result.events || [];
    const of = (kind) => events.filter((e) => e.kind === kind);
    const output = fold(context.argument) === 'animdata.qz' ? 'AnimData.txt' : 'AnimData.qz';
    const input = output === 'AnimData.txt' ? 'AnimData.qz' : 'AnimData.txt';
    const hasGrid = Boolean(result.table);
    const failed = (text) => {
      box.classList.add('bad');
      title.textContent = text;
    };

    if (result.tooLarge) {
      failed(`Not converted: ${context.file.name} is too large for this page.`);
      paragraph(body, `At ${formatBytes(context.size)} it is more than a browser's memory can convert ` +
        `(up to ${formatBytes(pageLimit[context.argument.toLowerCase().endsWith('.qz') ? 'qz' : 'txt'])} here): ` +
        'convert it with the quorvex executable.');
      return;
    }
    if (result.unreadable !== undefined) {
      failed(`Not converted: the browser could not read ${context.file.name}.`);
      paragraph(body, `It said: ${result.unreadable}. If the file is large, convert it with the quorvex executable.`);
      return;
    }
    if (result.failure !== undefined && result.failure !== null) {
      failed('Not converted: the converter stopped.');
      paragraph(body, `It said: ${result.failure}. This page's memory may not hold the table; the quorvex ` +
        'executable converts it.');
      return;
    }
    if (result.exitCode !== 0) {
      failed('Not converted.');
      paragraph(body, showBytes(result.stderr).trim());
      if (!toolName(context.argument)) {
        paragraph(body, 'The tool, and this page, convert only a file named AnimData.qz (the binary table) or ' +
          'AnimData.txt (the text table): if yours is one of them, rename it so.');
      }
      return;
    }
    const converted = of('converted')[0];
    if (!converted) {
      box.classList.add('bad');
      const differ = of('lines_and_records_differ')[0];
      const tooMany = of('too_many_records')[0];
      if (differ) {
        title.textContent = `Not converted: ${input} has ${plural(differ.lines, 'data line', 'data lines')} but ` +
          `${plural(differ.records, 'record', 'records')}.`;
        paragraph(body, `Nothing was written. Each line after the header must hold one record; mend the lines ` +
          'below and convert again.');
        explainWarnings(body, events, result.table, hasGrid);
      } else if (tooMany) {
        title.textContent = `Not converted: ${plural(tooMany.records, 'record', 'records')} are more than ` +
          'AnimData.qz can hold.';
        paragraph(body, `A binary table holds at most 13,421,766 records (below 2 GiB). Nothing was written.`);
        explainWarnings(body, events, result.table, hasGrid);
      } else if (of('memory_refused').length) {
        title.textContent = 'Not converted: the page ran out of memory.';
        paragraph(body, 'Nothing was written. Convert this table with the quorvex executable.');
      } else if (context.size === 0) {
        title.textContent = `Not converted: ${context.file.name} is empty.`;
      } else if (context.size >= toolLimit) {
        title.textContent = `Not converted: ${context.file.name} is 2 GiB or larger.`;
        paragraph(body, 'The tool reads binary tables below 2 GiB; no AnimData.qz is that large.');
      } else {
        title.textContent = 'Not converted.';
      }
      return;
    }

    const records = plural(converted.records, 'record', 'records');
    const file = result.files.find((f) => f.name === output);
    const warnings = warningCount(events);
    title.textContent = `Converted ${records} into ${output}` + (warnings ? ', with warnings.' : '.');
    box.classList.add(warnings ? 'warn' : 'good');
    if (output === 'AnimData.qz') {
      paragraph(body, 'Save it, and put it in the game\'s folder named exactly AnimData.qz: a browser may ' +
        'have saved it as "AnimData (1).qz" when that name was taken; rename it then.');
    } else {
      paragraph(body, 'Save it, edit it in a text editor or a spreadsheet (tab-separated), and drop it here ' +
        'again to make AnimData.qz of it.');
    }
    if (context.renamed) {
      paragraph(body, `${context.file.name} was converted as ${context.argument}.`);
    }
    explainWarnings(body, events, result.table, hasGrid);
    if (file) $('downloads').appendChild(downloadLink(output, file.bytes, 'Save ' + output, true));
  }

  // Shows a conversion's outcome. `started` is when the file was chosen:
  // the page's whole time for it, reading the file and drawing the grid
  // included, is kept as result.total (result.read: the file read;
  // result.answered: the worker's answer in; result.steps: the worker's
  // own steps).
  function finish(run, result, started, context) {
    if (run !== state.run) return;
    window.quorvexLastRun = result;
    $('command').textContent = 'quorvex ' + context.argument;

    const shownAt = performance.now();
    if (result.table) {
      $('table').hidden = false;
      grid.show(result.table);
    }
    const gridAt = performance.now();
    verdict(result, context);
    result.shownSteps = { grid: gridAt - shownAt, verdict: performance.now() - gridAt };
    if (result.printed) {
      const text = showBytes(result.printed, true);
      $('console').textContent = text.length > consoleShown ? text.slice(0, consoleShown) : text;
      if (text.length > consoleShown) {
        const cut = $('console-cut');
        cut.hidden = false;
        cut.textContent = 'The output is cut here on screen; all of it: ';
        cut.appendChild(downloadLink('quorvex-output.txt', result.printed, 'quorvex-output.txt'));
      }
      $('console-box').hidden = false;
    } else {
      $('console-box').hidden = true;
    }
    if (result.exitCode !== undefined && result.exitCode !== null) {
      $('exit-code').textContent = String(result.exitCode);
      $('exit-code').className = result.exitCode === 0 ? 'ok' : 'bad';
    }
    if (result.milliseconds !== undefined) {
      $('timing').textContent = '· the tool ran for ' + Math.round(result.milliseconds) + ' ms';
    }
    result.total = performance.now() - started;
    setState(result.failure ? 'failed' : 'done');
  }

  // ---- The grid ----------------------------------------------------------

  const grid = (() => {
    const rowHeight = 20;
    // Browsers cap an element's height; past this the scroll bar stands for
    // the rows in proportion, and the keys move by rows, not by pixels.
    const maxSpace = 15000000;
    const widths = { line: 9, name: 9, frames: 19, speed: 15, frame: 4 };

    const box = $('grid');
    const head = $('grid-head');
    const space = $('grid-space');
    const rows = $('grid-rows');
    let table = null;
    let shown = null;     // names as shown, made on the first filter
    let order = 'name';
    let view = null;      // Int32Array of record numbers shown, in order
    let pool = [];        // row elements, reused
    let first = 0;        // the first row drawn
    let pinned = null;    // { first, scrollTop } set by a key, kept while the scroll stays
    let frame = 0;
    let highlight = -1;   // the record a warning's link showed

    const nameOf = (i) => showBytes(table.names.subarray(i * table.nameSize, i * table.nameSize + table.nameLengths[i]));

    function cell(role, className, width) {
      const c = element('span', 'cell ' + className);
      c.setAttribute('role', role);
      c.style.width = width + 'ch';
      return c;
    }

    function buildHead() {
      head.textContent = '';
      const row = element('div', 'grid-line');
      row.setAttribute('role', 'row');
      row.setAttribute('aria-rowindex', '1');
      const columns = table.columns;
      const add = (text, className, width) => {
        const c = cell('columnheader', className, width);
        c.textContent = text;
        row.appendChild(c);
      };
      add('Line', 'num line', widths.line);
      add(columns[0], 'name', widths.name);
      add(columns[1], 'num', widths.frames);
      add(columns[2], 'num', widths.speed);
      for (let k = 3; k < columns.length; ++k) {
        const c = cell('columnheader', 'num frame', widths.frame);
        // The column's number shows; its whole name is its label.
        c.textContent = columns[k].replace(/^\D+/, '');
        c.setAttribute('aria-label', columns[k]);
        c.title = columns[k];
        row.appendChild(c);
      }
      head.appendChild(row);
    }

    function makeRow() {
      const row = element('div', 'grid-line');
      row.setAttribute('role', 'row');
      row.appendChild(cell('cell', 'num line', widths.line));
      row.appendChild(cell('rowheader', 'name', widths.name));
      row.appendChild(cell('cell', 'num', widths.frames));
      row.appendChild(cell('cell', 'num', widths.speed));
      for (let k = 0; k < table.frameCount; ++k) row.appendChild(cell('cell', 'num frame', widths.frame));
      return row;
    }

    function fillRow(row, i, k) {
      const cells = row.children;
      cells[0].textContent = number(table.lines[i]);
      cells[1].textContent = nameOf(i);
      cells[2].textContent = String(table.framesPerDirection[i]);
      cells[3].textContent = String(table.animationSpeed[i]);
      const frames = table.frameData;
      const at = i * table.frameCount;
      for (let f = 0; f < table.frameCount; ++f) cells[4 + f].textContent = frames[at + f];
      row.setAttribute('aria-rowindex', String(k + 2));
      row.dataset.record = String(i);
      row.dataset.line = String(table.lines[i]);
      const marks = table.marks[i];
      row.classList.toggle('shared', (marks & 1) !== 0);
      row.classList.toggle('warned', (marks & 6) !== 0);
      row.classList.toggle('shown-line', i === highlight);
    }

    // Rows that fit in the box: a page for Page Up and Page Down.
    function pageRows() {
      return Math.max(1, Math.floor((box.clientHeight - head.offsetHeight) / rowHeight));
    }
    function fullHeight() {
      return view.length * rowHeight;
    }
    function scrollRange() {
      return Math.max(1, Math.min(fullHeight(), maxSpace) - (box.clientHeight - head.offsetHeight));
    }
    const lastFirst = () => Math.max(0, view.length - pageRows());
    // The first row for a scroll position, and the position for a first row.
    function firstAt(scrollTop) {
      if (fullHeight() <= maxSpace) return Math.floor(scrollTop / rowHeight);
      return Math.round((Math.min(scrollTop, scrollRange()) / scrollRange()) * lastFirst());
    }
    function scrollFor(row) {
      if (fullHeight() <= maxSpace) return row * rowHeight;
      return lastFirst() === 0 ? 0 : (row / lastFirst()) * scrollRange();
    }

    function draw() {
      frame = 0;
      if (!view) return;
      const count = view.length;
      if (pinned && Math.abs(box.scrollTop - pinned.scrollTop) < 2) {
        first = pinned.first;
      } else {
        pinned = null;
        first = firstAt(box.scrollTop);
      }
      first = Math.max(0, Math.min(first, Math.max(0, count - 1)));
      const visible = pageRows() + 2;
      const last = Math.min(count, first + visible);
      while (pool.length < visible) {
        const row = makeRow();
        rows.appendChild(row);
        pool.push(row);
      }
      const top = fullHeight() <= maxSpace ? first * rowHeight : box.scrollTop;
      rows.style.transform = 'translateY(' + top + 'px)';
      for (let r = 0; r < pool.length; ++r) {
        const row = pool[r];
        const k = first + r;
        if (k >= last) {
          row.hidden = true;
          continue;
        }
        row.hidden = false;
        fillRow(row, view[k], k);
      }
    }

    function schedule() {
      if (!frame) frame = requestAnimationFrame(draw);
    }

    // Shows row `row` first (or as near the top as the end allows).
    function goTo(row) {
      const target = Math.max(0, Math.min(row, lastFirst()));
      const scrollTop = scrollFor(target);
      box.scrollTop = scrollTop;
      pinned = { first: target, scrollTop: box.scrollTop };
      draw();
    }

    box.addEventListener('keydown', (event) => {
      if (!view || event.altKey || event.ctrlKey || event.metaKey) return;
      const moves = {
        ArrowDown: 1, ArrowUp: -1, PageDown: pageRows(), PageUp: -pageRows(),
        Home: -Infinity, End: Infinity,
      };
      if (!(event.key in moves)) return;
      event.preventDefault();
      const move = moves[event.key];
      goTo(move === -Infinity ? 0 : move === Infinity ? view.length : first + move);
    });

    function countMarked() {
      let shared = 0;
      let warned = 0;
      for (let i = 0; i < table.count; ++i) {
        if (table.marks[i] & 1) ++shared;
        if (table.marks[i] & 6) ++warned;
      }
      return { shared, warned };
    }

    function shownNames() {
      if (!shown) {
        shown = new Array(table.count);
        for (let i = 0; i < table.count; ++i) shown[i] = nameOf(i).toLowerCase();
      }
      return shown;
    }

    function applyFilter() {
      if (!table) return;
      const text = $('filter').value;
      const wanted = text.toLowerCase();
      const onlyMarked = $('only-marked').checked;
      const total = table.count;
      const source = order === 'line' ? null : table.nameOrder;
      const picked = new Int32Array(total);
      let n = 0;
      const all = wanted ? shownNames() : null;
      for (let k = 0; k < total; ++k) {
        const i = source ? source[k] : k;
        if (onlyMarked && table.marks[i] === 0) continue;
        if (wanted && all[i].indexOf(wanted) < 0) continue;
        picked[n++] = i;
      }
      view = picked.subarray(0, n);
      space.style.height = Math.min(fullHeight(), maxSpace) + 'px';
      box.setAttribute('aria-rowcount', String(view.length + 1));
      const marked = countMarked();
      const counts = [plural(total, 'record', 'records')];
      if (view.length !== total) counts.push(number(view.length) + ' shown');
      counts.push(number(marked.shared) + ' with a shared name');
      if (marked.warned) counts.push(number(marked.warned) + ' named in a warning');
      $('counts').textContent = counts.join(' · ');
      const none = $('no-match');
      none.hidden = view.length !== 0;
      none.textContent = view.length !== 0 ? '' : wanted ?
        `No record's name contains "${text}"${onlyMarked ? ' among the marked records' : ''}.` :
        'No record is marked.';
      pinned = null;
      box.scrollTop = 0;
      draw();
    }

    let filterTimer = 0;
    $('filter').addEventListener('input', () => {
      clearTimeout(filterTimer);
      filterTimer = setTimeout(applyFilter, 120);
    });
    $('only-marked').addEventListener('change', applyFilter);
    $('order').addEventListener('change', () => {
      order = $('order').value;
      applyFilter();
    });
    box.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);

    return {
      show(t) {
        table = t;
        shown = null;
        highlight = -1;
        // A text is shown in its own line order first, where its warnings
        // point; a binary table has one order.
        order = t.fromText ? 'line' : 'name';
        $('order').value = order;
        $('order-box').hidden = !t.fromText;
        $('table-title').textContent = t.fromText ? 'Records of the text' : 'Records, as AnimData.txt lists them';
        box.setAttribute('aria-colcount', String(t.columns.length + 1));
        buildHead();
        pool = [];
        rows.textContent = '';
        applyFilter();
      },
      // Shows the record that starts on line `line` (or the one before it),
      // in line order and unfiltered, and moves the focus to the grid.
      showLine(line) {
        if (!table) return;
        if (order !== 'line' && table.fromText) {
          order = 'line';
          $('order').value = 'line';
        }
        $('filter').value = '';
        $('only-marked').checked = false;
        applyFilter();
        let lo = 0;
        let hi = view.length - 1;
        while (lo < hi) {
          const mid = (lo + hi + 1) >> 1;
          if (table.lines[view[mid]] <= line) lo = mid;
          else hi = mid - 1;
        }
        highlight = view.length ? view[lo] : -1;
        goTo(Math.max(0, lo - 2));
        box.focus();
        box.scrollIntoView({ block: 'nearest' });
      },
      clear() {
        table = null;
        shown = null;
        view = null;
        pinned = null;
        pool = [];
        rows.textContent = '';
        head.textContent = '';
        $('filter').value = '';
        $('only-marked').checked = false;
        $('counts').textContent = '';
        $('no-match').hidden = true;
      },
      // The first row drawn, for the browser test.
      first: () => first,
      pageRows,
    };
  })();
  window.quorvexGrid = grid;

  // ---- Start ---------------------------------------------------------------

  // The module uses WebAssembly SIMD, and the page's policy allows compiling
  // it by 'wasm-unsafe-eval': Chrome and Edge 97, Firefox 102, Safari 16.4
  // and later have both. The module is compiled here, once; a browser that
  // cannot is told so.
  function unsupported(why) {
    $('file').disabled = true;
    const note = $('unsupported');
    note.hidden = false;
    note.textContent = `This browser cannot run the converter: ${why}. ` +
      'Chrome or Edge 97, Firefox 102, Safari 16.4 or any later version can.';
    setState('unsupported');
  }
  const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
    65, 0, 253, 15, 253, 98, 11]);
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(simd)) {
    unsupported('it lacks WebAssembly SIMD');
    return;
  }
  const base64 = self.quorvexModule;
  const bytes = new Uint8Array(base64.length * 3 / 4 - (base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0));
  const binary = atob(base64);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = binary.charCodeAt(i);
  WebAssembly.compile(bytes).then((module) => {
    state.wasm = module;
    setState('ready');
  }, (error) => unsupported(`its policy for this page does not let it compile WebAssembly (${error.message})`));
})();
