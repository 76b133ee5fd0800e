// Driving the converter page in Debian's Chromium, headless, for the browser
// test and the benchmark: start the browser, open the page from disk or from
// a small local web server, hand it a file as a user would, wait for the
// conversion, read what the page kept of it, and download files through the
// page's own links.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.QUORVEX_CHROMIUM || '/usr/bin/chromium';

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-web-profile-'));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    userDataDir: profile,
    protocolTimeout: 600000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Pages from file:// may read other files there; this one needs none,
      // and must work without.
      '--disable-features=Translate,OptimizationHints,MediaRouter',
    ],
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Serves the files of `root` on 127.0.0.1 at a free port, as any static host
// would. Resolves to { url, server, close }.
export function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, server, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

// One open page. Every request it makes and every error it reports is kept,
// so that a test can tell that nothing left the page and nothing failed.
export class ConverterPage {
  static async open(browser, url, downloads) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const self = new ConverterPage(page, downloads);
    page.on('request', (request) => self.requests.push(request.url()));
    page.on('pageerror', (error) => self.errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') self.errors.push(message.text());
    });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
      eventsEnabled: true,
    });
    self.session = session;
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 30000 });
    return self;
  }

  constructor(page, downloads) {
    this.page = page;
    this.downloads = downloads;
    this.requests = [];
    this.errors = [];
  }

  // Chooses `file` in the page's file input and waits until the page has
  // shown the conversion's outcome. Returns the page's own time for the run
  // (from the worker's start to the page's answer) in milliseconds.
  async convert(file, timeout = 600000) {
    await this.page.evaluate(() => {
      window.quorvexLastRun = undefined;
    });
    const input = await this.page.$('#file');
    await input.uploadFile(file);
    await this.page.waitForFunction(
      () => window.quorvexLastRun !== undefined && ['done', 'failed'].includes(document.body.dataset.state),
      { timeout, polling: 50 });
    return this.page.evaluate(() => window.quorvexLastRun.total);
  }

  // What the page kept of the last run, small parts only: standard output
  // and error, exit code, failure, the files left (names and sizes).
  async lastRun() {
    return this.page.evaluate(() => {
      const r = window.quorvexLastRun;
      const latin1 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        return s;
      };
      return {
        stdout: r.stdout ? latin1(r.stdout) : null,
        stderr: r.stderr ? latin1(r.stderr) : null,
        exitCode: r.exitCode,
        failure: r.failure === undefined ? null : r.failure,
        files: (r.files || []).map((f) => ({ name: f.name, size: f.bytes.length })),
        records: r.table ? r.table.offsets.length : null,
      };
    });
  }

  // The bytes of a small file the page kept, as a Buffer.
  async keptFile(name) {
    const text = await this.page.evaluate((wanted) => {
      const f = window.quorvexLastRun.files.find((x) => x.name === wanted);
      let s = '';
      for (let i = 0; i < f.bytes.length; i += 8192) s += String.fromCharCode.apply(null, f.bytes.subarray(i, i + 8192));
      return s;
    }, name);
    return Buffer.from(text, 'latin1');
  }

  // Scrolls the grid to `fraction` of its height (0 the top, 1 the bottom)
  // and gives the rows it then draws: { position, text }, position being the
  // record's place in name order.
  async gridRowsAt(fraction) {
    return this.page.evaluate(async (f) => {
      const box = document.getElementById('grid');
      box.scrollTop = Math.round(f * (box.scrollHeight - box.clientHeight));
      box.dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return [...document.querySelectorAll('#grid-rows .grid-line')]
        .filter((row) => !row.hidden)
        .map((row) => ({ position: Number(row.dataset.position), text: row.textContent }));
    }, fraction);
  }

  // Checks the grid against the native text table's records (`lines`, in
  // name order, without the header) at its top, middle and bottom: each row
  // drawn must show its number and exactly the fields of its record, and
  // the first and the last record must be reached. Gives a list of
  // problems, empty if none.
  async checkGrid(lines) {
    const problems = [];
    for (const fraction of [0, 0.5, 1]) {
      const rows = await this.gridRowsAt(fraction);
      if (rows.length === 0) problems.push(`no row drawn at ${fraction}`);
      for (const row of rows) {
        const shown = row.text.trim().split(/ +/).join('\t');
        const expected = `${row.position + 1}\t${lines[row.position]}`;
        if (shown !== expected) {
          problems.push(`at ${fraction}, row ${row.position + 1}: ${JSON.stringify(shown.slice(0, 60))}, ` +
            `record ${JSON.stringify(expected.slice(0, 60))}`);
          break;
        }
      }
      if (fraction === 0 && rows.length && rows[0].position !== 0) problems.push('the top does not show the first record');
      if (fraction === 1 && !rows.some((r) => r.position === lines.length - 1)) problems.push('the bottom does not show the last record');
    }
    return problems;
  }

  // Clicks the page's download link for `name` and waits for the browser to
  // finish saving it. Returns the saved file's path.
  async download(name, timeout = 600000) {
    const saved = path.join(this.downloads, name);
    fs.rmSync(saved, { force: true });
    const done = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`download of ${name} did not finish`)), timeout);
      const listener = (event) => {
        if (event.state !== 'completed' && event.state !== 'canceled') return;
        clearTimeout(timer);
        this.session.off('Browser.downloadProgress', listener);
        if (event.state === 'canceled') reject(new Error(`download of ${name} was canceled`));
        else resolve();
      };
      this.session.on('Browser.downloadProgress', listener);
    });
    await this.page.click(`#downloads a[data-file="${name}"]`);
    await done;
    return saved;
  }
}
