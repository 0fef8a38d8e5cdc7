// @ts-check
// The program's parts, loaded once as the page opens: the worker's script with
// both builds of the module's loader joined to it, and both WebAssembly modules
// compiled. Each run gets a fresh worker from that script (a Blob URL) and the
// compiled modules in its first message, so that no run needs the network once
// the page has loaded, and no run compiles a module again.
//
// In the folder the parts are files beside the page. In the one-file page
// (polyfit.html) they are inside it, each in a data block that no browser runs,
// compressed (the browser's DecompressionStream inflates them) and in base64:
//   <script type="application/octet-stream" data-polyfit-part="polyfit.wasm"
//     data-compression="deflate-raw">base64</script>

import { MESSAGE } from "./messages.js";

/* The bytes of the part `name`: from the page's data block, or fetched. The
   page's example data sets are parts too (examples/NAME). */
export async function partBytes(name) {
  const block = /** @type {HTMLScriptElement | null} */ (document.querySelector(`script[data-polyfit-part="${name}"]`));
  if (block) {
    const bytes = base64Bytes(block.textContent ?? "");
    const compression = /** @type {CompressionFormat | undefined} */ (block.dataset.compression);
    if (!compression) return bytes;
    const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream(compression));
    return new Uint8Array(await new Response(inflated).arrayBuffer());
  }
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: HTTP status ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/* The bytes that the base64 `text` (white space ignored) stands for. */
function base64Bytes(text) {
  const binary = atob(text.replace(/\s+/g, ""));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const partText = async (name) => new TextDecoder().decode(await partBytes(name));

/* The worker's script: worker.js, then the loaders of the two builds, each the
   Emscripten loader in a function of its own (their top-level names would
   clash), run with the worker's Module object. A function declaration, so
   that worker.js finds it while it starts, before the lines that declare it. */
function workerScript(worker, terminalLoader, fileLoader) {
  return `${worker}
function polyfitLoadBuild(build, Module) {
  if (build === "terminal") terminal(Module);
  else file(Module);

  function terminal(Module) {
${terminalLoader}
  }

  function file(Module) {
${fileLoader}
  }
}
`;
}

/** @type {{url: string, terminal: WebAssembly.Module, file: WebAssembly.Module | null} | null} */
let program = null;

async function load() {
  const compile = async (name) => WebAssembly.compile(await partBytes(name));
  const [worker, terminalLoader, fileLoader, terminal, file] = await Promise.all([
    partText("worker.js"), partText("polyfit.js"), partText("polyfit_file.js"), compile("polyfit.wasm"),
    // A browser without WebAssembly's exceptions or SIMD cannot compile the faster
    // build: its file runs take the other, plain WebAssembly.
    compile("polyfit_file.wasm").catch(() => null),
  ]);
  const script = new Blob([workerScript(worker, terminalLoader, fileLoader)], { type: "text/javascript" });
  program = { url: URL.createObjectURL(script), terminal, file };
}

/** @type {Promise<void> | null} */
let loading = null;

/** Loads the program, once: settles when it is loaded, or rejects with why it
    could not be (and the next call tries again). */
export function loadProgram() {
  if (loading === null) {
    loading = load();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

/** Whether the program is loaded, so that startWorker() can start a worker. */
export const programReady = () => program !== null;

/** A new worker for one run, handed the compiled modules. */
export function startWorker() {
  if (program === null) throw new Error("the program is not loaded yet");
  const worker = new Worker(program.url);
  /** @type {import("./messages.js").ToWorker} */
  const message = { type: MESSAGE.PROGRAM, terminal: program.terminal, file: program.file };
  worker.postMessage(message);
  return worker;
}
