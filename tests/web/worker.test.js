// The page's worker (worker.js and both builds of the module) in a Node worker
// thread dressed as a browser's worker: the messages the page sends, and what
// comes back, byte for byte.
//
//     POLYFIT_PAGE=build-web/page node --test tests/web/worker.test.js
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const {Worker} = require('node:worker_threads');

const PAGE = path.resolve(process.env.POLYFIT_PAGE || path.join(__dirname, '../../build-web/page'));
const FIXTURES = path.join(__dirname, '..', 'fixtures');
const PAUSE = 'Press any key to continue . . . ';

// What a browser gives a classic worker, as far as worker.js and the module's
// loader use it; files are fetched from the page's folder.
const BOOTSTRAP = `
const {parentPort, workerData} = require('node:worker_threads');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
globalThis.self = globalThis;
globalThis.location = {href: 'http://127.0.0.1/worker.js'};
globalThis.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
globalThis.importScripts = (name) =>
    vm.runInThisContext(fs.readFileSync(path.join(workerData, name), 'utf8'), {filename: name});
globalThis.fetch = async (url) => {
  const file = path.join(workerData, path.basename(url));
  if (!fs.existsSync(file)) return new Response('', {status: 404});
  return new Response(fs.readFileSync(file));
};
const listeners = {error: [], unhandledrejection: []};
globalThis.addEventListener = (type, listener) => listeners[type].push(listener);
process.on('uncaughtException', (error) =>
    listeners.error.forEach((listener) => listener({message: String(error)})));
process.on('unhandledRejection', (reason) =>
    listeners.unhandledrejection.forEach((listener) => listener({reason})));
// A file the page hands over, here its bytes (a Uint8Array) and, to stand for a
// file that goes away while it is read, the offset from which reads fail.
class PageFile {
  constructor(bytes, failFrom = Infinity, offset = 0) {
    Object.assign(this, {bytes, failFrom, offset});
  }
  get size() { return this.bytes.length; }
  slice(start, end) {
    return new PageFile(this.bytes.subarray(start, end), this.failFrom, this.offset + start);
  }
  readable() {
    if (this.offset + this.size > this.failFrom) throw new Error('NotReadableError');
    return this.bytes.slice().buffer;
  }
  arrayBuffer() {
    return new Promise((resolve) => resolve(this.readable()));
  }
}
globalThis.FileReaderSync = class {
  readAsArrayBuffer(file) {
    return file.readable();
  }
};
parentPort.on('message', (data) => {
  if (data.file) data.file = new PageFile(data.file, data.failFrom);
  self.onmessage({data});
});
importScripts('worker.js');
`;

// One worker and everything it has said; waits for the next message of a type.
class Session {
  constructor(folder = PAGE) {
    this.worker = new Worker(BOOTSTRAP, {eval: true, workerData: folder});
    this.messages = [];
    this.screen = '';  // the output and the echo of what was typed, as a terminal shows them
    this.waiting = [];
    this.decoder = new TextDecoder();
    this.worker.on('message', (message) => {
      this.messages.push(message);
      if (message.type === 'output') {
        assert.ok(message.bytes instanceof Uint8Array);
        this.screen += this.decoder.decode(message.bytes, {stream: true});
      }
      this.waiting = this.waiting.filter((waiter) => !waiter(message));
    });
  }

  send(message, transfer) {
    this.worker.postMessage(message, transfer);
  }

  // Types a line once the screen ends with `prompt`, echoing it as a terminal does.
  async answer(prompt, line) {
    await this.until(() => this.screen.endsWith(prompt), 'the prompt ' + JSON.stringify(prompt));
    this.screen += line + '\n';
    this.send({type: 'input', text: line + '\n'});
  }

  until(condition, what) {
    if (condition()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const said = this.messages.filter((message) => message.type !== 'output');
        reject(new Error('no ' + what + '; messages besides the output: ' + JSON.stringify(said) +
                         '; screen:\n' + this.screen));
      }, 20000);
      this.waiting.push(() => {
        if (!condition()) return false;
        clearTimeout(timer);
        resolve();
        return true;
      });
    });
  }

  async next(type) {
    await this.until(() => this.messages.some((message) => message.type === type), type);
    return this.messages.find((message) => message.type === type);
  }

  end() {
    return this.worker.terminate();
  }
}

// The worked example as a Unix terminal shows it, answers typed after their questions.
const WORKED_EXAMPLE_SCREEN =
    fs.readFileSync(path.join(FIXTURES, 'worked_example.screen'), 'utf8');

const COUNT_PROMPT = 'Please enter the number of your data points: ';
const DEGREE_PROMPT =
    'What is the degree of the polynomial that you would like to fit to this data? ';

// The worked example's answers, each after its prompt.
async function typeWorkedExample(session) {
  await session.answer(COUNT_PROMPT, '3');
  for (const [k, x, f] of [[0, '0', '1'], [1, '1', '3'], [2, '2', '5']]) {
    await session.answer(`x[${k}]=`, x);
    await session.answer(`   f(x[${k}])=`, f);
  }
  await session.answer(DEGREE_PROMPT, '1');
}

test('a file run writes what the console program writes from a pipe, and no pause', async () => {
  // fixture, status, fit
  const cases = [
    ['worked_example', 0, {n: 3, m: 1, x: [0, 1, 2], f: [1, 3, 5], C: [Math.fround(1.00000048), 2]}],
    ['bad_value', 1, null],
    ['no_fit', 2, null],
    ['byte_order_mark', 0, undefined],
  ];
  for (const [fixture, status, fit] of cases) {
    const session = new Session();
    try {
      const file = new Uint8Array(fs.readFileSync(path.join(FIXTURES, fixture + '.in')));
      session.send({type: 'run', mode: 'file', file});
      const done = await session.next('done');
      assert.equal(session.screen, fs.readFileSync(path.join(FIXTURES, fixture + '.out'), 'latin1'),
                   fixture);
      assert.equal(done.status, status, fixture);
      assert.equal(session.messages.some((message) => message.type === 'pause'), false, fixture);
      if (fit === null) assert.equal(done.fit, null, fixture);
      if (fit) {
        assert.equal(done.fit.n, fit.n);
        assert.equal(done.fit.m, fit.m);
        for (const name of ['x', 'f', 'C']) {
          assert.ok(done.fit[name] instanceof Float32Array, name);
          assert.deepEqual(Array.from(done.fit[name]), fit[name], name);
        }
      }
    } finally {
      await session.end();
    }
  }
});

test('a file run sends its report\'s start and, with its end, its size and last bytes; again for saving, all of it', async () => {
  // fixture, bytes sent from the start, bytes kept of the rest
  const cases = [['worked_example', 100, 64], ['worked_example', 0, 10000], ['bad_value', 10, 5],
    ['no_fit', 100000, 64]];
  for (const [fixture, sentBytes, tailBytes] of cases) {
    const input = fs.readFileSync(path.join(FIXTURES, fixture + '.in'));
    const report = fs.readFileSync(path.join(FIXTURES, fixture + '.out'));
    const label = `${fixture} ${sentBytes} ${tailBytes}`;
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'file', file: input, sentBytes, tailBytes, saving: false});
      const done = await session.next('done');
      assert.equal(session.screen, report.subarray(0, sentBytes).toString('latin1'), label);
      assert.equal(done.report.size, report.length, label);
      const rest = report.subarray(Math.min(sentBytes, report.length));
      assert.deepEqual(Buffer.from(done.report.tail), rest.subarray(Math.max(0, rest.length - tailBytes)), label);
    } finally {
      await session.end();
    }
    const saving = new Session();
    try {
      saving.send({type: 'run', mode: 'file', file: input, sentBytes, tailBytes, saving: true});
      const {report: whole} = await saving.next('report');
      assert.ok(whole instanceof Blob, label);
      assert.deepEqual(Buffer.from(await whole.arrayBuffer()), report, label);
      const done = await saving.next('done');
      assert.deepEqual(saving.messages.map((message) => message.type).filter((type) => type === 'output'), []);
      assert.deepEqual(saving.messages.slice(-2).map((message) => message.type), ['report', 'done'], label);
      assert.equal(done.fit, null, label);
    } finally {
      await saving.end();
    }
  }
});

test('after the run\'s end comes the check of its fit, and only after a fit', async () => {
  // fixture, the check's verdict or null for no check
  const cases = [['worked_example', 'holds'], ['bad_value', null], ['no_fit', null]];
  for (const [fixture, verdict] of cases) {
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'file', file: fs.readFileSync(path.join(FIXTURES, fixture + '.in'))});
      await session.next('done');
      if (verdict !== null) {
        const {check} = await session.next('check');
        assert.equal(check.verdict, verdict, fixture);
        // The degree table, which takes longest, comes when it is asked for.
        assert.equal(check.statistics.degrees, null);
        assert.ok(check.statistics.chosen, fixture);
        session.send({type: 'degrees'});
        const {degrees} = await session.next('degrees');
        assert.ok(degrees.rows.length > 0 && Number.isInteger(degrees.suggested), fixture);
        assert.deepEqual(session.messages.slice(-3).map((message) => message.type), ['done', 'check', 'degrees']);
      } else {
        await new Promise((resolve) => setTimeout(resolve, 200));
        assert.equal(session.messages.at(-1).type, 'done', fixture);
      }
    } finally {
      await session.end();
    }
  }
});

test('a file that cannot be read ends the run as an unreadable pipe does', async () => {
  // file, the byte from which reads fail, the end of the screen: the first
  // piece of 32 MB is refused, or the second (9,000,000 points of 4 bytes)
  const small = fs.readFileSync(path.join(FIXTURES, 'worked_example.in'));
  const large = new TextEncoder().encode('9000000\n' + '1 2\n'.repeat(9000000) + '1\n');
  const cases = [
    [small, 0, 'Error: expected the number of data points (a whole number from 1 to 2147483647), ' +
     'but the input could not be read.\n'],
    [large, 32 << 20, 'Error: expected a number for x[8388606], but the input could not be read.\n'],
  ];
  for (const [file, failFrom, ending] of cases) {
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'file', file, failFrom});
      const done = await session.next('done');
      assert.equal(done.status, 1);
      assert.ok(session.screen.endsWith(ending), session.screen.slice(-200));
    } finally {
      await session.end();
    }
  }
});

test('at the terminal the worked example gives the terminal\'s screen, its fit, then the pause', async () => {
  const session = new Session();
  try {
    session.send({type: 'run', mode: 'terminal'});
    await typeWorkedExample(session);
    await session.next('pause');
    assert.equal(session.screen, WORKED_EXAMPLE_SCREEN + PAUSE);
    // The program waits for each of the 8 typed lines, nothing left to take,
    // and takes each whole; the fit and the numbers behind its report are
    // handed over before the pause.
    const types = session.messages.map((message) => message.type).filter((type) => type !== 'output');
    assert.deepEqual(types, [...Array(8).fill(['waiting', 'taken']).flat(), 'fit', 'explanation', 'pause']);
    const {explanation} = await session.next('explanation');
    assert.deepEqual(explanation.inverse, [[0.833333373, -0.5], [-0.5, 0.5]]);
    assert.equal(explanation.steps.length, 3);
    const {fit} = await session.next('fit');
    assert.equal(fit.n, 3);
    assert.deepEqual(Array.from(fit.C), [Math.fround(1.00000048), 2]);
    // The run waits for the key.
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(session.messages.some((message) => message.type === 'done'), false);
    session.send({type: 'key'});
    const done = await session.next('done');
    assert.equal(session.screen, WORKED_EXAMPLE_SCREEN + PAUSE + '\n');
    assert.equal(done.status, 0);
    assert.equal(done.fit, null, 'the fit went over before the pause');
  } finally {
    await session.end();
  }
});

test('at the terminal the check asked for at the pause comes, whenever the key comes', async () => {
  // when the key is sent: before the check is asked for, at once after, or
  // once the check has come; the messages after the pause, in order
  const cases = [
    ['key first', ['key', 'check'], ['done', 'check', 'degrees']],
    ['key at once after', ['check', 'key'], ['check', 'degrees', 'done']],
    ['key after the check', ['check', 'wait', 'key'], ['check', 'degrees', 'done']],
  ];
  for (const [what, sent, expected] of cases) {
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'terminal'});
      await typeWorkedExample(session);
      await session.next('pause');
      for (const type of sent) {
        if (type === 'wait') await session.next('check');
        else session.send({type});
      }
      await session.next('done');
      const {check} = await session.next('check');
      assert.equal(check.verdict, 'holds', what);
      // Made with the check at the pause; asked for after a check made after the run.
      session.send({type: 'degrees'});
      await session.next('degrees');
      const after = session.messages.slice(session.messages.findIndex((message) => message.type === 'pause') + 1);
      assert.deepEqual(after.filter((message) => message.type !== 'output').map((message) => message.type),
                       expected, what);
      assert.equal(session.screen, WORKED_EXAMPLE_SCREEN + PAUSE + '\n', what);
    } finally {
      await session.end();
    }
  }
});

test('at the terminal a slip is refused and asked again', async () => {
  const session = new Session();
  try {
    session.send({type: 'run', mode: 'terminal'});
    await session.answer(COUNT_PROMPT, '3,5');
    await session.answer('"3,5".\n' + COUNT_PROMPT, '3');
    await session.answer('x[0]=', '0');
    await session.answer('   f(x[0])=', 'one two');
    await session.answer('was dropped.\n   f(x[0])=', '1');
    for (const [k, x, f] of [[1, '1', '3'], [2, '2', '5']]) {
      await session.answer(`x[${k}]=`, x);
      await session.answer(`   f(x[${k}])=`, f);
    }
    await session.answer(DEGREE_PROMPT, '1');
    await session.next('pause');
    const expected = WORKED_EXAMPLE_SCREEN
        .replace(COUNT_PROMPT + '3\n',
                 COUNT_PROMPT + '3,5\n' +
                     'Error: expected the number of data points (a whole number from 1 to ' +
                     '2147483647), found "3,5".\n' + COUNT_PROMPT + '3\n')
        .replace('   f(x[0])=1\n',
                 '   f(x[0])=one two\n' +
                     'Error: expected a number for f(x[0]), found "one". The rest of the line, ' +
                     '"two", was dropped.\n   f(x[0])=1\n');
    assert.equal(session.screen, expected + PAUSE);
    session.send({type: 'key'});
    assert.equal((await session.next('done')).status, 0);
  } finally {
    await session.end();
  }
});

test('at the terminal Ctrl-D at a point prompt ends the input: status 1 after the pause',
     async () => {
       const session = new Session();
       try {
         session.send({type: 'run', mode: 'terminal'});
         await session.answer(COUNT_PROMPT, '2');
         await session.answer('x[0]=', '4');
         await session.until(() => session.screen.endsWith('   f(x[0])='), 'the f prompt');
         session.send({type: 'eof'});
         await session.next('pause');
         assert.match(session.screen,
                      /   f\(x\[0\]\)=\nError: expected a number for f\(x\[0\]\), but the input ended\.\n/);
         assert.ok(session.screen.endsWith('ended.\n' + PAUSE));
         session.send({type: 'key'});
         const done = await session.next('done');
         assert.equal(done.status, 1);
         assert.equal(done.fit, null);
       } finally {
         await session.end();
       }
     });

test('a file run takes the typed build where the faster one does not compile', async () => {
  // A browser without WebAssembly's exceptions cannot compile polyfit_file.wasm.
  const folder = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'polyfit-page-'));
  for (const name of ['worker.js', 'polyfit.js', 'polyfit.wasm', 'polyfit_file.js']) {
    fs.copyFileSync(path.join(PAGE, name), path.join(folder, name));
  }
  fs.writeFileSync(path.join(folder, 'polyfit_file.wasm'), 'not a module');
  const session = new Session(folder);
  try {
    const file = new Uint8Array(fs.readFileSync(path.join(FIXTURES, 'worked_example.in')));
    session.send({type: 'run', mode: 'file', file});
    const done = await session.next('done');
    assert.equal(session.screen,
                 fs.readFileSync(path.join(FIXTURES, 'worked_example.out'), 'latin1'));
    assert.equal(done.status, 0);
  } finally {
    await session.end();
    fs.rmSync(folder, {recursive: true});
  }
});

test('a module that cannot be loaded is told as an error', async () => {
  // A folder with the worker and nothing else.
  const empty = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'polyfit-page-'));
  fs.copyFileSync(path.join(PAGE, 'worker.js'), path.join(empty, 'worker.js'));
  const worker = new Worker(BOOTSTRAP, {eval: true, workerData: empty});
  worker.postMessage({type: 'run', mode: 'terminal'});
  try {
    const message = await new Promise((resolve) => worker.on('message', resolve));
    assert.equal(message.type, 'error');
    assert.match(message.message, /could not be loaded/);
  } finally {
    await worker.terminate();
    fs.rmSync(empty, {recursive: true});
  }
});

test('the module\'s check gives the console program\'s verdicts, causes and advice', async () => {
  // file, verdict, cause, the kinds of the changes that held (polyfit --check gives the same)
  const cases = [
    ['check/worked_example.txt', 'holds', 'none', []],
    ['check/offset_mean.txt', 'holds', 'none', []],
    ['check/temperatures.txt', 'holds', 'none', []],
    ['check/three_points_degree2.txt', 'holds', 'none', []],
    ['nist-strd/Pontius.txt', 'holds', 'none', []],
    ['check/exact_cubic.txt', 'curve-off', 'abscissa_scale', ['scale_abscissas']],
    ['check/years_2000_2010.txt', 'curve-off', 'abscissa_scale', ['scale_abscissas']],
    ['nist-strd/Wampler1.txt', 'curve-off', 'abscissa_scale', []],
    ['nist-strd/Wampler2.txt', 'curve-off', 'abscissa_scale', []],
    ['check/sin3x_degree60.txt', 'curve-off', 'degree', ['lower_degree']],
    ['check/huge_value.txt', 'cannot-say', 'none', []],
  ];
  for (const [file, verdict, cause, held] of cases) {
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'file', file: fs.readFileSync(path.join(__dirname, '..', 'data', file))});
      await session.next('done');
      const {check} = await session.next('check');
      assert.equal(check.verdict, verdict, file);
      assert.equal(check.causes.cause, cause, file);
      const kinds = check.trials.filter((trial) => trial.verdict === 'holds').map((trial) => trial.kind);
      assert.deepEqual(kinds, held, file);
      assert.ok(check.text.endsWith(`\nverdict: ${verdict}\n`), file);
    } finally {
      await session.end();
    }
  }
});

// A file run with a degree: the table reader first, then the program on the
// input made of the table, or on the file itself where it is none.
test('a file run with a degree reads a table first and runs on the input made of it', async () => {
  const examples = path.join(__dirname, '..', '..', 'examples');
  const pointsReport = async (folder) => {
    const session = new Session(folder);
    try {
      session.send({type: 'run', mode: 'file', file: fs.readFileSync(path.join(examples, 'points.txt'))});
      await session.next('done');
      return session.screen;
    } finally {
      await session.end();
    }
  };
  const rows = (count) => Array.from({length: count}, (_, k) => `${k} ${k % 7}.5\n`).join('');
  const many = rows(10000);  // beyond the first lines looked at
  const programInput = '10000\n' + many + '1\n';
  // the file's text, the degree, tableOnly, what the reader made of it, the made
  // input's start (or null for none), the run's status
  const cases = [
    [fs.readFileSync(path.join(examples, 'points.csv'), 'latin1'), 2, false,
     {points: 8, separator: ',', has_header: true, x_name: 't (s)', f_name: 'distance (m)', highest_degree: 7},
     '8\n0.0 0.00\n0.5 6.82\n', 0],
    ['3 0.5\n1 0.9\n2 1.4\n0 2.1\n4 2.5\n', 1, false, {points: 5, highest_degree: 4}, '5\n3 0.5\n', 0],
    ['x;"f ""(x)"""\r\n1;2,5\r\n1,0;3\r\n', 0, false,
     {points: 2, separator: ';', x_name: 'x', f_name: 'f "(x)"', highest_degree: 0}, '2\n1 2.5\n1.0 3\n0\n', 0],
    [many, 3, false, {points: 10000, separator: ' ', highest_degree: 9999}, '10000\n0 0.5\n1 1.5\n', 0],
    [fs.readFileSync(path.join(FIXTURES, 'worked_example.in'), 'latin1'), 1, false,
     {points: 0, error_line: 1, looks_like_table: false}, null, 0],
    [programInput, 1, false, {points: 0, error_line: 1, looks_like_table: false}, null, 0],
    [many + '1 2 3\n', 1, false,
     {points: 0, error_line: 10001, error_column: 5, looks_like_table: true,
      error: 'Error: line 10001, column 5: expected the end of the line after two columns, found "3".'},
     null, 1],
    ['1 2\n3\n', 1, true, {points: 0, error_line: 2, error_column: 2, looks_like_table: true}, null, 1],
    ['3\n0 1\n1 3\n2 5\n1\n', 1, true, {points: 0, error_line: 1, looks_like_table: false}, null, 1],
  ];
  for (const [text, degree, tableOnly, read, input, status] of cases) {
    const what = JSON.stringify(text.slice(0, 30));
    const session = new Session();
    try {
      session.send({type: 'run', mode: 'file', file: new TextEncoder().encode(text), degree, tableOnly});
      const done = await session.next('done');
      const types = session.messages.map((message) => message.type).filter((type) => type !== 'output');
      assert.equal(types[0], 'table', what);
      const {table, input: made} = session.messages[0];
      for (const [name, value] of Object.entries(read)) assert.equal(table[name], value, `${what}: ${name}`);
      assert.equal(table.error === '', read.points > 0, what);
      assert.equal(done.status, status, what);
      if (input === null) {
        assert.equal(made.length, 0, what);
        const expected = tableOnly ? table.error + '\n' : null;
        if (expected) assert.equal(session.screen, expected, what);
        continue;
      }
      const madeText = new TextDecoder().decode(made);
      assert.ok(madeText.startsWith(input), what);
      assert.ok(madeText.endsWith(`\n${degree}\n`), what);
      // The report is the file run's of the made input.
      const plain = new Session();
      try {
        plain.send({type: 'run', mode: 'file', file: made});
        await plain.next('done');
        assert.equal(session.screen, plain.screen, what);
      } finally {
        await plain.end();
      }
    } finally {
      await session.end();
    }
  }
  // examples/points.csv at degree 2 is examples/points.txt, in both builds.
  const folder = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'polyfit-page-'));
  for (const name of ['worker.js', 'polyfit.js', 'polyfit.wasm', 'polyfit_file.js']) {
    fs.copyFileSync(path.join(PAGE, name), path.join(folder, name));
  }
  fs.writeFileSync(path.join(folder, 'polyfit_file.wasm'), 'not a module');
  try {
    for (const build of [PAGE, folder]) {
      const session = new Session(build);
      try {
        session.send({type: 'run', mode: 'file', file: fs.readFileSync(path.join(examples, 'points.csv')), degree: 2});
        assert.equal((await session.next('done')).status, 0);
        assert.equal(session.screen, await pointsReport(build), build);
      } finally {
        await session.end();
      }
    }
  } finally {
    fs.rmSync(folder, {recursive: true});
  }
});
