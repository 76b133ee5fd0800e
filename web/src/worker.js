// The conversion worker. The page starts one for each conversion and ends it
// once it has answered, so every run has a fresh module, a fresh in-memory
// file system and all of its memory back afterwards.
//
// It is built after the module's own script (createQuorvex) into one source,
// and receives { name, data }: the chosen file's name, which is also the
// tool's argument, and its bytes. It runs the tool's real main() in an empty
// working folder holding only that file, and answers with everything the tool
// left: its standard output and error byte for byte, its exit code and the
// files it wrote; then, when a binary table was read or written, that table's
// records in name order for the grid.
'use strict';

const workFolder = '/work';

// Bytes written one at a time by the module's output devices, kept exactly:
// no line is joined, split or re-encoded.
class ByteList {
  constructor() {
    this.bytes = new Uint8Array(4096);
    this.length = 0;
  }
  push(byte) {
    if (this.length === this.bytes.length) {
      const larger = new Uint8Array(this.bytes.length * 2);
      larger.set(this.bytes);
      this.bytes = larger;
    }
    this.bytes[this.length++] = byte;
  }
  take() {
    return this.bytes.slice(0, this.length);
  }
}

function foldedEqual(a, b) {
  return a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// A file's bytes without a copy: the in-memory file system keeps them in a
// typed array that may be longer than the file.
function fileBytes(FS, path) {
  const node = FS.lookupPath(path).node;
  return node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  if (a.buffer === b.buffer && a.byteOffset === b.byteOffset) return true;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The records of a binary table in name order, from the library itself.
function tableOrder(module, table) {
  const capacity = Math.floor(table.length / 160) + 1;
  const data = module._malloc(Math.max(1, table.length));
  const offsets = module._malloc(capacity * 4);
  const duplicated = module._malloc(capacity);
  try {
    if (!data || !offsets || !duplicated) return null;
    module.HEAPU8.set(table, data);
    const count = module._quorvex_web_order(data, table.length, offsets, duplicated);
    if (count < 0) return null;
    // Views are taken after the call: memory may have grown during it.
    return {
      offsets: new Int32Array(module.HEAPU8.buffer, offsets, count).slice(),
      duplicated: module.HEAPU8.slice(duplicated, duplicated + count),
    };
  } finally {
    module._free(duplicated);
    module._free(offsets);
    module._free(data);
  }
}

// The in-memory file system grows a file by an eighth at a time past 1 MiB,
// copying it each time: writing a 300 MB table would copy it some fifty
// times over. Doubling (by 256 MiB at most) copies it a few times.
function growFilesByDoubling(FS) {
  const memfs = FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const larger = new Uint8Array(Math.max(wanted, capacity + Math.min(capacity, 256 << 20), 256));
    if (node.usedBytes > 0) larger.set(node.contents.subarray(0, node.usedBytes));
    node.contents = larger;
  };
}

async function convert(name, data) {
  const steps = {};
  let mark = performance.now();
  const step = (label) => {
    const now = performance.now();
    steps[label] = now - mark;
    mark = now;
  };
  const stdout = new ByteList();
  const stderr = new ByteList();
  const module = await createQuorvex({
    // Standard input is never read; standard output and error are devices
    // that hand over each byte as it is written.
    stdin: () => null,
    stdout: (byte) => stdout.push(byte),
    stderr: (byte) => stderr.push(byte),
    // Only the runtime's own complaints would come here.
    print: () => {},
    printErr: () => {},
  });
  const FS = module.FS;
  growFilesByDoubling(FS);
  FS.mkdir(workFolder);
  FS.chdir(workFolder);
  const input = new Uint8Array(data);
  FS.writeFile(name, input, { canOwn: true });
  step('module');

  let exitCode = null;
  let failure = null;
  const started = performance.now();
  try {
    exitCode = module.callMain([name]);
  } catch (error) {
    failure = String((error && error.message) || error);
  }
  const milliseconds = performance.now() - started;
  step('main');

  // Every file the run wrote, in name order: all but the input, and the
  // input too if the tool wrote over it (a fatal error reported into a
  // file named error.txt does).
  const files = [];
  for (const entry of FS.readdir(workFolder).sort()) {
    if (entry === '.' || entry === '..') continue;
    const path = workFolder + '/' + entry;
    if (!FS.isFile(FS.stat(path).mode)) continue;
    const bytes = fileBytes(FS, path);
    if (entry === name && sameBytes(bytes, input)) continue;
    files.push({ name: entry, bytes });
  }

  // The grid shows the binary side of a finished conversion: the table read
  // (binary to text) or the table written (text to binary).
  let table = null;
  if (failure === null && exitCode === 0) {
    const binaryToText = foldedEqual(name, 'animdata.qz');
    const written = files.find((f) => foldedEqual(f.name, binaryToText ? 'AnimData.txt' : 'AnimData.qz'));
    if (written) {
      const bytes = binaryToText ? fileBytes(FS, workFolder + '/' + name) : written.bytes;
      const order = tableOrder(module, bytes);
      if (order) table = { bytes, offsets: order.offsets, duplicated: order.duplicated };
    }
  }
  step('index');
  return { stdout: stdout.take(), stderr: stderr.take(), exitCode, failure, milliseconds, files, table, steps };
}

self.onmessage = async (event) => {
  const { name, data } = event.data;
  let answer;
  try {
    answer = await convert(name, data);
  } catch (error) {
    answer = { failure: String((error && error.message) || error) };
  }
  // The large buffers move to the page rather than being copied; a buffer
  // shared by two answers moves once.
  const moving = new Set();
  for (const f of answer.files || []) moving.add(f.bytes.buffer);
  if (answer.table) {
    moving.add(answer.table.bytes.buffer);
    moving.add(answer.table.offsets.buffer);
    moving.add(answer.table.duplicated.buffer);
  }
  self.postMessage(answer, [...moving]);
};
