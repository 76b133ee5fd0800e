// The conversion worker. The page starts one for each conversion and ends it
// once it has answered, so every run has a fresh module instance, a fresh
// in-memory file system and all of its memory back afterwards.
//
// It is built after the module's own script (createQuorvex) into one source,
// and receives { argument, data, size, wasm }: the tool's argument, which is
// also the name the file is put under, the file's bytes (or, for a file
// the page does not read, none and its size alone), and the module, which
// the page compiled once. It runs the tool as the command line does in an
// empty working folder holding only that file, and answers with everything
// the tool left: what it printed, byte for byte (standard output, standard
// error, and both in the order printed), its exit code, the files it wrote
// and the events of the conversion; then, when a table was read, its records
// for the grid, as the module's engine gives them.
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

const fold = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

// A file's bytes without a copy, always as unsigned bytes: the in-memory
// file system keeps a file in a typed array that may be longer than the
// file, and the first write into a new file leaves it a view of the
// module's signed heap.
function fileBytes(FS, path) {
  const node = FS.lookupPath(path).node;
  const contents = node.contents;
  if (!contents) return new Uint8Array(0);
  return new Uint8Array(contents.buffer, contents.byteOffset, node.usedBytes);
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  if (a.buffer === b.buffer && a.byteOffset === b.byteOffset) return true;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The in-memory file system grows a file by an eighth at a time past 1 MiB,
// copying it each time: writing a 300 MB table would copy it some fifty
// times over. The tool writes its output a megabyte at a time, and the
// first write of a new file is kept as a copy of exactly that write; so a
// file that grows past its first megabyte is the run's output, and goes
// straight to `expected` bytes (what the output is likely to need). Past
// that it grows by doubling, by 256 MiB at most.
function growFiles(FS, expected) {
  const memfs = FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const output = wanted > 1 << 20 && capacity < expected ? expected : 0;
    const larger = new Uint8Array(Math.max(wanted, output, capacity + Math.min(capacity, 256 << 20), 256));
    if (node.usedBytes > 0) larger.set(node.contents.subarray(0, node.usedBytes));
    node.contents = larger;
  };
}

// The events the engine kept, each { kind, ...values }: the names are the
// observer's own, the values those it was told (texts as bytes).
const eventFields = {
  1: ['memory_refused', 'what', 'bytes', 'bucket', 'index', 'name:'],
  2: ['converted', 'records'],
  3: ['lines_and_records_differ', 'lines', 'records'],
  4: ['too_many_records', 'records'],
  5: ['header_line_missing'],
  6: ['line_not_one_record', 'line'],
  7: ['more_lines_not_one_record', 'count'],
  8: ['value_not_stored_as_written', 'line', 'column', 'written:', 'cut', 'stored', 'storedName:'],
  9: ['more_values_not_stored_as_written', 'count'],
  10: ['duplicate_name', 'name:'],
  11: ['duplicate_name_line', 'name:', 'line'],
};

function readEvents(module) {
  const at = module._quorvex_web_events() >> 2;
  const heap32 = module.HEAP32;
  const words = new Float64Array(module.HEAPU8.buffer, heap32[at], heap32[at + 1]);
  const bytes = module.HEAPU8.subarray(heap32[at + 2], heap32[at + 2] + heap32[at + 3]);
  const events = [];
  for (let i = 0; i + 1 < words.length; i += 2 + words[i + 1]) {
    const fields = eventFields[words[i]];
    if (!fields) continue;
    const event = { kind: fields[0] };
    let w = i + 2;
    for (const field of fields.slice(1)) {
      if (field.endsWith(':')) {
        // A text: offset and length; a negative length is no text.
        const offset = words[w++];
        const length = words[w++];
        event[field.slice(0, -1)] = length < 0 ? null : bytes.slice(offset, offset + length);
      } else {
        event[field] = words[w++];
      }
    }
    events.push(event);
  }
  return events;
}

// The records of a table from the engine, as columns copied out of the
// module's memory. The table's bytes go into the module (which frees them).
function tableView(module, bytes, text) {
  const data = module._malloc(Math.max(1, bytes.length));
  if (!data) return null;
  module.HEAPU8.set(bytes, data);
  const view = module._quorvex_web_view(data, bytes.length, text ? 1 : 0);
  if (!view) return null;
  try {
    // Views of the memory are taken after the call: it may have grown.
    const h = module.HEAP32;
    const at = view >> 2;
    const count = h[at];
    const nameSize = h[at + 10];
    const frameCount = h[at + 11];
    const u8 = (pointer, n) => module.HEAPU8.slice(pointer, pointer + n);
    const i32 = (pointer, n) => new Int32Array(module.HEAPU8.buffer, pointer, n).slice();
    return {
      count,
      fromText: h[at + 1] === 1,
      nameSize,
      frameCount,
      names: u8(h[at + 2], count * nameSize),
      nameLengths: u8(h[at + 3], count),
      framesPerDirection: i32(h[at + 4], count),
      animationSpeed: i32(h[at + 5], count),
      frameData: u8(h[at + 6], count * frameCount),
      lines: i32(h[at + 7], count),
      nameOrder: i32(h[at + 8], count),
      marks: u8(h[at + 9], count),
    };
  } finally {
    module._quorvex_web_view_free(view);
  }
}

function columnNames(module) {
  const names = [];
  for (let column = 0; ; ++column) {
    const pointer = module._quorvex_web_column_name(column);
    if (!pointer) break;
    let end = pointer;
    while (module.HEAPU8[end] !== 0) ++end;
    names.push(String.fromCharCode(...module.HEAPU8.subarray(pointer, end)));
  }
  return names;
}

async function convert({ argument, data, size, wasm }) {
  const steps = {};
  let mark = performance.now();
  const step = (label) => {
    const now = performance.now();
    steps[label] = now - mark;
    mark = now;
  };
  const stdout = new ByteList();
  const stderr = new ByteList();
  const printed = new ByteList();
  const module = await createQuorvex({
    // Standard input is never read; standard output and error are devices
    // that hand over each byte as it is written.
    stdin: () => null,
    stdout: (byte) => {
      stdout.push(byte);
      printed.push(byte);
    },
    stderr: (byte) => {
      stderr.push(byte);
      printed.push(byte);
    },
    // Only the runtime's own complaints would come here.
    print: () => {},
    printErr: () => {},
    // The page compiled the module once; each run only instantiates it.
    instantiateWasm: (imports, done) => {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
      return {};
    },
  });
  const FS = module.FS;
  // A text table takes some two bytes for each byte of its binary table,
  // a binary table some half of its text.
  const binaryInput = fold(argument).endsWith('.qz');
  growFiles(FS, data ? Math.min(2 ** 30, Math.ceil(data.byteLength * (binaryInput ? 2 : 0.6))) : 0);
  FS.mkdir(workFolder);
  FS.chdir(workFolder);
  let input;
  if (data) {
    input = new Uint8Array(data);
    FS.writeFile(argument, input, { canOwn: true });
  } else {
    // A file the page does not read: its size alone, which is all the tool
    // looks at before it turns down a file of that size.
    FS.writeFile(argument, new Uint8Array(0));
    FS.lookupPath(argument).node.usedBytes = size;
    input = null;
  }
  step('module');

  const encoded = new TextEncoder().encode(argument);
  const argumentPointer = module._malloc(encoded.length + 1);
  module.HEAPU8.set(encoded, argumentPointer);
  module.HEAPU8[argumentPointer + encoded.length] = 0;
  let exitCode = null;
  let failure = null;
  const started = performance.now();
  try {
    exitCode = module._quorvex_web_run(argumentPointer);
  } catch (error) {
    failure = String((error && error.message) || error);
  }
  const milliseconds = performance.now() - started;
  step('main');
  const events = failure === null ? readEvents(module) : [];

  // Every file the run wrote, in name order: all but the input, and the
  // input too if the tool wrote over it (a fatal error reported into a
  // file named error.txt does).
  const files = [];
  for (const entry of FS.readdir(workFolder).sort()) {
    if (entry === '.' || entry === '..') continue;
    const path = workFolder + '/' + entry;
    if (!FS.isFile(FS.stat(path).mode)) continue;
    if (entry === argument && !input) continue;
    let bytes = fileBytes(FS, path);
    // A file kept in the module's own memory is copied out: that memory
    // cannot move to the page.
    if (bytes.buffer === module.HEAPU8.buffer) bytes = bytes.slice();
    if (entry === argument && sameBytes(bytes, input)) continue;
    files.push({ name: entry, bytes });
  }

  // The grid shows the table that was read: a binary table once converted,
  // a text table whenever it was read (the lines that its warnings name
  // are in it).
  let table = null;
  if (failure === null && exitCode === 0 && input && input.length > 0) {
    const fromText = fold(argument) === 'animdata.txt';
    const read = events.some((e) => e.kind !== 'memory_refused');
    if (fold(argument) === 'animdata.qz' || fold(argument) === 'animdata.txt') {
      if (read) table = tableView(module, fileBytes(FS, workFolder + '/' + argument), fromText);
    }
    if (table) {
      table.columns = columnNames(module);
      // The line events of the engine's own reading, for the warnings.
      table.duplicateLines = readEvents(module).filter((e) => e.kind === 'duplicate_name_line');
    }
  }
  step('index');
  return {
    stdout: stdout.take(),
    stderr: stderr.take(),
    printed: printed.take(),
    exitCode,
    failure,
    milliseconds,
    files,
    events,
    table,
    steps,
  };
}

self.onmessage = async (event) => {
  let answer;
  try {
    answer = await convert(event.data);
  } catch (error) {
    answer = { failure: String((error && error.message) || error) };
  }
  // The large buffers move to the page rather than being copied; a buffer
  // shared by two answers moves once.
  const moving = new Set();
  for (const f of answer.files || []) moving.add(f.bytes.buffer);
  if (answer.table) {
    for (const value of Object.values(answer.table)) {
      if (ArrayBuffer.isView(value)) moving.add(value.buffer);
    }
  }
  self.postMessage(answer, [...moving]);
};

// A request the page's policy refuses, in the worker, is told to the page.
self.addEventListener('securitypolicyviolation', (event) => {
  self.postMessage({ violation: `${event.violatedDirective} ${event.blockedURI}` });
});
