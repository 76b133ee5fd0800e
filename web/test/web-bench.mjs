// The converter page's speed next to the native executable's: generated
// sparse tables converted both ways in headless Chromium, median of a few
// runs each, and the native executable on the same files. A benchmark, not a
// test: it checks the outputs (downloaded through the page once per table
// and direction) but sets no limit on the times.
//
//   node web-bench.mjs NATIVE_EXECUTABLE TABLEGEN DIST_DIR WORK_DIR [RECORDS...]
//
// Prints a Markdown table. Times: "main" is the tool's own run inside the
// page (main() in the module); "page" is from choosing the file to the grid
// drawn (reading the file, starting the worker and module, the conversion,
// the grid's index); "native" is the executable's wall time, on one thread
// (QUORVEX_THREADS=1, as the page's module runs) and on every core. With
// QUORVEX_WEB_BENCH_PREVIOUS=DIST_DIR (an earlier build of the page), each
// round also converts the same file there, for a column of its main().
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { ConverterPage, launch } from './page.mjs';

const args = process.argv.slice(2);
if (args.length < 4) {
  console.error('usage: node web-bench.mjs NATIVE_EXECUTABLE TABLEGEN DIST_DIR WORK_DIR [RECORDS...]');
  process.exit(2);
}
const [native, tablegen, dist, work] = args.slice(0, 4).map((p) => path.resolve(p));
const sizes = args.length > 4 ? args.slice(4).map(Number) : [100000, 1000000];
// Rounds of the three runs: QUORVEX_WEB_BENCH_RUNS, 5 unless set.
const repeats = Number(process.env.QUORVEX_WEB_BENCH_RUNS || 5);
const previousDist = process.env.QUORVEX_WEB_BENCH_PREVIOUS ? path.resolve(process.env.QUORVEX_WEB_BENCH_PREVIOUS) : null;

const median = (values) => {
  const v = values.slice().sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
};
const seconds = (ms) => (ms / 1000).toFixed(3);

// One native run; `threads` sets QUORVEX_THREADS (null: the tool's default,
// every core).
function nativeRun(dir, name, threads) {
  const env = { ...process.env };
  delete env.QUORVEX_THREADS;
  if (threads !== null) env.QUORVEX_THREADS = String(threads);
  const started = process.hrtime.bigint();
  const run = spawnSync(native, [name], { cwd: dir, env, maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error(`native run on ${name} failed: ${run.stderr}`);
  return ms;
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
fs.mkdirSync(path.join(work, 'unused-downloads'));
const launched = await launch('chromium', downloads);
// The previous page runs in a browser of its own, whose downloads (there
// are none) cannot be confused with this one's.
const launchedPrevious = previousDist ? await launch('chromium', path.join(work, 'unused-downloads')) : null;
const close = async () => {
  await launched.close();
  if (launchedPrevious) await launchedPrevious.close();
};
const rows = [];
let failures = 0;
try {
  const page = await ConverterPage.open(launched, pathToFileURL(path.join(dist, 'index.html')).href, downloads);
  const previous = previousDist
    ? await ConverterPage.open(launchedPrevious, pathToFileURL(path.join(previousDist, 'index.html')).href, path.join(work, 'unused-downloads'))
    : null;
  // The main() of the page's last run.
  const mainOf = (p) => p.page.evaluate(() => window.quorvexLastRun.milliseconds);
  for (const records of sizes) {
    const tables = path.join(work, `sparse-${records}`);
    const made = spawnSync(tablegen, ['--kind', 'sparse', '--records', String(records), '--seed', '7', '--out', tables]);
    if (made.status !== 0) throw new Error(`tablegen failed: ${made.stderr}`);
    const directions = [
      { label: 'binary-to-text', input: 'AnimData.qz', source: 'AnimData.qz', output: 'AnimData.txt', expected: 'expected.txt' },
      { label: 'text-to-binary', input: 'AnimData.txt', source: 'expected.txt', output: 'AnimData.qz', expected: 'expected.qz' },
    ];
    for (const d of directions) {
      const dir = path.join(work, `${d.label}-${records}`);
      fs.mkdirSync(dir);
      const input = path.join(dir, d.input);
      fs.copyFileSync(path.join(tables, d.source), input);
      // The native executable writes beside its input, as the page's run does.
      const nativeDir = path.join(dir, 'native');
      fs.mkdirSync(nativeDir);
      fs.copyFileSync(input, path.join(nativeDir, d.input));
      const mains = [];
      const totals = [];
      const natives = [];
      const nativesAll = [];
      const previousMains = [];
      // Each round runs the page (and the previous page), then the native executable single-threaded
      // as the page is (its module has no threads) and on every core as the
      // tool runs by default, so that a slow spell of the machine falls on
      // both sides alike.
      for (let i = 0; i < repeats; ++i) {
        totals.push(await page.convert(input));
        const run = await page.lastRun();
        if (run.exitCode !== 0 || run.failure !== null) throw new Error(`page run failed: ${JSON.stringify(run)}`);
        const times = await page.page.evaluate(() => {
          const r = window.quorvexLastRun;
          return { main: r.milliseconds, read: r.read, answered: r.answered, total: r.total, steps: r.steps };
        });
        mains.push(times.main);
        const ms = (x) => Math.round(x);
        console.error(`  ${d.label} ${records} run ${i + 1}: file read ${ms(times.read)} ms, module ${ms(times.steps.module)} ms, ` +
          `main ${ms(times.steps.main)} ms, index ${ms(times.steps.index)} ms, answer in at ${ms(times.answered)} ms, ` +
          `shown at ${ms(times.total)} ms`);
        natives.push(nativeRun(nativeDir, d.input, 1));
        nativesAll.push(nativeRun(nativeDir, d.input, null));
        if (previous) {
          await previous.convert(input);
          previousMains.push(await mainOf(previous));
        }
      }
      const expected = fs.readFileSync(path.join(tables, d.expected));
      const downloaded = fs.readFileSync(await page.download(d.output));
      const same = downloaded.equals(expected);
      if (!same) ++failures;
      // The grid of the same table, top, middle and bottom, against the
      // generator's text: past about 750,000 records its scroll bar stands
      // for the rows in proportion.
      const text = fs.readFileSync(path.join(tables, 'expected.txt')).toString('latin1').split('\r\n').slice(1, -1);
      // The grid lists them in name order, its records as the text's lines.
      const gridProblems = await page.checkGrid(text);
      if (gridProblems.length) {
        ++failures;
        console.error(`  grid: ${gridProblems.join('; ')}`);
      }
      fs.rmSync(path.join(downloads, d.output), { force: true });
      const nativeSame = fs.readFileSync(path.join(nativeDir, d.output)).equals(expected);
      if (!nativeSame) ++failures;
      const row = {
        direction: d.label,
        records,
        inputMiB: (fs.statSync(input).size / 1048576).toFixed(1),
        main: median(mains),
        page: median(totals),
        native: median(natives),
        nativeAll: median(nativesAll),
        previous: previous ? median(previousMains) : null,
        same: same && nativeSame,
      };
      rows.push(row);
      console.error(`${d.label} ${records}: main ${seconds(row.main)} s, page ${seconds(row.page)} s, ` +
        `native ${seconds(row.native)} s (every core ${seconds(row.nativeAll)} s), outputs ${row.same ? 'exact' : 'DIFFER'}`);
      fs.rmSync(dir, { recursive: true, force: true });
    }
    fs.rmSync(tables, { recursive: true, force: true });
  }
} finally {
  await close();
}

const previousColumns = previousDist !== null;
console.log('| table | direction | records | input (MiB) | page: main() (s) | page: file to grid (s) | native, 1 thread (s) | ' +
  'native, every core (s) | main() / native 1 thread | ' +
  (previousColumns ? 'previous page: main() (s) | main() / previous | ' : '') + 'outputs |');
console.log('|---|---|---:|---:|---:|---:|---:|---:|---:|' + (previousColumns ? '---:|---:|' : '') + '---|');
for (const r of rows) {
  console.log(`| sparse | ${r.direction} | ${r.records} | ${r.inputMiB} | ${seconds(r.main)} | ${seconds(r.page)} | ` +
    `${seconds(r.native)} | ${seconds(r.nativeAll)} | ${(r.main / r.native).toFixed(2)} | ` +
    (previousColumns ? `${seconds(r.previous)} | ${(r.main / r.previous).toFixed(2)} | ` : '') +
    `${r.same ? 'byte for byte' : 'DIFFER'} |`);
}
console.log(`\nMedians of ${repeats} rounds, each a run of the page, two of the native executable` +
  (previousColumns ? ' and one of the previous page' : '') + '; wall times.');
process.exit(failures === 0 ? 0 : 1);
