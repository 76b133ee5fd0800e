// Driving the converter page in Debian's Chromium and Firefox ESR, headless,
// for the browser test and the benchmark: start a browser, open the page from
// disk or from a small local web server, hand it files as a user would, wait
// for the outcome, read what the page shows and kept of it, and download
// files through the page's own links.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.QUORVEX_CHROMIUM || '/usr/bin/chromium';
export const firefoxPath = process.env.QUORVEX_FIREFOX || '/usr/bin/firefox-esr';

// Starts `which` ('chromium' or 'firefox'), headless, with an empty profile.
// Chromium is driven over its DevTools protocol, Firefox ESR over WebDriver
// BiDi; Firefox saves every download into `downloads` without asking.
export async function launch(which = 'chromium', downloads = null) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-web-profile-'));
  const common = { headless: true, userDataDir: profile, protocolTimeout: 600000 };
  const browser = which === 'firefox' ?
    await puppeteer.launch({
      ...common,
      browser: 'firefox',
      executablePath: firefoxPath,
      extraPrefsFirefox: {
        'browser.download.folderList': 2,
        'browser.download.dir': downloads || os.tmpdir(),
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.download.panel.shown': true,
        // No request of the browser's own: updates, telemetry, safe browsing.
        'app.update.enabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
      },
    }) :
    await puppeteer.launch({
      ...common,
      executablePath: chromiumPath,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-features=Translate,OptimizationHints,MediaRouter',
      ],
    });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close, which };
}

// Serves the files of `root` on 127.0.0.1 at a free port, as any static host
// would. Resolves to { url, server, close }.
export function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (name === 'probe.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(probePage);
      return;
    }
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

// Serves the probe page of the test at /probe.html: a page of the same
// origin as the converter without its policy, from which the test fetches
// the converter's download links as a browser's "Save link as" would.
export const probePage = '<!doctype html><title>probe</title><link rel="icon" href="data:,">';

// One open page. Every request it makes and every error it reports is kept,
// so that a test can tell that nothing left the page and nothing failed.
export class ConverterPage {
  static async open(launched, url, downloads, viewport = { width: 1280, height: 900 }) {
    const { browser, which } = launched;
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const self = new ConverterPage(page, downloads, which);
    page.on('request', (request) => self.requests.push(request.url()));
    page.on('pageerror', (error) => self.errors.push(String(error)));
    page.on('console', (message) => {
      if (['error', 'warn', 'warning'].includes(message.type())) self.errors.push(message.text());
    });
    if (which === 'chromium') {
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior', {
        behavior: 'allow',
        downloadPath: downloads,
        eventsEnabled: true,
      });
      self.session = session;
    }
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 60000, polling: 50 });
    return self;
  }

  constructor(page, downloads, which) {
    this.page = page;
    this.downloads = downloads;
    this.which = which;
    this.requests = [];
    this.errors = [];
  }

  // Errors the page reported, its policy's refusals included.
  async problems() {
    const violations = await this.page.evaluate(() => window.quorvexViolations || []);
    return [...this.errors, ...violations.map((v) => 'policy refused: ' + v)];
  }

  async waitForOutcome(timeout = 600000) {
    await this.page.waitForFunction(
      () => ['done', 'failed', 'offer'].includes(document.body.dataset.state) &&
        (document.body.dataset.state === 'offer' || window.quorvexLastRun !== undefined),
      { timeout, polling: 50 });
    return this.page.evaluate(() => document.body.dataset.state);
  }

  // Chooses `files` (one path or several) in the page's file input and waits
  // until the page has shown the conversion's outcome (or offers to convert
  // under the tool's name). Returns the page's own time for the run (from
  // choosing the file to the grid drawn) in milliseconds.
  async convert(files, timeout = 600000) {
    await this.page.evaluate(() => {
      window.quorvexLastRun = undefined;
      document.body.dataset.state = 'choosing';
    });
    const input = await this.page.$('#file');
    await input.uploadFile(...[].concat(files));
    const outcome = await this.waitForOutcome(timeout);
    if (outcome === 'offer') return null;
    return this.page.evaluate(() => window.quorvexLastRun.total);
  }

  // Accepts the page's offer to convert a file under the tool's name.
  async acceptOffer(timeout = 600000) {
    await this.page.click('#offer-yes');
    await this.waitForOutcome(timeout);
  }

  // What the page kept of the last run, small parts only: what the tool
  // printed, exit code, failure, the files left (names and sizes).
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
        printed: r.printed ? latin1(r.printed) : null,
        exitCode: r.exitCode,
        failure: r.failure === undefined ? null : r.failure,
        files: (r.files || []).map((f) => ({ name: f.name, size: f.bytes.length })),
        records: r.table ? r.table.count : null,
        events: (r.events || []).map((e) => e.kind),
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

  // What the page shows: the verdict's title and text, the console, the
  // download links (name and address), the note and the offer.
  async shown() {
    return this.page.evaluate(() => {
      const visible = (id) => {
        const e = document.getElementById(id);
        return e && !e.closest('[hidden]') ? e.textContent : null;
      };
      return {
        verdictTitle: visible('verdict-title'),
        verdict: visible('verdict-body'),
        verdictClass: document.getElementById('verdict').className,
        console: visible('console'),
        exitCode: visible('exit-code'),
        note: visible('note'),
        offer: visible('offer-why'),
        links: [...document.querySelectorAll('#downloads a')].map((a) => ({ file: a.dataset.file, href: a.href })),
        lineLinks: [...document.querySelectorAll('#verdict .line-link')].map((a) => a.textContent),
      };
    });
  }

  // The rows the grid draws: { record, line, cells }.
  async gridRows() {
    return this.page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return [...document.querySelectorAll('#grid-rows .grid-line')]
        .filter((row) => !row.hidden)
        .map((row) => ({
          record: Number(row.dataset.record),
          position: Number(row.getAttribute('aria-rowindex')) - 2,
          line: Number(row.dataset.line),
          cells: [...row.children].map((c) => c.textContent),
          classes: row.className,
        }));
    });
  }

  // Scrolls the grid to `fraction` of its height (0 the top, 1 the bottom)
  // and gives the rows it then draws.
  async gridRowsAt(fraction) {
    await this.page.evaluate((f) => {
      const box = document.getElementById('grid');
      box.scrollTop = Math.round(f * (box.scrollHeight - box.clientHeight));
      box.dispatchEvent(new Event('scroll'));
    }, fraction);
    return this.gridRows();
  }

  // Checks the grid, in name order, against the native text table's records
  // (`lines`, in name order, without the header) at its top, middle and
  // bottom: each row drawn must show exactly the fields of its record (the
  // name as `showName` gives it) and, for a binary table, its line in that
  // text. Gives a list of problems, empty if none.
  async checkGrid(lines, showName = (name) => name) {
    const problems = [];
    const fromText = await this.page.evaluate(() => {
      const order = document.getElementById('order');
      if (order.value !== 'name') {
        order.value = 'name';
        order.dispatchEvent(new Event('change'));
      }
      return window.quorvexLastRun.table.fromText;
    });
    const seen = new Set();
    for (const fraction of [0, 0.5, 1]) {
      const rows = await this.gridRowsAt(fraction);
      if (rows.length === 0) problems.push(`no row drawn at ${fraction}`);
      for (const row of rows) {
        seen.add(row.position);
        const fields = (lines[row.position] || '').split('\t');
        const line = fromText ? row.cells[0] : String(row.position + 2);
        const expected = [line, showName(fields[0]), ...fields.slice(1)].join('\t');
        const got = [row.cells[0].replace(/,/g, ''), ...row.cells.slice(1)].join('\t');
        if (got !== expected.replace(/,/g, '')) {
          problems.push(`at ${fraction}, record ${row.position + 1}: ${JSON.stringify(got.slice(0, 80))}, ` +
            `expected ${JSON.stringify(expected.slice(0, 80))}`);
          break;
        }
      }
      if (fraction === 0 && rows.length && rows[0].position !== 0) problems.push('the top does not show the first record');
      if (fraction === 1 && !seen.has(lines.length - 1)) problems.push('the bottom does not show the last record');
    }
    return problems;
  }

  // Clicks the page's download link for `name` and waits for the browser to
  // finish saving it. Returns the saved file's path.
  async download(name, timeout = 600000) {
    const saved = path.join(this.downloads, name);
    fs.rmSync(saved, { force: true });
    const expectedSize = await this.page.evaluate((wanted) =>
      window.quorvexLastRun.files.find((f) => f.name === wanted).bytes.length, name);
    if (this.which !== 'chromium') {
      // Firefox saves into the download folder: done when the file has its
      // size and no partial file is left beside it.
      await this.page.click(`#downloads a[data-file="${name}"]`);
      const until = Date.now() + timeout;
      for (;;) {
        const partial = fs.readdirSync(this.downloads).some((f) => f.endsWith('.part'));
        if (!partial && fs.existsSync(saved) && fs.statSync(saved).size === expectedSize) break;
        if (Date.now() > until) throw new Error(`download of ${name} did not finish`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return saved;
    }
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

  // Runs axe-core in the page (without its preloading, which would fetch the
  // page's style sheets, a connection the page's policy refuses); gives its
  // violations as short texts.
  async axe(source) {
    await this.page.evaluate(source);
    return this.page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'], preload: false });
      return result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
    });
  }
}
