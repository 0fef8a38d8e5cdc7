// The worker that runs one fitting for the page, off the page's own thread.
//
// The page sends one {type: 'run', mode: 'terminal'} or {type: 'run', mode:
// 'file', file: Blob}; at a terminal then {type: 'input', text} for each typed
// line (its '\n' included), {type: 'eof'} for Ctrl-D on an empty line and
// {type: 'key'} during the closing pause. The worker answers with {type:
// 'output', bytes}, {type: 'pause'}, and at the end {type: 'done', status, fit};
// after a fit, then {type: 'check', check}, the double-precision check of it,
// which takes a while for many points and so comes after the run's end. When
// the module itself fails it answers {type: 'error', message}.
//
// A file is read here, in pieces of up to FILE_PIECE bytes: the first while the
// module starts, the others when the program has used up the one before. (The
// browser takes a while for each read, some milliseconds for a megabyte, so
// the pieces are large.)
//
// The module comes in two builds: polyfit.js waits for typing (through
// Asyncify, at some cost in speed), polyfit_file.js runs on a file's bytes only,
// faster. The worker compiles both as soon as it starts, before it knows which
// run it gets, and loads the one the run needs.
'use strict';

// The module's settings, which its loader reads as a global. Everything else
// stays out of the global scope, where the loader declares names of its own.
var Module;

(() => {
  const encoder = new TextEncoder();

  const run = {
    mode: null,           // 'terminal' or 'file', once the page has asked for a run
    file: null,           // the Blob of a file run
    fileNext: 0,          // the first byte of `file` not yet read
    piece: null,          // the bytes of `file` from `pieceStart` on, once read
    pieceStart: 0,
    pieceFailed: false,   // the file could not be read: the program is told so
    typed: [],            // typed lines not yet read, as UTF-8 bytes
    typedBytes: 0,        // the bytes that `typed` holds
    typingEnded: false,   // Ctrl-D on an empty line: no more input comes
    wakeReader: null,     // settles the read that waits for typing
    wakePause: null,      // settles the closing pause
    fit: null,            // the numbers of a whole fit
    build: null,          // the build of the module loaded for the run
    moduleReady: false,   // the module's runtime is up
    started: false,
    failed: false,
  };

  function fail(message) {
    if (run.failed) return;
    run.failed = true;
    postMessage({type: 'error', message: String(message)});
  }

  // Takes up to `size` bytes of what has been typed.
  function takeTyped(size) {
    const line = run.typed[0];
    if (line.length <= size) {
      run.typed.shift();
      run.typedBytes -= line.length;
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
            else run.wakeReader = answer;
          };
          answer();
        });
      },
      available() {
        return run.mode === 'file' ? run.file.size - run.fileNext : run.typedBytes;
      },
      write(view) {
        const bytes = view.slice();
        postMessage({type: 'output', bytes}, [bytes.buffer]);
        return true;
      },
      waitForKey() {
        postMessage({type: 'pause'});
        return new Promise((resolve) => {
          run.wakePause = resolve;
        });
      },
      fit(values) {
        run.fit = values;
      },
      check(values) {
        postMessage({type: 'check', check: values});
      },
    },
    // The module compiled ahead for this run's mode.
    instantiateWasm(imports, receiveInstance) {
      run.build.compiled
          .then((module) => WebAssembly.instantiate(module, imports)
              .then((instance) => receiveInstance(instance, module)))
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

  // The two builds, their compilation started at once.
  const builds = {
    terminal: {script: 'polyfit.js', binary: 'polyfit.wasm'},
    file: {script: 'polyfit_file.js', binary: 'polyfit_file.wasm'},
  };
  for (const build of Object.values(builds)) {
    build.compiled = fetch(build.binary).then((response) => {
      if (!response.ok) throw new Error(build.binary + ': HTTP status ' + response.status);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    build.compiled.catch(() => {});  // told when the build is used
  }

  // Loads the module for the run once the page has asked for it. A file run
  // takes the typed build where the faster one cannot be compiled (a browser
  // without WebAssembly's exceptions).
  function load() {
    const use = (build) => {
      run.build = build;
      try {
        importScripts(build.script);
      } catch (error) {
        fail('the WebAssembly module could not be loaded: ' + error);
      }
    };
    if (run.mode === 'terminal') use(builds.terminal);
    else builds.file.compiled.then(() => use(builds.file), () => use(builds.terminal));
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

  function start() {
    if (!run.moduleReady || run.mode === null || run.started) return;
    if (run.mode === 'file' && run.piece === null) return;
    run.started = true;
    // A Promise from the build that waits for typing, the status from the other.
    const mode = run.mode === 'terminal' ? 1 : 0;
    Promise.resolve(Module.ccall('polyfit_run', 'number', ['number'], [mode], {async: true}))
        .then((status) => {
          if (status < 0) throw new Error('this build cannot run in mode ' + run.mode);
          const fit = status === 0 ? run.fit : null;
          const transfer = fit === null ? [] : [fit.x.buffer, fit.f.buffer, fit.C.buffer];
          postMessage({type: 'done', status, fit}, transfer);
          if (fit !== null) Module.ccall('polyfit_check', 'number', [], []);
        })
        .catch(fail);
  }

  self.onmessage = (event) => {
    const message = event.data;
    switch (message.type) {
      case 'run':
        if (run.mode !== null) return;
        run.mode = message.mode === 'file' ? 'file' : 'terminal';
        if (run.mode === 'file') {
          run.file = message.file;
          readFirstPiece();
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
        if (run.wakePause !== null) {
          const wake = run.wakePause;
          run.wakePause = null;
          wake();
        }
        break;
    }
  };

  self.addEventListener('error', (event) => fail(event.message));
  self.addEventListener('unhandledrejection', (event) => fail(event.reason));
})();
