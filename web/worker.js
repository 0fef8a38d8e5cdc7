// The worker that runs one fitting for the page, off the page's own thread.
//
// The messages are declared in page/messages.js (ToWorker, ToPage). The page
// sends one 'run' of mode 'terminal' or 'file'; at a terminal then 'input' for
// typed lines (their '\n' included), 'eof' for Ctrl-D on an empty line, and
// 'key' during the closing pause. The worker answers with 'output'; at a
// terminal with 'taken' when an 'input' has been taken whole and 'waiting' when
// the program waits for typing with nothing to take, and after a fit with 'fit'
// before the pause, then 'pause'; the page asks for the check with 'check',
// which the worker makes during the pause (or after the run, when the key came
// first). At the end it answers 'done' with the status and, for a file run, its
// fit; a file run's check, which takes a while for many points, then follows by
// itself. The check comes in 'check'; its table of degrees, which takes
// longest, in 'degrees' when the page asks for it with 'degrees' (after it has
// drawn the fit, so that the two do not share the cores), or at once after the
// check made at the pause. When the module itself fails it answers 'error'.
// Right after a fit (before 'done' in a file run) it answers 'explanation' with
// the numbers behind the fit's report.
//
// A file run's report goes to the page only as far as the page shows it from
// the start (the run's `sentBytes`); then 'progress' tells its size now and
// then, and 'done' brings its size and its last bytes. The same run made again
// for saving (`saving`) sends no output: the whole report comes as a Blob in
// 'report', before 'done'.
//
// A file run with a degree is first read whole as a table of two columns
// (entry.cpp's polyfit_read_table, the console program's table reader): the
// worker answers 'table' with what the reader made of it, then runs the program
// on the input made of the table, or on the file itself where it is no table
// (or, asked for a table only, ends as polyfit --degree M FILE does, status 1).
// The first lines of a large file are read first: the program's own input is
// told apart there, and the rest is left to the run's reads.
//
// A file is read here as a stream where the browser can suspend a call into
// WebAssembly until a promise settles (JavaScript Promise Integration): the
// run starts on its first bytes, and a read that finds no bytes come yet waits
// for the next chunk, so that the browser reads the file while the program
// works. Elsewhere, and where the run cannot wait (the build that waits for
// typing), it is read in pieces of up to FILE_PIECE bytes: the first while the
// module starts, the others when the program has used up the one before. (The
// browser takes a while for each read, some milliseconds for a megabyte, so
// the pieces are large.)
//
// The module comes in two builds: polyfit.js waits for typing (through
// Asyncify, at some cost in speed; plain WebAssembly), polyfit_file.js runs on
// a file's bytes only, faster (with WebAssembly's exceptions and SIMD). The page compiles both once (page/program.js) and starts each worker
// from a script that carries both builds' loaders after this one
// (polyfitLoadBuild); its first message, 'program', hands over the compiled
// modules. Started from worker.js by its own URL, as the Node tests start it,
// the worker fetches and compiles both itself as soon as it starts. Either way
// it loads the build that the run needs once it knows the run.
// @ts-check
'use strict';

// The module's settings, which its loader reads as a global. Everything else
// stays out of the global scope, where the loader declares names of its own.
var Module;

/** @typedef {import("./page/messages.js").ToPage} ToPage */
/** @typedef {import("./page/messages.js").ToWorker} ToWorker */
/** @typedef {import("./page/messages.js").Fit} Fit */

(() => {
  /** Posts `message` to the page, transferring `transfer`.
      @param {ToPage} message @param {Transferable[]} [transfer] */
  const tell = (message, transfer = []) => /** @type {any} */ (self).postMessage(message, transfer);

  const encoder = new TextEncoder();

  const run = {
    mode: null,           // 'terminal' or 'file', once the page has asked for a run
    file: null,           // the Blob of a file run
    fileNext: 0,          // the first byte of `file` not yet read
    piece: null,          // the bytes of `file` from `pieceStart` on, once read
    pieceStart: 0,
    pieceFailed: false,   // the file could not be read: the program is told so
    stream: null,         // a file read as a stream: {reader, chunks, queued, received, done, failed, wake}
    streamedRun: null,    // polyfit_run able to wait for the stream's chunks, where the build can
    ownInput: null,       // streamed, looked at as a table: what its first lines made where they show the
                          // program's own input (as ownInputProbe), false where they do not
    typed: [],            // typed lines not yet read, as UTF-8 bytes
    typedBytes: 0,        // the bytes that `typed` holds
    typingEnded: false,   // Ctrl-D on an empty line: no more input comes
    wakeReader: null,     // settles the read that waits for typing
    wakePause: null,      // settles the closing pause: 0 for the key, 1 to make the check
    paused: false,        // the pause has begun ('pause' was posted)
    keyPressed: false,    // the key came while the check was being made
    checkAsked: false,    // the page asked for the check before the pause or the run's end
    ended: false,         // polyfit_run has returned
    report: null,         // a file run's report: {sentBytes, tailBytes, size, tail, chunks, progressAt}
    saving: false,        // the run is made again for its report, kept whole and handed over as a Blob
    fit: null,            // the numbers of a whole fit
    degree: null,         // a file run's degree: the file is read as a table first
    tableOnly: false,     // a file that is no table ends the run, as polyfit --degree M FILE
    table: null,          // {read, input}: what the table reader made of it
    build: null,          // the build of the module loaded for the run
    moduleReady: false,   // the module's runtime is up
    started: false,
    failed: false,
  };

  function fail(message) {
    if (run.failed) return;
    run.failed = true;
    tell({type: 'error', message: String(message)});
  }

  // Takes up to `size` bytes of what has been typed. The page hears when an
  // input message has been taken whole: it sends a long paste a slice at a
  // time, no faster than the program takes it.
  function takeTyped(size) {
    const line = run.typed[0];
    if (line.length <= size) {
      run.typed.shift();
      run.typedBytes -= line.length;
      tell({type: 'taken'});
      return line;
    }
    run.typed[0] = line.subarray(size);
    run.typedBytes -= size;
    return line.subarray(0, size);
  }

  function wakeReader() {
    if (run.wakeReader === null) return;
    const wake = run.wakeReader;
    run.wakeReader = null;
    wake();
  }

  Module = {
    polyfitHost: {
      read(size) {
        if (run.stream !== null) return takeStreamed(size);
        const pieceUsedUp = run.fileNext >= run.pieceStart + run.piece.length;
        if (!run.pieceFailed && pieceUsedUp && run.fileNext < run.file.size) readPiece();
        if (run.pieceFailed) return null;
        const from = run.fileNext - run.pieceStart;
        const part = run.piece.subarray(from, from + size);
        run.fileNext += part.length;
        return part;
      },
      readTyped(size) {
        return new Promise((resolve) => {
          const answer = () => {
            if (run.typedBytes > 0) resolve(takeTyped(size));
            else if (run.typingEnded) resolve(new Uint8Array(0));
            else {
              if (run.wakeReader === null) tell({type: 'waiting'});
              run.wakeReader = answer;
            }
          };
          answer();
        });
      },
      available() {
        if (run.stream !== null) return run.stream.queued;
        return run.mode === 'file' ? run.file.size - run.fileNext : run.typedBytes;
      },
      write(view) {
        const report = run.report;
        if (report === null) {  // at a terminal every byte goes to the page
          const bytes = view.slice();
          tell({type: 'output', bytes}, [bytes.buffer]);
        } else if (run.saving) {
          report.chunks.push(view.slice());
          report.size += view.length;
        } else {
          keepReportPart(report, view);
        }
        return true;
      },
      waitForKey() {
        if (!run.paused) {
          run.paused = true;
          tell({type: 'pause'});
        }
        if (run.checkAsked || run.keyPressed) {
          const asked = run.checkAsked;
          run.checkAsked = false;
          return Promise.resolve(asked ? 1 : 0);
        }
        return new Promise((resolve) => {
          run.wakePause = resolve;
        });
      },
      /** @param {Fit} values */
      fit(values) {
        // At a terminal the fit is handed over at once, for the pause.
        if (run.mode === 'terminal') tell({type: 'fit', fit: values}, [values.x.buffer, values.f.buffer, values.C.buffer]);
        else run.fit = values;
      },
      check(values) {
        tell({type: 'check', check: values});
      },
      degrees(values) {
        tell({type: 'degrees', degrees: values});
      },
      explanation(values) {
        tell({type: 'explanation', explanation: values});
      },
      tableText: new Uint8Array(0),
      table(read, input) {
        run.table = {read, input};
      },
    },
    // The module compiled ahead for this run's mode.
    instantiateWasm(imports, receiveInstance) {
      // A run on a stream: the module's read waits for the next chunk where
      // none is queued yet, and the run for that read.
      const streamed =
          run.stream !== null && run.build === builds.file && typeof imports.env.host_read === 'function';
      if (streamed) {
        const read = imports.env.host_read;
        imports.env.host_read = new WebAssembly.Suspending((data, size) =>
            run.stream === null || run.stream.queued > 0 || run.stream.done ? read(data, size)
                : nextChunk().then(() => read(data, size)));
      }
      run.build.compiled
          .then((/** @type {WebAssembly.Module} */ module) => WebAssembly.instantiate(module, imports)
              .then((instance) => {
                const polyfitRun = /** @type {Function} */ (instance.exports.polyfit_run);
                if (streamed) run.streamedRun = WebAssembly.promising(polyfitRun);
                receiveInstance(instance, module);
              }))
          .catch((error) => fail('the WebAssembly module could not be loaded: ' + error));
      return {};
    },
    onRuntimeInitialized() {
      run.moduleReady = true;
      start();
    },
    onAbort(what) {
      fail('the WebAssembly module failed: ' + what);
    },
  };

  // The loaders of both builds, where the page joined them to this script.
  /** @type {((build: string, module: object) => void) | undefined} */
  const loadBuild = /** @type {any} */ (self).polyfitLoadBuild;

  // The two builds: their modules handed over by the page, or their
  // compilation started at once.
  const builds = {
    terminal: {name: 'terminal', script: 'polyfit.js', binary: 'polyfit.wasm', compiled: null, give: null},
    file: {name: 'file', script: 'polyfit_file.js', binary: 'polyfit_file.wasm', compiled: null, give: null},
  };
  for (const build of Object.values(builds)) {
    if (loadBuild) {
      build.compiled = new Promise((resolve, reject) => {
        build.give = (module) => (module ? resolve(module) : reject(new Error(build.binary + ' could not be compiled')));
      });
    } else {
      build.compiled = fetch(build.binary).then((response) => {
        if (!response.ok) throw new Error(build.binary + ': HTTP status ' + response.status);
        return response.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
    }
    build.compiled.catch(() => {});  // told when the build is used
  }

  // Loads the module for the run once the page has asked for it. A file run
  // takes the typed build where the faster one cannot be compiled (a browser
  // without WebAssembly's exceptions or SIMD).
  function load() {
    const use = (build) => {
      run.build = build;
      try {
        if (loadBuild) loadBuild(build.name, Module);
        else importScripts(build.script);
      } catch (error) {
        fail('the WebAssembly module could not be loaded: ' + error);
      }
    };
    if (run.mode === 'terminal') use(builds.terminal);
    else builds.file.compiled.then(() => use(builds.file), () => use(builds.terminal));
  }

  // A file run's report goes to the page as it is written up to its first
  // `sentBytes`; of the rest only the last `tailBytes` are kept, and sent with
  // 'done', and its size is told in 'progress' now and then. The page shows no
  // more of a long report (the screen is no place for a hundred megabytes), and
  // copying and posting every byte of it took a third of a long run; when the
  // page wants the whole report for saving, it runs the program again with
  // `saving`, and the report comes whole, as a Blob, in 'report'.
  const PROGRESS_EVERY_MS = 200;

  function keepReportPart(report, view) {
    const send = Math.min(view.length, Math.max(0, report.sentBytes - report.size));
    if (send > 0) {
      const bytes = view.slice(0, send);
      tell({type: 'output', bytes}, [bytes.buffer]);
    }
    report.size += view.length;
    if (send === view.length) return;
    report.tail = appendTail(report.tail, view.subarray(send), report.tailBytes);
    const now = performance.now();
    if (now - report.progressAt >= PROGRESS_EVERY_MS) {
      report.progressAt = now;
      tell({type: 'progress', size: report.size});
    }
  }

  // The last `limit` bytes of `tail` followed by `part`, as a new array (the
  // page's report.js has the same function; a worker's classic script cannot
  // import it).
  function appendTail(tail, part, limit) {
    const length = Math.min(tail.length + part.length, limit);
    const joined = new Uint8Array(length);
    const fromPart = Math.min(part.length, length);
    joined.set(tail.subarray(tail.length - (length - fromPart)));
    joined.set(part.subarray(part.length - fromPart), length - fromPart);
    return joined;
  }

  const FILE_PIECE = 32 << 20;

  // Reads the file's next piece, from `fileNext` on, and waits for it.
  function readPiece() {
    try {
      const end = Math.min(run.file.size, run.fileNext + FILE_PIECE);
      run.piece = new Uint8Array(new FileReaderSync().readAsArrayBuffer(run.file.slice(run.fileNext, end)));
      run.pieceStart = run.fileNext;
    } catch (error) {
      run.pieceFailed = true;  // the file is gone, or was changed while it was read
    }
  }

  // Reads the file's first piece without waiting; the run starts once it is there.
  function readFirstPiece() {
    run.file.slice(0, FILE_PIECE).arrayBuffer().then((bytes) => {
      run.piece = new Uint8Array(bytes);
    }, () => {
      run.piece = new Uint8Array(0);
      run.pieceFailed = true;
    }).then(start);
  }

  // Whether the browser can suspend a call into WebAssembly for a promise.
  const canStream = typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

  // Reads the file as a stream, each chunk as soon as it comes. A file changed
  // while it is read ends Chromium's stream early, with no error: a stream
  // that ends short of the file's size failed.
  function readStream() {
    const stream = {reader: run.file.stream().getReader(), chunks: [], queued: 0, received: 0, done: false,
      failed: false, wake: null};
    run.stream = stream;
    const pump = () => stream.reader.read().then(({done, value}) => {
      if (run.stream !== stream) return;  // given up: the input is read otherwise
      if (done) {
        stream.done = true;
        stream.failed = stream.received !== run.file.size;
      } else {
        stream.chunks.push(value);
        stream.queued += value.length;
        stream.received += value.length;
        pump();
      }
      streamMoved(stream);
    }, () => {
      if (run.stream !== stream) return;
      stream.done = stream.failed = true;  // the file is gone, or was changed while it was read
      streamMoved(stream);
    });
    pump();
  }

  // A chunk has come, or the stream has ended: the read that waits for it goes
  // on, or the run starts once it has what it needs.
  function streamMoved(stream) {
    if (stream.wake !== null) {
      const wake = stream.wake;
      stream.wake = null;
      wake();
    }
    start();
  }

  /** Settles when the stream's next chunk has come, or it has ended. @returns {Promise<void>} */
  function nextChunk() {
    return new Promise((resolve) => {
      run.stream.wake = resolve;
    });
  }

  // Up to `size` bytes of the stream's chunks, in order; called where some are
  // queued or the stream has ended (the module's read waits until then). Empty
  // at the end, null where the file could not be read.
  function takeStreamed(size) {
    const stream = run.stream;
    if (stream.queued === 0) return stream.failed ? null : new Uint8Array(0);
    const first = stream.chunks[0];
    let part = first;
    if (first.length <= size) {
      stream.chunks.shift();
    } else {
      part = first.subarray(0, size);
      stream.chunks[0] = first.subarray(size);
    }
    stream.queued -= part.length;
    run.fileNext += part.length;
    return part;
  }

  // The first `limit` bytes the stream has brought, or all, in one array; they
  // stay queued for the run.
  function streamedSoFar(limit) {
    const bytes = new Uint8Array(Math.min(run.stream.queued, limit));
    let at = 0;
    for (const chunk of run.stream.chunks) {
      if (at === bytes.length) break;
      const part = chunk.subarray(0, bytes.length - at);
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // Stops reading the stream: the input is read otherwise from now on.
  function dropStream() {
    if (run.stream === null) return;
    run.stream.reader.cancel().catch(() => {});
    run.stream = null;
  }

  // The first lines looked at in a large file: a table's first line is read
  // whole within them, and the program's own input fails there.
  const TABLE_PROBE = 64 << 10;

  /** What the table reader makes of `bytes`: {read, input}. @param {Uint8Array} bytes */
  function readAsTable(bytes) {
    Module.polyfitHost.tableText = bytes;
    Module.ccall('polyfit_read_table', 'number', ['number', 'number'], [bytes.length, run.degree]);
    Module.polyfitHost.tableText = new Uint8Array(0);
    return run.table;
  }

  // Whether `bytes` holds at least `count` line ends (LF, CR-LF or CR); it
  // stops looking once it has found them.
  function hasLineEnds(bytes, count) {
    let ends = 0;
    for (let i = 0; i < bytes.length && ends < count; i++) {
      if (bytes[i] === 0x0a || (bytes[i] === 0x0d && bytes[i + 1] !== 0x0a)) ends++;
    }
    return ends >= count;
  }

  // The whole file's bytes: the first piece, or all of it read now; null when
  // it cannot be read (gone, or changed while it was read).
  function wholeFile() {
    if (run.piece.length === run.file.size) return run.piece;
    const streamed = run.stream !== null;
    dropStream();  // read whole at once instead
    const whole = new Uint8Array(run.file.size);
    try {
      for (let at = 0; at < run.file.size; at += FILE_PIECE) {
        const end = Math.min(run.file.size, at + FILE_PIECE);
        whole.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(run.file.slice(at, end))), at);
      }
    } catch (error) {
      return null;
    }
    if (streamed) {
      run.piece = whole;  // the run reads it from here
      run.pieceStart = 0;
    }
    return whole;
  }

  // What the table reader makes of the first lines of `bytes` (a large file's
  // first TABLE_PROBE bytes and the one after) where they show the program's
  // own input, an error on one of their whole lines; null where the whole file
  // is to be read as a table.
  function ownInputProbe(bytes) {
    const first = bytes.subarray(0, TABLE_PROBE);
    let cut = Math.max(first.lastIndexOf(0x0a), first.lastIndexOf(0x0d)) + 1;
    if (cut > 0 && first[cut - 1] === 0x0d && bytes[cut] === 0x0a) cut++;
    const probe = readAsTable(bytes.subarray(0, cut));
    return probe.read.points === 0 && hasLineEnds(bytes.subarray(0, cut), probe.read.error_line) ? probe : null;
  }

  // Reads the file as a table, tells the page, and where it is one, makes the
  // input made of it the run's file. A large file's first lines are read first:
  // an error on one of their whole lines is the whole file's.
  function takeTable() {
    // The first lines were looked at while the stream came, or are now.
    let table = run.ownInput === null && run.file.size > TABLE_PROBE ? ownInputProbe(run.piece)
        : run.ownInput || null;
    if (table === null) {
      const whole = wholeFile();
      if (whole === null) {
        run.table = null;
        run.pieceFailed = true;  // the program says that its input could not be read
        return;
      }
      table = readAsTable(whole);
    }
    tell({type: 'table', table: table.read, input: table.input.slice()});
    if (table.read.points > 0) {
      dropStream();
      run.file = new Blob([table.input]);
      run.piece = table.input;
      run.pieceStart = 0;
      run.fileNext = 0;
    }
  }

  // Whether a file run has the bytes it needs to start: its first piece, or
  // read as a stream, its first bytes; all of it where the run cannot wait for
  // chunks, or where it is looked at as a table first and its first lines do not
  // show the program's own input (a table is read whole).
  function fileReady() {
    const stream = run.stream;
    if (stream === null) return run.piece !== null;
    if (stream.done) return true;
    if (run.streamedRun === null) return false;
    if (run.degree === null) return true;
    if (stream.queued <= TABLE_PROBE) return false;
    run.ownInput ??= ownInputProbe(streamedSoFar(TABLE_PROBE + 1)) ?? false;
    return run.ownInput !== false;
  }

  function start() {
    if (!run.moduleReady || run.mode === null || run.started) return;
    if (run.mode === 'file' && !fileReady()) return;
    run.started = true;
    // A table is read whole: all of the stream has come where its first lines
    // have not shown the program's own input.
    if (run.stream !== null && run.degree !== null && !run.ownInput) run.piece = streamedSoFar(Infinity);
    if (run.degree !== null && !run.pieceFailed) takeTable();
    if (run.stream !== null) run.piece = new Uint8Array(0);  // the run reads the stream
    if (run.tableOnly && !(run.table?.read.points > 0)) {
      // The console program's words and status for a table it cannot read.
      const why = run.table === null ? 'Error: the table could not be read.' : run.table.read.error;
      Module.polyfitHost.write(encoder.encode(why + '\n'));
      end(1);
      return;
    }
    // A Promise from the build that waits for typing, the status from the other.
    const mode = run.mode === 'terminal' ? 1 : 0;
    Promise.resolve(run.streamedRun !== null ? run.streamedRun(mode)
        : Module.ccall('polyfit_run', 'number', ['number'], [mode], {async: true}))
        .then((status) => {
          if (status < 0) throw new Error('this build cannot run in mode ' + run.mode);
          end(status);
        })
        .catch(fail);
  }

  // Tells the page that the run has ended with `status`: its fit, a file
  // run's report (its size and kept tail, or, made again for saving, all of
  // it), and then makes the check of a fit.
  function end(status) {
    run.ended = true;
    dropStream();  // what the program did not read
    if (run.saving) {
      const report = new Blob(run.report.chunks, {type: 'text/plain'});
      run.report.chunks = [];
      tell({type: 'report', report});
      tell({type: 'done', status, fit: null, report: null});
      return;
    }
    const fit = status === 0 ? run.fit : null;
    const transfer = fit === null ? [] : [fit.x.buffer, fit.f.buffer, fit.C.buffer];
    const report = run.report === null ? null : {size: run.report.size, tail: run.report.tail};
    tell({type: 'done', status, fit, report}, transfer);
    if (fit !== null || run.checkAsked) Module.ccall('polyfit_check', 'number', [], []);
  }

  /** Wakes the pause with `what`: 0 the key, 1 the check. @param {number} what */
  function wakePause(what) {
    const wake = run.wakePause;
    run.wakePause = null;
    wake(what);
  }

  self.onmessage = (event) => {
    /** @type {ToWorker} */
    const message = event.data;
    switch (message.type) {
      case 'program':
        if (builds.terminal.give === null) return;
        builds.terminal.give(message.terminal);
        builds.file.give(message.file);
        builds.terminal.give = builds.file.give = null;
        break;
      case 'run':
        if (run.mode !== null) return;
        run.mode = message.mode === 'file' ? 'file' : 'terminal';
        if (message.mode === 'file') {
          run.file = message.file;
          if (Number.isInteger(message.degree)) run.degree = message.degree;
          run.tableOnly = run.degree !== null && message.tableOnly === true;
          run.saving = message.saving === true;
          // Without limits every byte of the report is sent as it comes.
          const limit = (bytes) => (Number.isInteger(bytes) && bytes >= 0 ? bytes : Infinity);
          run.report = {sentBytes: limit(message.sentBytes), tailBytes: limit(message.tailBytes), size: 0,
            tail: new Uint8Array(0), chunks: [], progressAt: performance.now()};
          if (canStream) readStream();
          else readFirstPiece();
        }
        load();
        break;
      case 'input': {
        const bytes = encoder.encode(message.text);
        if (bytes.length === 0) return;
        run.typed.push(bytes);
        run.typedBytes += bytes.length;
        wakeReader();
        break;
      }
      case 'eof':
        run.typingEnded = true;
        wakeReader();
        break;
      case 'key':
        if (run.wakePause !== null) wakePause(0);
        else if (run.paused) run.keyPressed = true; // the check is being made
        break;
      case 'check':
        if (run.wakePause !== null) wakePause(1);
        else if (run.ended) Module.ccall('polyfit_check', 'number', [], []);
        else run.checkAsked = true;
        break;
      case 'degrees':  // the check's table of degrees, once the page has drawn the fit
        if (run.ended) Module.ccall('polyfit_degrees', 'number', [], []);
        break;
    }
  };

  self.addEventListener('error', (event) => fail(event.message));
  self.addEventListener('unhandledrejection', (event) => fail(event.reason));
})();
