// The page: the program in a terminal, one Web Worker for each run.
//
// A run in the terminal gets what the person types, a line at a time, through
// the page's line discipline; a run on a file reads the file as from a pipe.
// The worker posts the program's output, the closing pause and the end of the
// run with its exit status; after a fit, it then checks the fit in double
// precision for the fit panel, while the page already shows the run's end.

import { Terminal } from "./vendor/xterm.js";
import { FitAddon } from "./vendor/addon-fit.js";
import { LineDiscipline } from "./line-discipline.js";
import { Report, formatSize, groupDigits } from "./report.js";
import { offer } from "./download.js";
import { onRunRequest } from "./fit-panel.js"; // the plot of each run's fit, beside the console

// A file's report on the screen: whole up to SCREEN_LIMIT bytes; a longer one
// its first START_LIMIT bytes, then its last lines, from the last TAIL_LIMIT
// bytes, once the run has ended. A long report starts with the prompts for its
// points, all on one line, so more of its start shows nothing new; and the
// terminal's drawing of more text takes a core from the run.
const SCREEN_LIMIT = 100_000;
const START_LIMIT = 2048;
const TAIL_LIMIT = 8192;
const WRITE_SLICE = 4096; // characters or bytes given to the terminal at once
const PAUSE_TEXT = "Press any key to continue . . . "; // the program's closing pause
const STATUS_WORDS = [
  "the report was written in full",
  "bad input, or the input ended",
  "no fit: too few distinct x values for this degree, or A has no inverse",
  "not enough memory",
  "the output could not be written",
];

const RESET = "\x1b[0m";
const NOTE = "\x1b[1;36m"; // the page's own lines, set apart from the program's
const GOOD = "\x1b[1;32m";
const BAD = "\x1b[1;33m";
const FAULT = "\x1b[1;31m";

const element = (id) => document.getElementById(id);
const stateLine = element("run-state");
const newRunButton = element("new-run");
const stopButton = element("stop");
const saveButton = element("save");

const terminal = new Terminal({
  convertEol: true,
  scrollback: 10000,
  cursorBlink: true,
  fontFamily: '"DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
  fontSize: window.innerWidth < 600 ? 12 : 14,
});
const fitAddon = new FitAddon();
terminal.loadAddon(fitAddon);
terminal.open(element("terminal"));
fitAddon.fit();
new ResizeObserver(() => fitAddon.fit()).observe(element("terminal"));
terminal.write("\x1b[?45h"); // reverse wraparound: Backspace goes back over a wrapped line
// Ctrl-C with text selected copies it, as in a terminal window; the terminal
// then leaves the key to the browser. Without a selection Ctrl-C ends the run.
terminal.attachCustomKeyEventHandler((event) => !(event.type === "keydown" && event.ctrlKey &&
  !event.altKey && !event.metaKey && event.key.toLowerCase() === "c" && terminal.hasSelection()));
window.polyfitPage = { terminal }; // for the browser's console and the page's tests

const discipline = new LineDiscipline();
let run = null; // the run in progress: {worker, mode, name, paused, ending, recentOutput, report}
let atLineStart = true; // whether the screen's last character is a line end
let screenUsed = false; // whether anything has been written to the screen
let progressShownAt = 0;
let savedReport = null; // the Report of the last run on a file, once it has ended

/* Writes `data` (text or the program's bytes) to the terminal, in slices:
   the terminal parses each write whole before it lets the page do anything
   else, so one large write would block the page. (A slice may end inside a
   UTF-8 sequence or a surrogate pair; the terminal joins them.) */
function show(data) {
  if (data.length === 0) return;
  for (let start = 0; start < data.length; start += WRITE_SLICE) {
    terminal.write(data.slice(start, start + WRITE_SLICE));
  }
  atLineStart = typeof data === "string" ? data.endsWith("\n") : data[data.length - 1] === 0x0a;
  screenUsed = true;
}

/* Writes one line of the page's own, in `colour`, on a line of its own;
   `apart` puts an empty line before it. */
function note(text, colour = NOTE, apart = false) {
  show((atLineStart ? "" : "\r\n") + (apart && screenUsed ? "\r\n" : "") + colour + text + RESET + "\r\n");
}

/* Shows the state of the page below the terminal: `state` is one of running,
   paused, ended; `status` the exit status once the run has ended. */
function setState(state, text, status = "") {
  stateLine.dataset.state = state;
  stateLine.dataset.status = status;
  stateLine.textContent = text;
  newRunButton.disabled = state !== "ended";
  stopButton.disabled = state === "ended";
}

// A worker is started ahead of its run while the page has nothing else to do,
// so that the next run finds its module loaded and compiled.
let spare = null; // {worker, failure}

/* Starts the spare worker, if there is none. */
function prepareWorker() {
  if (spare) return;
  const prepared = { worker: new Worker("worker.js"), failure: null };
  prepared.worker.onmessage = (event) => {
    if (event.data.type === "error") prepared.failure = event.data.message;
  };
  prepared.worker.onerror = (event) => {
    event.preventDefault();
    prepared.failure = event.message || "the program could not be loaded";
  };
  spare = prepared;
}

/* A worker for a new run: the spare one, or a new one when there is no spare
   or it failed to load (the new one then reports why). */
function takeWorker() {
  const taken = spare;
  spare = null;
  if (taken && !taken.failure) return taken.worker;
  taken?.worker.terminate();
  return new Worker("worker.js");
}

/* Starts a run in a fresh worker: `mode` "terminal", or "file" with `file`
   (a File or Blob) named `name`. */
function startRun(mode, file, name) {
  if (run) stopRun(`stopped to run ${name}`, false);
  discipline.reset();
  savedReport = null;
  saveButton.hidden = true;

  const worker = takeWorker();
  const report = mode === "file" ? new Report(SCREEN_LIMIT, TAIL_LIMIT, START_LIMIT) : null;
  const thisRun = { worker, mode, name, paused: false, ending: false, recentOutput: "", report };
  run = thisRun;
  worker.onmessage = (event) => {
    if (run === thisRun) receive(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    if (run === thisRun) fail(event.message || "the program could not be loaded");
  };
  if (mode === "file") {
    note(`polyfit < ${name}`);
    worker.postMessage({ type: "run", mode, file });
    setState("running", `Running on ${name}…`);
  } else {
    worker.postMessage({ type: "run", mode });
    setState("running", "Running: answer the questions in the terminal.");
    terminal.focus();
    prepareWorker(); // the program waits for typing: time enough to load the next
  }
}

/* Handles one message from the worker of the run in progress. */
function receive(message) {
  switch (message.type) {
    case "output":
      if (run.report) {
        showReportPart(message.bytes);
      } else {
        show(message.bytes);
        keepRecentOutput(message.bytes);
        if (run.recentOutput.endsWith(PAUSE_TEXT)) beginPause();
      }
      break;
    case "pause":
      beginPause();
      break;
    case "done":
      finish(message.status, message.fit);
      break;
    case "error":
      fail(message.message);
      break;
  }
}

/* Keeps the last characters the program wrote at the terminal (its output
   is ASCII where it matters here: its own words). */
function keepRecentOutput(bytes) {
  const last = bytes.subarray(Math.max(0, bytes.length - PAUSE_TEXT.length));
  run.recentOutput = (run.recentOutput + String.fromCharCode(...last)).slice(-PAUSE_TEXT.length);
}

/* The closing pause has begun: the next key ends the run. It begins when its
   words are on the screen, since a person may press a key at once, before
   the worker's 'pause' message (posted right after the words) is handled;
   the worker takes the key once it waits for it. */
function beginPause() {
  if (run.paused || run.ending) return;
  run.paused = true;
  setState("paused", "Press any key in the terminal to end the run.");
}

/* Keeps a part of a file's report and shows what the screen has room for. */
function showReportPart(bytes) {
  const report = run.report;
  const wasCut = report.cut;
  show(report.add(bytes));
  if (report.cut && !wasCut) {
    note("[… here the screen shows only the start of the report, and its last lines when the run ends; " +
      "save report.txt for all of it]");
  }
  const now = performance.now();
  if (now - progressShownAt > 250) {
    progressShownAt = now;
    stateLine.textContent = `Running on ${run.name}: ${formatSize(report.size)} of report so far…`;
  }
}

/* Ends the run that has ended with `status`: offers a file's report for saving
   and says how the run ended. A run that made `fit` leaves its worker to
   check it. */
function finish(status, fit) {
  const { worker, report, name } = run;
  run = null;
  if (fit) passOnCheck(worker, fit);
  else worker.terminate();
  if (report) {
    savedReport = report;
    saveButton.hidden = false;
    const { leftOut, text } = report.ending();
    if (leftOut > 0) {
      note(`[… ${formatSize(leftOut)} left out here, of ${groupDigits(report.size)} bytes in all; ` +
        "the saved report.txt has every byte]");
    }
    show(text);
  }
  const words = STATUS_WORDS[status] ?? "an unknown status";
  note(`[status ${status}: ${words}]`, status === 0 ? GOOD : BAD, true);
  note("Press Enter for a new run, or give it a file.");
  const ofWhat = report ? ` on ${name}` : "";
  setState("ended", `The run${ofWhat} ended with status ${status}: ${words}.`, String(status));
  const detail = { status, fit, name: report ? name : null, mode: report ? "file" : "terminal" };
  document.dispatchEvent(new CustomEvent("polyfit-run-ended", { detail }));
  // Enter in the terminal starts the next run, unless the person is busy
  // with the text box.
  if (document.activeElement?.id !== "paste-text") terminal.focus();
  prepareWorker();
}

/* Takes the double-precision check of `fit` from `worker`, which then ends,
   and passes it on in a "polyfit-fit-checked" event; the check is null where
   the worker failed. A new run does not wait for it. */
function passOnCheck(worker, fit) {
  const checked = (check) => {
    worker.terminate();
    document.dispatchEvent(new CustomEvent("polyfit-fit-checked", { detail: { fit, check } }));
  };
  worker.onmessage = (event) => {
    if (event.data.type === "check") checked(event.data.check);
    else if (event.data.type === "error") checked(null);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    checked(null);
  };
}

/* Ends the run in progress at once (Ctrl-C, the Stop button or a new file);
   `offerNewRun` says whether to tell how to start the next one. */
function stopRun(why, offerNewRun = true) {
  run.worker.terminate();
  run = null;
  note(`[${why}]`, BAD, true);
  if (offerNewRun) note("Press Enter for a new run, or give it a file.");
  setState("ended", `The run was ${why}.`, "stopped");
  document.dispatchEvent(new CustomEvent("polyfit-run-ended", { detail: { status: "stopped", why } }));
  if (offerNewRun) prepareWorker();
}

/* Ends the run in progress after a fault of the page or the module. The
   spare worker goes too: it may have met the same fault while loading. */
function fail(message) {
  run.worker.terminate();
  run = null;
  spare?.worker.terminate();
  spare = null;
  note(`The page could not run the program: ${message}`, FAULT, true);
  note("Press Enter to try again.");
  setState("ended", `Error: ${message}`, "error");
  document.dispatchEvent(new CustomEvent("polyfit-run-ended", { detail: { status: "error" } }));
}

function startTerminalRun() {
  if (!atLineStart) show("\r\n");
  startRun("terminal");
}

terminal.onData((data) => {
  if (!run) {
    if (data.includes("\r")) startTerminalRun();
    return;
  }
  if (run.mode === "file") {
    if (data.includes("\x03")) stopRun("stopped with Ctrl-C");
    return;
  }
  if (run.paused) {
    run.paused = false; // one key ends the pause, whatever it is
    run.ending = true; // and what is typed after it is for no one
    run.worker.postMessage({ type: "key" });
    setState("running", "Ending the run…");
    return;
  }
  if (run.ending) return;
  for (const action of discipline.feed(data)) {
    if (!run) break;
    if (action.echo) show(action.echo);
    else if (action.line !== undefined) run.worker.postMessage({ type: "input", text: action.line });
    else if (action.eof) run.worker.postMessage({ type: "eof" });
    else if (action.interrupt) stopRun("stopped with Ctrl-C");
  }
});

/* Runs the program on `file` (a File or Blob) named `name`. A file that
   cannot be read at all (gone, or a folder) is reported and leaves a run in
   progress alone; the worker reads the rest as the program asks for it. */
async function runOnFile(file, name) {
  const shownName = name.replace(/[\x00-\x1f\x7f-\x9f]/g, "?"); // no control sequences from a name
  try {
    await file.slice(0, 1).arrayBuffer();
  } catch (error) {
    note(`Could not read ${shownName}: ${error.message}`, FAULT, true);
    if (!run) setState("ended", `Could not read ${shownName}.`, "error");
    return;
  }
  startRun("file", file, shownName);
}

newRunButton.addEventListener("click", startTerminalRun);
saveButton.addEventListener("click", () => {
  if (savedReport) offer(savedReport.blob(), "report.txt");
});
stopButton.addEventListener("click", () => {
  if (run) stopRun("stopped");
});

const picker = element("pick-file");
picker.addEventListener("change", () => {
  const file = picker.files[0];
  picker.value = ""; // so that choosing the same file again runs it again
  if (file) runOnFile(file, file.name);
});

// A change of the points that the fit panel offers runs as a pasted text does.
onRunRequest((text, name) => runOnFile(new Blob([text]), name));

element("run-text").addEventListener("click", () => {
  const text = element("paste-text").value;
  runOnFile(new Blob([text]), "the pasted text");
});

// Dropping a file anywhere on the page: a cover says where it goes.
const dropCover = element("drop-cover");
let dragDepth = 0;
const carriesFile = (event) => [...event.dataTransfer.types].includes("Files");
document.addEventListener("dragenter", (event) => {
  if (!carriesFile(event)) return;
  dragDepth++;
  dropCover.hidden = false;
});
document.addEventListener("dragleave", (event) => {
  if (!carriesFile(event)) return;
  if (--dragDepth <= 0) {
    dragDepth = 0;
    dropCover.hidden = true;
  }
});
document.addEventListener("dragover", (event) => {
  if (carriesFile(event)) event.preventDefault();
});
document.addEventListener("drop", (event) => {
  if (!carriesFile(event)) return;
  event.preventDefault();
  dragDepth = 0;
  dropCover.hidden = true;
  const file = event.dataTransfer.files[0];
  if (file) runOnFile(file, file.name);
});

startRun("terminal");
