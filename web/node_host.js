// The Node runner's side of the module: standard input and output as the console
// program has them from a pipe or a file, and the run's exit status.
//
//     node polyfit_node.js < points.txt > report.txt
//
// Prepended to the generated loader, where `Module` is the module's settings.
const polyfitFs = require('fs');
const polyfitPath = require('path');

// The module's own binary (beside this script, with the same name), read here:
// the loader would fetch it, which Node cannot do for a file path.
Module.wasmBinary = polyfitFs.readFileSync(
    polyfitPath.join(__dirname, polyfitPath.basename(__filename, '.js') + '.wasm'));

// Waits a millisecond, for a descriptor left non-blocking that is not ready.
function polyfitNap() {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
}

const polyfitInput = Buffer.alloc(1 << 20);

Module.polyfitHost = {
  read(size) {
    const room = Math.min(size, polyfitInput.length);
    for (;;) {
      try {
        const got = polyfitFs.readSync(0, polyfitInput, 0, room, null);
        return polyfitInput.subarray(0, got);
      } catch (error) {
        if (error.code === 'EAGAIN') {
          polyfitNap();
          continue;
        }
        if (error.code === 'EOF') return polyfitInput.subarray(0, 0);
        return null;
      }
    }
  },
  // Input is always taken as from a pipe here.
  readTyped(size) {
    return Promise.resolve(this.read(size));
  },
  available() {
    return 0;
  },
  write(bytes) {
    let done = 0;
    while (done < bytes.length) {
      try {
        done += polyfitFs.writeSync(1, bytes, done, bytes.length - done);
      } catch (error) {
        if (error.code === 'EAGAIN') {
          polyfitNap();
          continue;
        }
        return false;
      }
    }
    return true;
  },
  waitForKey() {
    return Promise.resolve();
  },
  fit() {},
};

Module.onRuntimeInitialized = () => {
  // A Promise where the module can wait for typing, the status itself elsewhere.
  Promise.resolve(Module.ccall('polyfit_run', 'number', ['number'], [0], {async: true}))
      .then((status) => process.exit(status));
};

// A fault of the module itself: said on standard error, with a status no run
// ends with.
Module.onAbort = (what) => {
  process.stderr.write('polyfit: the WebAssembly module failed: ' + what + '\n');
  process.exit(70);
};
