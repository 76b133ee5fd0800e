// The browser test of the converter page: the page, opened from disk and
// from a local web server in headless Chromium and Firefox ESR, converts
// tables as a user would (choosing the file), and everything it prints and
// offers is compared byte for byte with what the native executable does
// with the same file in an empty folder: standard output, standard error,
// exit code, the files left behind (downloaded through the page's own
// links). Then what a person sees: the verdict, the grid's values and
// marks, the links of the warnings, renamed, oversized and several files,
// the keys of the grid, axe-core's checks at desktop and phone sizes, and no
// error or policy refusal in either browser.
//
//   node web-test.mjs NATIVE_EXECUTABLE DIST_DIR WORK_DIR EXAMPLES_DIR
//
// QUORVEX_WEB_BROWSERS=chromium (or firefox) runs one browser only. Leaves
// screenshots in WORK_DIR: screenshot-BROWSER-desktop.png and -phone.png,
// after a conversion with warnings. Prints one line per check and closes
// with "web: N passed, M failed"; exits non-zero if any check failed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { ConverterPage, launch, serve } from './page.mjs';

const [native, dist, work, examples] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!examples) {
  console.error('usage: node web-test.mjs NATIVE_EXECUTABLE DIST_DIR WORK_DIR EXAMPLES_DIR');
  process.exit(2);
}

let passed = 0;
let failed = 0;
let leg = '';
function check(name, ok, detail = '') {
  if (ok) {
    ++passed;
    console.log(`ok   ${leg}${name}`);
  } else {
    ++failed;
    console.log(`FAIL ${leg}${name}${detail ? ': ' + detail : ''}`);
  }
}

// Where two byte strings first differ, for a failure message.
function difference(a, b) {
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a[i] === b[i]) ++i;
  if (i === n && a.length === b.length) return '';
  const show = (x) => JSON.stringify(Buffer.from(x).subarray(Math.max(0, i - 20), i + 40).toString('latin1'));
  return `differ at byte ${i} (lengths ${a.length} and ${b.length}): page ${show(a)}, native ${show(b)}`;
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
let scratchCount = 0;
function scratch(label) {
  const dir = path.join(work, `${String(++scratchCount).padStart(2, '0')}-${label}`);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The native executable on `bytes` saved as `name` in an empty folder.
function runNative(name, bytes, label) {
  const dir = scratch(`native-${label}`);
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(native, [name], { cwd: dir, maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  // Every file the run wrote: all but the input, and the input too if the
  // tool wrote over it.
  const files = new Map();
  for (const entry of fs.readdirSync(dir).sort()) {
    const content = fs.readFileSync(path.join(dir, entry));
    if (entry !== name || !content.equals(bytes)) files.set(entry, content);
  }
  return { stdout: run.stdout, stderr: run.stderr, exitCode: run.status, files };
}

// The file as a user hands it to the page: saved under its name in a folder
// of its own.
function inputFile(name, bytes, label) {
  const dir = scratch(`input-${label}`);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Converts `bytes` named `name` in the page and with the native executable,
// and checks that the page showed and left exactly what the executable did.
// Files named in `download` are fetched through the page's links; the others
// are compared as the page kept them.
async function compareRun(page, label, name, bytes, download = [], options = {}) {
  const expected = runNative(options.as || name, bytes, label);
  await page.convert(inputFile(name, bytes, label));
  if (options.as) await page.acceptOffer();
  const got = await page.lastRun();
  const stdout = Buffer.from(got.stdout || '', 'latin1');
  check(`${label}: standard output`, stdout.equals(expected.stdout), difference(stdout, expected.stdout));
  const stderr = Buffer.from(got.stderr || '', 'latin1');
  check(`${label}: standard error and exit code ${expected.exitCode}`,
    got.failure === null && stderr.equals(expected.stderr) && got.exitCode === expected.exitCode,
    got.failure || `exit code ${got.exitCode}; ${difference(stderr, expected.stderr)}`);
  const names = got.files.map((f) => f.name).join(', ');
  const expectedNames = [...expected.files.keys()].join(', ');
  check(`${label}: files left [${expectedNames}]`, names === expectedNames, `page left [${names}]`);
  for (const [file, content] of expected.files) {
    if (!got.files.some((f) => f.name === file)) continue;
    const how = download.includes(file) ? 'downloaded' : 'kept';
    const bytesGot = how === 'downloaded' ? fs.readFileSync(await page.download(file)) : await page.keptFile(file);
    check(`${label}: ${file} ${how}, ${content.length} bytes`, bytesGot.equals(content), difference(bytesGot, content));
  }
  // What is on screen is what the tool printed, standard output and then
  // standard error as a terminal shows them, once; error.txt is not shown
  // again, nor offered.
  const shown = await page.shown();
  const printed = Buffer.concat([expected.stdout, expected.stderr]).toString('utf8');
  check(`${label}: shown as printed`,
    shown.console === printed && shown.exitCode === String(expected.exitCode) &&
    !shown.links.some((l) => l.file === 'error.txt'), JSON.stringify(shown).slice(0, 300));
  // Every link is an address of the bytes from the moment it is drawn.
  check(`${label}: download links are blob: addresses`, shown.links.every((l) => l.href.startsWith('blob:')),
    JSON.stringify(shown.links));
  return { expected, got };
}

// The text table's records as the native tool writes them: name-ordered lines.
function textLines(text) {
  return text.toString('latin1').split('\r\n').slice(1, -1);
}

// Records whose name (A-Z folded) equals a neighbour's in name order.
function duplicatedCount(lines) {
  const names = lines.map((l) => l.split('\t')[0].replace(/[A-Z]/g, (c) => c.toLowerCase()));
  let n = 0;
  for (let i = 0; i < names.length; ++i) {
    if ((i > 0 && names[i - 1] === names[i]) || (i + 1 < names.length && names[i + 1] === names[i])) ++n;
  }
  return n;
}

// Tries a connection from the page and from a worker started from a blob,
// as the page starts its own; gives what became of each try.
async function tryConnections(page, url) {
  return page.page.evaluate(async (target) => {
    const fromPage = await fetch(target).then(() => 'sent', () => 'refused');
    const source = `fetch(${JSON.stringify(target)}).then(() => postMessage('sent'), () => postMessage('refused'));`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const fromWorker = await new Promise((resolve) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = () => resolve('worker failed');
      setTimeout(() => resolve('no answer'), 10000);
    });
    worker.terminate();
    return `page ${fromPage}, worker ${fromWorker}`;
  }, url);
}

async function gridState(page) {
  return page.page.evaluate(() => {
    const rows = [...document.querySelectorAll('#grid-rows .grid-line')].filter((r) => !r.hidden);
    return {
      visible: !document.getElementById('table').hidden,
      counts: document.getElementById('counts').textContent,
      rows: rows.length,
      shared: rows.filter((r) => r.classList.contains('shared')).length,
      warned: rows.filter((r) => r.classList.contains('warned')).length,
      noMatch: document.getElementById('no-match').hidden ? null : document.getElementById('no-match').textContent,
    };
  });
}

async function setFilter(page, text, onlyMarked = false, order = null) {
  await page.page.evaluate((value, marked, wantedOrder) => {
    document.getElementById('filter').value = value;
    document.getElementById('only-marked').checked = marked;
    if (wantedOrder) document.getElementById('order').value = wantedOrder;
    document.getElementById('order').dispatchEvent(new Event('change'));
  }, text, onlyMarked, order);
  await page.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
}

const sampleQz = fs.readFileSync(path.join(examples, 'AnimData.qz'));
const sampleTxt = fs.readFileSync(path.join(examples, 'AnimData.txt'));
const sampleLines = sampleTxt.toString('latin1').split('\r\n');

// The sample text with line 6 one value short and line 9 one value long.
function withBadLines() {
  const lines = sampleLines.slice();
  lines[5] = lines[5].replace(/\t[^\t]*$/, '');
  lines[8] = lines[8] + '\t7';
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

// The sample text with names on neighbouring lines more than once: a line
// repeated, and a line followed by two copies with its name in lower case.
function withDuplicates() {
  const lines = sampleLines.slice();
  const lower = (line) => line.replace(/^[^\t]*/, (n) => n.toLowerCase());
  lines.splice(20, 0, lines[20]);
  lines.splice(41, 0, lower(lines[40]), lower(lines[40]));
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

// Names and values whose bytes lie in 0x80-0xFF, in every field: each name
// with the way the page shows it (UTF-8 where the bytes are UTF-8, else
// Windows-1252, control bytes as their symbols), worked out by hand.
const highNames = [
  ['Caf\xE9', 'Café'],
  ['\xC0\xFF\x80\x9F', 'Àÿ€Ÿ'],
  ['Caf\xC3\xA9s', 'Cafés'],
  ['Z\x01\xFE', 'Z␁þ'],
];
function highBytesText() {
  const lines = [sampleLines[0]];
  highNames.forEach(([name], r) => {
    const values = [name, 384 + r, 200 - 456 * r];
    for (let f = 0; f < 144; ++f) values.push(128 + ((f * 7 + r) % 128));
    lines.push(values.join('\t'));
  });
  lines.push('');
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

// The sample text with what a person editing it gets wrong, and still
// converted: a letter for the last value of line 6 and a letter after it on
// line 9 (lines that do not hold one record), a name on two neighbouring
// lines, a FrameData value of 300 (stored as 44) and a name of nine
// characters.
function withWarnings() {
  const lines = sampleLines.slice();
  lines[5] = lines[5].replace(/\t[^\t]*$/, '\tx');
  lines[8] = lines[8] + 'x';
  lines.splice(21, 0, lines[20]);
  lines[30] = lines[30].replace(/\t[^\t]*$/, '\t300');
  lines[40] = lines[40].replace(/^[^\t]*/, 'LONGNAME9');
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

// The sample text without its header line: converted, its first record
// skipped, and the verdict says so.
function withoutHeader() {
  return Buffer.from(sampleLines.slice(1).join('\r\n'), 'latin1');
}

// The sample text with line 6 broken in two after its name: more lines than
// records, so it is not converted.
function withSplitLine() {
  const lines = sampleLines.slice();
  lines[5] = lines[5].replace('\t', '\r\n');
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

// A text table of `count` records with names of two to five characters
// (a one-character name shifts its line's values, as the manual says) from
// a fixed pseudo-random sequence, and small values.
function largeText(count) {
  let x = 12345;
  const next = () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return x >>> 8;
  };
  const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  const lines = [sampleLines[0]];
  for (let i = 0; i < count; ++i) {
    let name = '';
    for (let n = 2 + (next() % 4); n > 0; --n) name += letters[next() % letters.length];
    const values = [name, next() % 40, (next() % 512) - 128];
    for (let f = 0; f < 144; ++f) values.push(next() % 16 === 0 ? next() % 256 : 0);
    lines.push(values.join('\t'));
  }
  lines.push('');
  return Buffer.from(lines.join('\r\n'), 'latin1');
}

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const desktop = { width: 1280, height: 900 };
const phone = { width: 390, height: 844 };

async function axeAt(page, label) {
  for (const [size, viewport] of [['desktop', desktop], ['phone', phone]]) {
    await page.page.setViewport(viewport);
    await page.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
    const violations = await page.axe(axeSource);
    // Nothing is wider than the screen: messages wrap at any width.
    const wide = await page.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(`axe-core, ${size}, ${label}: no violation, nothing wider than the screen`,
      violations.length === 0 && wide <= 0, `${violations.join('; ')}; ${wide} px too wide`);
  }
  await page.page.setViewport(desktop);
}

// The native text table lines read back from a binary table, for the grid.
function nativeLines(binary, label) {
  return textLines(runNative('AnimData.qz', binary, label).files.get('AnimData.txt'));
}

async function browserLeg(which, large) {
  leg = `${which}: `;
  const downloads = scratch(`${which}-downloads`);
  const launched = await launch(which, downloads);
  const server = await serve(dist);
  const served = [];
  server.server.on('request', (request) => served.push(request.url));
  try {
    const fileUrl = pathToFileURL(path.join(dist, 'index.html')).href;
    const page = await ConverterPage.open(launched, fileUrl, downloads);
    await axeAt(page, 'before a conversion');

    // The sample table, both ways, each output downloaded.
    const toText = await compareRun(page, 'sample AnimData.qz to text', 'AnimData.qz', sampleQz, ['AnimData.txt']);
    const lines = textLines(toText.expected.files.get('AnimData.txt'));
    let shown = await page.shown();
    check('sample to text: the verdict', shown.verdictTitle === `Converted ${lines.length} records into AnimData.txt.` &&
      shown.verdictClass.includes('good'), JSON.stringify(shown));
    let grid = await gridState(page);
    check('grid: shown with every record', grid.visible && grid.counts.startsWith(`${lines.length} records`), grid.counts);
    check('grid: draws only the rows in view', grid.rows > 0 && grid.rows < 80, `${grid.rows} rows drawn`);
    const sampleProblems = await page.checkGrid(lines);
    check('grid: rows show their records, top to bottom', sampleProblems.length === 0, sampleProblems.join('; '));
    const wanted = lines[0].split('\t')[0].slice(0, 2).toLowerCase();
    await setFilter(page, wanted);
    grid = await gridState(page);
    const matching = lines.filter((l) => l.split('\t')[0].toLowerCase().includes(wanted)).length;
    check(`grid: filter "${wanted}" leaves ${matching} records`, grid.counts.includes(`${matching} shown`), grid.counts);
    await setFilter(page, 'nosuchname');
    grid = await gridState(page);
    check('grid: a filter with no match says so', grid.rows === 0 && grid.noMatch === 'No record\'s name contains "nosuchname".',
      JSON.stringify(grid));
    await setFilter(page, '');
    await compareRun(page, 'sample animdata.txt to binary', 'animdata.txt', sampleTxt, ['AnimData.qz']);
    shown = await page.shown();
    check('sample to binary: the verdict says where the table goes',
      shown.verdictTitle === `Converted ${lines.length} records into AnimData.qz.` &&
      shown.verdict.includes('named exactly AnimData.qz') && shown.verdict.includes('AnimData (1).qz'), JSON.stringify(shown));

    // Bytes 0x80-0xFF in every field, through a table small enough to be
    // written in one piece: values and names as stored, the filter finds
    // a name beyond ASCII.
    const high = await compareRun(page, 'high bytes to binary', 'AnimData.txt', highBytesText(), ['AnimData.qz']);
    const highLines = nativeLines(high.expected.files.get('AnimData.qz'), 'high-reread');
    const showHigh = (raw) => (highNames.find(([name]) => name === raw) || [raw, raw])[1];
    let problems = await page.checkGrid(highLines, showHigh);
    check('high bytes: the grid shows the values written, unsigned', problems.length === 0, problems.join('; '));
    await setFilter(page, 'café');
    grid = await gridState(page);
    check('high bytes: the filter finds "café" in both spellings', grid.counts.includes('2 shown'), grid.counts);
    await setFilter(page, '');
    await compareRun(page, 'high bytes to text', 'AnimData.qz', high.expected.files.get('AnimData.qz'), ['AnimData.txt']);
    problems = await page.checkGrid(highLines, showHigh);
    check('high bytes: the grid of the binary table', problems.length === 0, problems.join('; '));

    // A text with warnings: each kind in the verdict, each line a link
    // that shows its record, marked in the grid.
    const warned = await compareRun(page, 'text with warnings', 'AnimData.txt', withWarnings(), ['AnimData.qz']);
    const nativeOut = warned.expected.stdout.toString('latin1');
    const warnedLines = [...nativeOut.matchAll(/line (\d+) /g)].map((m) => Number(m[1]));
    const warnedNames = [...nativeOut.matchAll(/'([^']*)' is present more than once/g)].map((m) => m[1]);
    shown = await page.shown();
    const converted = /records writen into/.test(nativeOut);
    check('text with warnings: the verdict',
      (converted ? /^Converted \d+ records into AnimData\.qz, with warnings\.$/ : /^Not converted/).test(shown.verdictTitle) &&
      shown.verdict.includes('Not one record of 147 values on') && warnedNames.length > 0 &&
      warnedNames.every((name) => shown.verdict.includes(`"${name}"`)),
      JSON.stringify(shown).slice(0, 600));
    check(`text with warnings: lines ${warnedLines.join(', ')} are links`,
      warnedLines.every((line) => shown.lineLinks.includes(`line ${line}`)), shown.lineLinks.join(', '));
    for (const line of warnedLines.slice(0, 2)) {
      await page.page.evaluate((text) => [...document.querySelectorAll('#verdict .line-link')]
        .find((a) => a.textContent === text).click(), `line ${line}`);
      const rows = await page.gridRows();
      const target = rows.find((r) => r.classes.includes('shown-line'));
      check(`text with warnings: the link to line ${line} shows its record, marked`,
        target !== undefined && target.line === line && target.classes.includes('warned'),
        JSON.stringify(rows.slice(0, 6).map((r) => [r.line, r.classes])));
    }
    grid = await gridState(page);
    check('text with warnings: marked records counted', /named in a warning/.test(grid.counts), grid.counts);
    for (const [size, viewport] of [['desktop', desktop], ['phone', phone]]) {
      await page.page.setViewport(viewport);
      await page.page.evaluate(() => window.scrollTo(0, 0));
      await page.page.screenshot({ path: path.join(work, `screenshot-${which}-${size}.png`), fullPage: true });
    }
    await page.page.setViewport(desktop);
    await axeAt(page, 'after a conversion with warnings');

    // A text that is not converted: the verdict says why, its lines are
    // links all the same.
    await compareRun(page, 'text with a line broken in two', 'AnimData.txt', withSplitLine());
    shown = await page.shown();
    check('text with a line broken in two: not converted, and why',
      /^Not converted: AnimData\.txt has [\d,]+ data lines but [\d,]+ records\.$/.test(shown.verdictTitle) &&
      shown.lineLinks.includes('line 6') && shown.links.length === 0 && shown.verdictClass.includes('bad'),
      JSON.stringify(shown).slice(0, 500));

    // The header line deleted: converted, and the verdict names line 1.
    const headless = await compareRun(page, 'text without its header line', 'AnimData.txt', withoutHeader(), ['AnimData.qz']);
    shown = await page.shown();
    check('text without its header line: the tool says so, and so does the verdict',
      headless.expected.stdout.includes('line 1 is not the header line and was skipped') &&
      /^Converted [\d,]+ records into AnimData\.qz, with warnings\.$/.test(shown.verdictTitle) &&
      shown.verdict.includes('Line 1 is not the header line'),
      JSON.stringify(shown).slice(0, 500));

    // Names on neighbouring lines more than once, and the grid's marks.
    const dups = await compareRun(page, 'text with duplicates', 'ANIMDATA.TXT', withDuplicates(), ['AnimData.qz']);
    check('text with duplicates: the tool warns', dups.expected.stdout.includes('is present more than once in AnimData.qz'));
    const duplicated = duplicatedCount(nativeLines(dups.expected.files.get('AnimData.qz'), 'duplicates-reread'));
    grid = await gridState(page);
    check(`grid: ${duplicated} records marked with a shared name`, grid.counts.includes(`${duplicated} with a shared name`), grid.counts);
    await setFilter(page, '', true, 'name');
    grid = await gridState(page);
    check('grid: marked records only', grid.rows > 0 && grid.counts.includes(`${duplicated} shown`),
      JSON.stringify(grid));
    await setFilter(page, '', false);

    // A large table: 100,000 records, names drawn at random (so some come
    // more than once), read back in name order by the native tool.
    if (large) {
      const big = await compareRun(page, '100,000 records to binary', 'AnimData.txt', large);
      const bigLines = nativeLines(big.expected.files.get('AnimData.qz'), 'large-reread');
      grid = await gridState(page);
      check('grid: 100,000 records', grid.counts.startsWith('100,000 records') && grid.rows < 80, `${grid.counts}; ${grid.rows} rows drawn`);
      problems = await page.checkGrid(bigLines);
      check('grid: 100,000 records show their records, top to bottom', problems.length === 0, problems.join('; '));
    }

    // Names the tool does not take. A renamed copy is offered under the
    // tool's name, and then converts exactly as that; any other name gets
    // the tool's message once, and a sentence.
    for (const [name, as] of [['AnimData (1).txt', 'AnimData.txt'], ['AnimData - Copy.QZ', 'AnimData.qz'],
      ['ÄnimData.qz', 'AnimData.qz'], ['error.txt', 'AnimData.txt']]) {
      const bytes = as.endsWith('.qz') ? sampleQz : sampleTxt;
      await page.convert(inputFile(name, bytes, 'offer'));
      const offer = await page.shown();
      check(`"${name}": offered as ${as}, with why`, offer.offer !== null && offer.offer.includes(`is not named ${as}`) &&
        offer.console === null, JSON.stringify(offer).slice(0, 300));
      await compareRun(page, `"${name}" converted as ${as}`, name, bytes, [], { as });
      shown = await page.shown();
      check(`"${name}": the verdict says it was converted as ${as}`, shown.verdict.includes(`was converted as ${as}`), shown.verdict);
    }
    await compareRun(page, 'a file of another name', 'table.csv', sampleTxt);
    shown = await page.shown();
    check('a file of another name: the message once, and a sentence', shown.verdictTitle === 'Not converted.' &&
      shown.verdict.startsWith('can\'t process table.csv : not animdata.qz nor animdata.txt') &&
      shown.verdict.includes('rename it so') && shown.verdictClass.includes('bad'), JSON.stringify(shown));
    await axeAt(page, 'after a fatal error');
    await compareRun(page, 'an empty AnimData.qz', 'AnimData.qz', Buffer.alloc(0));
    await compareRun(page, 'a short binary table', 'animdata.qz', sampleQz.subarray(0, 1000), ['AnimData.txt']);

    // Sizes: a binary table of 2 GiB gets the tool's own message, from its
    // size alone (the file is sparse: nothing of it is read); one just
    // below is too large for the page, which says so without reading it.
    const hugeDir = scratch('huge');
    const huge = path.join(hugeDir, 'AnimData.qz');
    fs.writeFileSync(huge, '');
    fs.truncateSync(huge, 2 ** 31);
    const hugeNative = spawnSync(native, ['AnimData.qz'], { cwd: hugeDir });
    await page.convert(huge);
    let run = await page.lastRun();
    check('2 GiB AnimData.qz: the tool\'s message, as the executable prints it',
      run.printed === hugeNative.stdout.toString('latin1') && run.exitCode === hugeNative.status &&
      run.files.length === 0, JSON.stringify(run));
    fs.truncateSync(huge, 2 ** 31 - 1);
    await page.convert(huge);
    shown = await page.shown();
    check('2 GiB less a byte: too large for the page, in one sentence', shown.verdictTitle ===
      'Not converted: AnimData.qz is too large for this page.' && shown.verdict.includes('quorvex executable'), JSON.stringify(shown));
    fs.rmSync(hugeDir, { recursive: true, force: true });

    // Two files at once: the page says which one it converts.
    const pair = [inputFile('notes.txt', Buffer.from('x'), 'pair'), inputFile('AnimData.qz', sampleQz, 'pair')];
    await page.convert(pair);
    shown = await page.shown();
    run = await page.lastRun();
    check('two files: the table is converted, the other named as not converted',
      run.exitCode === 0 && shown.note === '2 files were chosen: this converts AnimData.qz alone. Not converted: notes.txt. ' +
      'Choose or drop them one at a time.', JSON.stringify(shown.note));

    // Page Down moves exactly one page of rows at 1,000,000 rows, where the
    // scroll bar stands for the rows in proportion.
    const keys = await page.page.evaluate(async () => {
      const count = 1000000;
      const columns = ['CofName', 'FramesPerDirection', 'AnimationSpeed'];
      for (let f = 0; f < 144; ++f) columns.push('FrameData' + String(f).padStart(3, '0'));
      const order = new Int32Array(count);
      const lines = new Int32Array(count);
      for (let i = 0; i < count; ++i) {
        order[i] = i;
        lines[i] = i + 2;
      }
      document.getElementById('table').hidden = false;
      window.quorvexGrid.show({
        count, fromText: false, nameSize: 8, frameCount: 144, names: new Uint8Array(count * 8),
        nameLengths: new Uint8Array(count), framesPerDirection: new Int32Array(count),
        animationSpeed: new Int32Array(count), frameData: new Uint8Array(count * 144), lines,
        nameOrder: order, marks: new Uint8Array(count), columns,
      });
      const grid = document.getElementById('grid');
      grid.focus();
      const page = window.quorvexGrid.pageRows();
      const firsts = [];
      const press = async (key) => {
        grid.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const row = [...document.querySelectorAll('#grid-rows .grid-line')].find((r) => !r.hidden);
        firsts.push(Number(row.dataset.line) - 2);
      };
      for (let i = 0; i < 5; ++i) await press('PageDown');
      await press('PageUp');
      await press('End');
      await press('PageUp');
      await press('Home');
      return { page, firsts };
    });
    const p = keys.page;
    const expectedFirsts = [p, 2 * p, 3 * p, 4 * p, 5 * p, 4 * p, 1000000 - p, 1000000 - 2 * p, 0];
    check(`grid at 1,000,000 rows: Page Down and Page Up move ${p} rows, End and Home reach the ends`,
      JSON.stringify(keys.firsts) === JSON.stringify(expectedFirsts), JSON.stringify(keys));

    const pageProblems = await page.problems();
    check('file://: no error and no refusal of the page\'s policy', pageProblems.length === 0, pageProblems.join(' | '));
    check('file://: no request left the page', page.requests.every((u) => /^(file|blob|data):/.test(u)),
      page.requests.filter((u) => !/^(file|blob|data):/.test(u)).join(' '));
    const leak = await tryConnections(page, server.url + 'leak');
    check('file://: connections from the page and its workers are refused',
      leak === 'page refused, worker refused' && !served.some((u) => u.includes('leak')), leak);
    await page.page.close();

    // The same page from a web server; its link fetched, without a click,
    // from a page of the same origin, as "Save link as" does.
    const hosted = await ConverterPage.open(launched, server.url, downloads);
    const hostedRun = await compareRun(hosted, 'served: sample AnimData.qz to text', 'AnimData.qz', sampleQz, ['AnimData.txt']);
    const href = (await hosted.shown()).links.find((l) => l.file === 'AnimData.txt').href;
    const probe = await launched.browser.newPage();
    await probe.goto(server.url + 'probe.html');
    const fetched = Buffer.from(await probe.evaluate(async (url) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return s;
    }, href), 'latin1');
    const expectedText = hostedRun.expected.files.get('AnimData.txt');
    check('served: the link\'s address, fetched without a click, gives the table', fetched.equals(expectedText),
      difference(fetched, expectedText));
    await probe.close();
    const hostedProblems = await hosted.problems();
    check('served: no error and no refusal of the page\'s policy', hostedProblems.length === 0, hostedProblems.join(' | '));
    const leak2 = await tryConnections(hosted, server.url + 'leak');
    check('served: connections from the page and its workers are refused',
      leak2 === 'page refused, worker refused' && !served.some((u) => u.includes('leak')), leak2);
    const own = new Set(['/', '/style.css', '/app.js', '/engine.js', '/probe.html']);
    check('served: only the page\'s own files were asked for', served.every((u) => own.has(u)), served.join(' '));
  } catch (error) {
    check('the test ran to its end', false, error.stack || String(error));
  } finally {
    await launched.close();
    await server.close();
  }
}

const browsers = (process.env.QUORVEX_WEB_BROWSERS || 'chromium,firefox').split(',').filter(Boolean);
const large = largeText(100000);
for (const which of browsers) await browserLeg(which, large);
leg = '';
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
