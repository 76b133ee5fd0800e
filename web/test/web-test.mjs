// The browser test of the converter page: the page, opened from disk and
// from a local web server in headless Chromium, converts tables as a user
// would (choosing the file), and everything it shows and offers is compared
// byte for byte with what the native executable does with the same file in
// an empty folder: standard output, standard error, exit code, the files
// left behind (downloaded through the page's own links).
//
//   node web-test.mjs NATIVE_EXECUTABLE DIST_DIR WORK_DIR EXAMPLES_DIR
//
// Leaves WORK_DIR/screenshot.png. Prints one line per check and closes with
// "web: N passed, M failed"; exits non-zero if any check failed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { ConverterPage, launch, serve } from './page.mjs';

const [native, dist, work, examples] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!examples) {
  console.error('usage: node web-test.mjs NATIVE_EXECUTABLE DIST_DIR WORK_DIR EXAMPLES_DIR');
  process.exit(2);
}

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    ++passed;
    console.log(`ok   ${name}`);
  } else {
    ++failed;
    console.log(`FAIL ${name}${detail ? ': ' + detail : ''}`);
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
async function compareRun(page, label, name, bytes, download = []) {
  const expected = runNative(name, bytes, label);
  await page.convert(inputFile(name, bytes, label));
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
  // What is on screen is what the tool printed: the console, error.txt when
  // the tool wrote one, and the exit code.
  const shown = await page.page.evaluate(() => ({
    console: document.getElementById('console').textContent,
    errorFile: document.getElementById('error-box').hidden ? null : document.getElementById('error-file').textContent,
    exitCode: document.getElementById('exit-code').textContent,
  }));
  const errorFile = expected.files.get('error.txt');
  check(`${label}: shown as printed`,
    shown.console === expected.stdout.toString('utf8') &&
    shown.errorFile === (errorFile ? errorFile.toString('utf8') : null) &&
    shown.exitCode === String(expected.exitCode), JSON.stringify(shown).slice(0, 300));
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
      dupRows: rows.filter((r) => r.classList.contains('dup')).length,
    };
  });
}

async function setFilter(page, text, onlyDups = false) {
  await page.page.evaluate((value, dups) => {
    const input = document.getElementById('filter');
    input.value = value;
    document.getElementById('only-dups').checked = dups;
    document.getElementById('only-dups').dispatchEvent(new Event('change'));
  }, text, onlyDups);
  await page.page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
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

const { browser, close } = await launch();
const server = await serve(dist);
const served = [];
const onRequest = (request) => served.push(request.url);
server.server.on('request', onRequest);
try {
  const downloads = scratch('downloads');
  const fileUrl = pathToFileURL(path.join(dist, 'index.html')).href;
  const page = await ConverterPage.open(browser, fileUrl, downloads);

  // The sample table, both ways, each output downloaded.
  const toText = await compareRun(page, 'sample AnimData.qz to text', 'AnimData.qz', sampleQz, ['AnimData.txt']);
  const lines = textLines(toText.expected.files.get('AnimData.txt'));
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

  await compareRun(page, 'sample animdata.txt to binary', 'animdata.txt', sampleTxt, ['AnimData.qz']);

  // Lines that do not hold one record, and names more than once.
  const bad = await compareRun(page, 'text with bad lines', 'AnimData.txt', withBadLines());
  check('text with bad lines: the tool points them out',
    bad.expected.stdout.includes('line 6 does not hold one record of 147 values'));
  const dups = await compareRun(page, 'text with duplicates', 'ANIMDATA.TXT', withDuplicates(), ['AnimData.qz']);
  check('text with duplicates: the tool warns', bad.expected.stdout.length > 0 &&
    dups.expected.stdout.includes('is present more than once in AnimData.qz'));
  const reread = runNative('AnimData.qz', dups.expected.files.get('AnimData.qz'), 'duplicates-reread');
  const duplicated = duplicatedCount(textLines(reread.files.get('AnimData.txt')));
  grid = await gridState(page);
  check(`grid: ${duplicated} records marked as duplicated`, grid.counts.includes(`${duplicated} with a duplicated name`), grid.counts);
  await page.page.screenshot({ path: path.join(work, 'screenshot.png'), fullPage: true });
  await setFilter(page, '', true);
  grid = await gridState(page);
  check('grid: duplicated names only', grid.counts.includes(`${duplicated} shown`) && grid.dupRows === Math.min(grid.rows, duplicated),
    `${grid.counts}; ${grid.dupRows} of ${grid.rows} rows marked`);
  await setFilter(page, '', false);

  // A large table: 100,000 records, names drawn at random (so some come
  // more than once), read back in name order by the native tool to check
  // the grid from top to bottom.
  const large = await compareRun(page, '100,000 records to binary', 'AnimData.txt', largeText(100000));
  const largeLines = textLines(runNative('AnimData.qz', large.expected.files.get('AnimData.qz'), 'large-reread')
    .files.get('AnimData.txt'));
  grid = await gridState(page);
  check('grid: 100,000 records', grid.counts.startsWith('100,000 records') && grid.rows < 80, `${grid.counts}; ${grid.rows} rows drawn`);
  const largeProblems = await page.checkGrid(largeLines);
  check('grid: 100,000 records show their records, top to bottom', largeProblems.length === 0, largeProblems.join('; '));

  // Fatal errors and inputs the tool turns down.
  await compareRun(page, 'a file of another name', 'table.txt', sampleTxt);
  await compareRun(page, 'a name beyond ASCII', 'ÄnimData.qz', sampleQz);
  await compareRun(page, 'a file named error.txt', 'error.txt', sampleTxt);
  await compareRun(page, 'an empty AnimData.qz', 'AnimData.qz', Buffer.alloc(0));
  await compareRun(page, 'a short binary table', 'animdata.qz', sampleQz.subarray(0, 1000), ['AnimData.txt']);

  check('file://: no error in the page', page.errors.length === 0, page.errors.join(' | '));
  check('file://: no request left the page', page.requests.every((u) => /^(file|blob|data):/.test(u)),
    page.requests.filter((u) => !/^(file|blob|data):/.test(u)).join(' '));
  const leak = await tryConnections(page, server.url + 'leak');
  check('file://: connections from the page and its workers are refused',
    leak === 'page refused, worker refused' && !served.some((u) => u.includes('leak')), leak);

  // The same page from a web server.
  const hosted = await ConverterPage.open(browser, server.url, scratch('downloads-http'));
  await compareRun(hosted, 'served: sample AnimData.qz to text', 'AnimData.qz', sampleQz, ['AnimData.txt']);
  check('served: no error in the page', hosted.errors.length === 0, hosted.errors.join(' | '));
  const leak2 = await tryConnections(hosted, server.url + 'leak');
  check('served: connections from the page and its workers are refused',
    leak2 === 'page refused, worker refused' && !served.some((u) => u.includes('leak')), leak2);
  const own = new Set(['/', '/style.css', '/app.js', '/engine.js']);
  check('served: only the page\'s own files were asked for', served.every((u) => own.has(u)), served.join(' '));
} catch (error) {
  check('the test ran to its end', false, error.stack || String(error));
} finally {
  await close();
  await server.close();
}

console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
