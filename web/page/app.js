// @ts-check
// The page: the program in a terminal, one Web Worker for each run.
//
// A run in the terminal gets what the person types, a line at a time, through
// the page's line discipline; a run on a file reads the file as from a pipe.
// The worker posts the program's output, the closing pause and the end of the
// run with its exit status (messages.js declares what passes between them). A
// fit is checked in double precision for the fit panel: a typed run's at its
// pause, a file run's after its end, while the page already shows that end.
//
// The page is in one of five states, and moves only as PAGE_MOVES allows:
//   idle      no run yet (the module loads);
//   running   a run goes on (at a terminal also after the key that ends its pause);
//   paused    a typed run waits at its closing pause for a key;
//   checking  the run has ended, the worker checks its fit;
//   ended     the run and its check are over.
// The page fires "polyfit-run-started", "polyfit-fit-ready" (the fit, before
// its check), "polyfit-fit-checked", "polyfit-degrees-ready" (the check's
// degree table, which comes last) and "polyfit-run-ended" for the fit panel,
// and "polyfit-table-read" (what the table reader made of a run's file) for the
// panel of points.
//
// A file, a paste or the table of points runs at the degree of the panel of
// points: its worker reads it as a table of two columns first and runs the
// program on the input made of it, as `polyfit --degree M FILE` does, or on the
// file itself where it is no table.

import { Terminal } from "./vendor/xterm.js";
import { FitAddon } from "./vendor/addon-fit.js";
import { LineDiscipline } from "./line-discipline.js";
import { Report, formatSize, groupDigits } from "./report.js";
import { TypedScreen } from "./typed-screen.js";
import { PasteFeed } from "./paste-feed.js";
import { offerPaste, setUpPasteOffer } from "./paste-offer.js";
import { offer } from "./download.js";
import { onRunRequest } from "./fit-panel.js"; // the plot of each run's fit, beside the console
import { statusVerdictWords } from "./check-words.js";
import { MESSAGE } from "./messages.js";
import { chosenDegree, onPointsRun } from "./points-panel.js";
import { loadProgram, programReady, startWorker } from "./program.js";
import { linkedInput, setUpCopyLink } from "./link.js";
import { onExampleRun } from "./explain-panel.js"; // the report explained, and the examples

// A file's report on the screen: whole up to SCREEN_LIMIT bytes; a longer one
// its first START_LIMIT bytes, then its last lines, from the last TAIL_LIMIT
// bytes, once the run has ended. A long report starts with the prompts for its
// points, all on one line, so more of its start shows nothing new; and the
// terminal's drawing of more text takes a core from the run.
const SCREEN_LIMIT = 100_000;
const START_LIMIT = 2048;
const TAIL_LIMIT = 8192;
const WRITE_SLICE = 4096; // characters or bytes given to the terminal at once
// A file run's screen is held: what is written to the terminal from the run's
// start waits until the run ends, or SCREEN_HOLD_MS have passed. The terminal's
// parsing and drawing of a report's start, and the browser's compiling of the
// code that does it, take the cores that the run needs; so a short run's
// report shows whole at its end, and a long one's start after the hold.
const SCREEN_HOLD_MS = 250;
// Typing is fed to the line discipline PASTE_SLICE characters at a time (a
// paste reaches the page whole), and a slice's lines go to the worker in one
// message. A long paste goes on only while the worker holds fewer than
// INPUT_AHEAD of its messages not yet taken by the program, and while the
// terminal has less than SCREEN_HIGH characters written to it and not yet
// drawn; once it has stopped for the terminal, it goes on when that has come
// down to SCREEN_LOW. A person's typing (up to TYPING_LIMIT characters
// waiting) is echoed at once whatever the program is doing, as at a terminal.
const PASTE_SLICE = 8192;
const INPUT_AHEAD = 4;
const SCREEN_HIGH = 262_144;
const SCREEN_LOW = 65_536;
const TYPING_LIMIT = 256;
// A paste into the terminal longer than this many characters is offered as a
// file run first.
const PASTE_OFFER_LIMIT = 1_000_000;
const PAUSE_TEXT = "Press any key to continue . . . "; // the program's closing pause
// The Save button's words, and what is said when a long report, made again
// for saving, cannot be saved.
const SAVE_WORDS = {
  button: "Save report.txt",
  making: "Making report.txt…",
  changed: (name) => `[report.txt was not saved: ${name} has changed since the run; run it again to save its report]`,
  failed: (why) => `[report.txt was not saved: ${why}]`,
};
const SAID_LIMIT = 2000; // the characters of an open line kept for a screen reader
const SAID_ERRORS = 5; // the error lines kept to be said with the next question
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
const newRunButton = /** @type {HTMLButtonElement} */ (element("new-run"));
const stopButton = /** @type {HTMLButtonElement} */ (element("stop"));
const saveButton = /** @type {HTMLButtonElement} */ (element("save"));
const terminalSaid = element("terminal-said"); // a polite live region: questions and errors
const fitPanel = element("fit-panel");

// The terminal's colours follow the page's: light or dark as the system asks.
// The program's and the page's coloured lines stay readable on either ground
// (minimumContrastRatio lightens or darkens a colour that would not).
const THEMES = {
  light: { background: "#fbfaf6", foreground: "#1d2125", cursor: "#1d2125", cursorAccent: "#fbfaf6",
    selectionBackground: "#b5d0ee" },
  dark: { background: "#000000", foreground: "#e6e6e3", cursor: "#e6e6e3", cursorAccent: "#000000",
    selectionBackground: "#3d5f87" },
};
const darkScheme = window.matchMedia("(prefers-color-scheme: dark)");
const currentTheme = () => (darkScheme.matches ? THEMES.dark : THEMES.light);

const terminal = new Terminal({
  convertEol: true,
  scrollback: 10000,
  cursorBlink: true,
  fontFamily: '"DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
  fontSize: window.innerWidth < 600 ? 12 : 14,
  theme: currentTheme(),
  minimumContrastRatio: 4.5,
});
darkScheme.addEventListener("change", () => {
  terminal.options.theme = currentTheme();
});
const fitAddon = new FitAddon();
terminal.loadAddon(fitAddon);
terminal.open(element("terminal"));
fitAddon.fit();
new ResizeObserver(() => fitAddon.fit()).observe(element("terminal"));
terminal.write("\x1b[?45h"); // reverse wraparound: Backspace goes back over a wrapped line
terminal.textarea?.setAttribute("aria-label", "The program's terminal: type your answers here");
// Keys the terminal leaves to the browser: Tab and Shift+Tab move the focus on
// (numbers never need a Tab, and a trap for the keyboard would leave every
// other control out of reach); Ctrl-C with text selected copies it, as in a
// terminal window. Without a selection Ctrl-C ends the run.
terminal.attachCustomKeyEventHandler((event) => {
  if (event.key === "Tab" && !event.ctrlKey && !event.altKey && !event.metaKey) return false;
  return !(event.type === "keydown" && event.ctrlKey && !event.altKey && !event.metaKey &&
    event.key.toLowerCase() === "c" && terminal.hasSelection());
});
window.polyfitPage = { terminal, plot: null, refit: () => fitAddon.fit() }; // for the browser's console and the page's tests

// The page's states and, for each, those it may move to.
const PAGE_MOVES = {
  idle: ["running", "ended"],
  running: ["running", "paused", "checking", "ended"],
  paused: ["running", "ended"],
  checking: ["running", "ended"],
  ended: ["running", "ended"],
};

/**
 * A run: its worker, how it reads, and what has come of it so far.
 * @typedef {object} Run
 * @property {Worker} worker
 * @property {"terminal" | "file"} mode
 * @property {string} [name] the file's name, for a file run
 * @property {Report | null} report a file run's report
 * @property {TypedScreen | null} typed what a typed run shows, and its output for report.txt
 * @property {boolean} reportWhole a typed run has come to its pause: its report is whole
 * @property {number} inFlight input messages sent to the worker and not yet taken whole
 * @property {string} recentOutput the last characters written at the terminal
 * @property {boolean} keyGiven the pause has had its key: what is typed now is for no one
 * @property {import("./messages.js").Fit | null} fit
 * @property {import("./messages.js").Check | null | undefined} check undefined until it comes
 * @property {number | "stopped" | "error" | null} status null until the run ends
 * @property {string} endWords how the run ended, in words
 * @property {TextDecoder} decoder for the lines said to a screen reader
 * @property {string} saidLine the line being written, not yet ended
 * @property {string[]} saidErrors error lines not yet said
 * @property {number} [degree] a file run's degree, for a file that is a table
 * @property {boolean} [tableOnly] the file runs only as a table
 * @property {boolean} [noteDue] the line that names the run is still to be shown
 * @property {import("./messages.js").TableRead | null} [table] what the table reader made of the file
 * @property {Blob} [file] a file run's file
 * @property {boolean} [saving] a file run's report is being made again for saving
 */

const page = {
  state: /** @type {keyof typeof PAGE_MOVES} */ ("idle"),
  /** @type {Run | null} */ run: null, // the current run, until the next starts
  atLineStart: true, // whether the screen's last character is a line end
  screenUsed: false, // whether anything has been written to the screen
  progressShownAt: 0,
  screenPending: 0, // characters written to the terminal and not yet drawn
  /** @type {(string | Uint8Array)[] | null} */ held: null, // what a file run's hold keeps back, in order
  heldUntil: 0, // the timer that ends the hold
  heldForScreen: false, // a paste waits for the terminal to catch up
};

/* Moves the page to `state`; a move that PAGE_MOVES does not allow is a fault
   of the page's own. */
function moveTo(state) {
  if (!PAGE_MOVES[page.state].includes(state)) throw new Error(`the page cannot go from ${page.state} to ${state}`);
  page.state = state;
  render();
}

/* Whether a run's program goes on (its worker holds input and output). */
const live = () => page.state === "running" || page.state === "paused";

/* Writes `data` (text or the program's bytes) to the terminal, in slices:
   the terminal parses each write whole before it lets the page do anything
   else, so one large write would block the page. (A slice may end inside a
   UTF-8 sequence or a surrogate pair; the terminal joins them.) */
function show(data) {
  if (data.length === 0) return;
  if (page.held) {
    page.held.push(data);
  } else {
    for (let start = 0; start < data.length; start += WRITE_SLICE) {
      const slice = data.slice(start, start + WRITE_SLICE);
      page.screenPending += slice.length;
      terminal.write(slice, () => drawn(slice.length));
    }
  }
  page.atLineStart = typeof data === "string" ? data.endsWith("\n") : data[data.length - 1] === 0x0a;
  page.screenUsed = true;
}

/* Holds what is written to the terminal, after what is held already, until
   releaseScreen() or for SCREEN_HOLD_MS from now. */
function holdScreen() {
  page.held ??= [];
  clearTimeout(page.heldUntil);
  page.heldUntil = setTimeout(releaseScreen, SCREEN_HOLD_MS);
}

/* Writes what was held, in order; from now on what is written shows at once. */
function releaseScreen() {
  clearTimeout(page.heldUntil);
  const held = page.held ?? [];
  page.held = null;
  for (const data of held) show(data);
}

/* The terminal has drawn `count` characters written to it: a paste held back
   for it goes on once it has caught up. */
function drawn(count) {
  page.screenPending -= count;
  if (page.heldForScreen && page.screenPending <= SCREEN_LOW) {
    page.heldForScreen = false;
    pump();
  }
}

/* Writes one line of the page's own, in `colour`, on a line of its own;
   `apart` puts an empty line before it. */
function note(text, colour = NOTE, apart = false) {
  show((page.atLineStart ? "" : "\r\n") + (apart && page.screenUsed ? "\r\n" : "") + colour + text + RESET + "\r\n");
}

/* The status line's words for the run's check, and whether they point to the
   fit panel; null while there is nothing to say of it. */
function verdictPart(run) {
  if (!run || run.status === "stopped" || run.status === "error") return null;
  if (run.fit === null || run.check === undefined) return null;
  return statusVerdictWords(run.check?.verdict ?? null);
}

/* Shows the page's state in the status line below the terminal (data-state,
   data-status, its words, and the check's verdict, linked to the fit panel)
   and which buttons work. */
function render() {
  const { state, run } = page;
  stateLine.dataset.state = state;
  stateLine.dataset.status = run?.status === null || run?.status === undefined ? "" : String(run.status);
  let words = "Starting…";
  if (state === "running" && run.mode === "file") words = `Running on ${run.name}…`;
  else if (state === "running") {
    words = run.keyGiven ? "Ending the run…" : "Running: answer the questions in the terminal.";
  } else if (state === "paused") words = "Press any key in the terminal to end the run.";
  else if (state === "checking" || state === "ended") words = run.endWords;
  const verdict = verdictPart(run);
  if (state === "checking") words += " Checking the fit in double precision…";
  /** @type {(string | Node)[]} */
  const parts = [document.createTextNode(verdict ? words.replace(/\.$/, "") + " — " : words)];
  if (verdict) {
    parts.push(document.createTextNode(verdict.words));
    if (verdict.link) {
      const link = document.createElement("a");
      link.href = "#fit-panel";
      link.id = "run-verdict-link";
      link.textContent = verdict.link;
      parts.push(": ", link);
    }
    parts.push(".");
  }
  stateLine.dataset.verdict = verdict ? (run.check?.verdict ?? "none") : "";
  stateLine.replaceChildren(...parts);
  const hadFocus = document.activeElement;
  newRunButton.disabled = !(state === "checking" || state === "ended");
  stopButton.disabled = !live();
  // A button that the new state disables would drop the focus to the page's
  // start: it goes to the button that now does the next thing.
  if (hadFocus instanceof HTMLButtonElement && hadFocus.disabled) {
    (newRunButton.disabled ? stopButton : newRunButton).focus();
  }
}

// A worker is started ahead of its run while the page has nothing else to do,
// so that the next run finds its module loaded and compiled.
let spare = null; // {worker, failure}

/* Starts the spare worker, if there is none. */
function prepareWorker() {
  if (spare || !programReady()) return;
  const prepared = { worker: startWorker(), failure: null };
  prepared.worker.onmessage = (event) => {
    if (event.data.type === MESSAGE.ERROR) prepared.failure = event.data.message;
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
  return startWorker();
}

/** Posts `message` to the worker of `run`.
    @param {Run} run @param {import("./messages.js").ToWorker} message */
const tell = (run, message) => run.worker.postMessage(message);

const fire = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));

/** Starts a run in a fresh worker: `mode` "terminal", or "file" with `file`
   (a File or Blob) named `name`. A typed run wants input: the terminal takes
   the focus. A file run with `options.degree` is read as a table first; with
   `options.tableOnly` it runs only as a table.
   @param {"terminal" | "file"} mode @param {Blob} [file] @param {string} [name]
   @param {{degree?: number, tableOnly?: boolean}} [options] */
function startRun(mode, file, name, { degree, tableOnly = false } = {}) {
  if (!programReady()) {
    loadProgram().then(() => startRun(mode, file, name, { degree, tableOnly }), cannotLoad);
    return;
  }
  if (live()) stopRun(`stopped to run ${name}`, false);
  if (mode === "file") holdScreen();
  page.run?.worker?.terminate(); // a check still under way is for a run that is over
  discipline.reset();
  feed.clear();
  saveButton.hidden = true;

  const worker = takeWorker();
  /** @type {Run} */
  const thisRun = {
    worker, mode, name, report: mode === "file" ? new Report(SCREEN_LIMIT, TAIL_LIMIT, START_LIMIT) : null,
    typed: mode === "terminal" ? new TypedScreen(SCREEN_LIMIT, TAIL_LIMIT) : null, reportWhole: false, inFlight: 0,
    recentOutput: "", keyGiven: false, fit: null, check: undefined, status: null, endWords: "",
    decoder: new TextDecoder(), saidLine: "", saidErrors: [], degree, tableOnly, noteDue: false, table: null, file,
  };
  page.run = thisRun;
  worker.onmessage = (event) => {
    if (page.run === thisRun) receive(thisRun, event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    if (page.run !== thisRun) return;
    if (page.state === "checking") takeCheck(thisRun, null); // the run is whole; its check failed
    else if (live()) fail(event.message || "the program could not be loaded");
  };
  terminalSaid.textContent = "";
  if (mode === "file") {
    // Named once the worker has said whether the file is a table.
    if (degree !== undefined) thisRun.noteDue = true;
    else note(`polyfit < ${name}`);
    tell(thisRun, fileRunMessage(thisRun));
  } else {
    tell(thisRun, { type: MESSAGE.RUN, mode });
  }
  moveTo("running");
  fire("polyfit-run-started", { mode, name: mode === "file" ? name : null });
  if (mode === "terminal") {
    terminal.focus();
    prepareWorker(); // the program waits for typing: time enough to load the next
  }
}

/** The message that starts `run`, a file run, in a worker; `saving` for
    the same run made again for its whole report.
    @param {Run} run @returns {import("./messages.js").ToWorker} */
function fileRunMessage(run, saving = false) {
  const { file, degree, tableOnly } = run;
  return { type: MESSAGE.RUN, mode: "file", file, ...(degree === undefined ? {} : { degree, tableOnly }),
    sentBytes: SCREEN_LIMIT + 1, tailBytes: TAIL_LIMIT, saving };
}

/** Handles one message from the worker of the current run.
    @param {Run} run @param {import("./messages.js").ToPage} message */
function receive(run, message) {
  if (run.noteDue && message.type !== MESSAGE.TABLE && message.type !== MESSAGE.ERROR) {
    run.noteDue = false;
    note(`polyfit ${run.tableOnly ? `--degree ${run.degree} ` : ""}< ${run.name}`);
  }
  switch (message.type) {
    case MESSAGE.TABLE:
      takeTable(run, message.table, message.input);
      break;
    case MESSAGE.OUTPUT:
      if (!live()) return;
      if (run.report) {
        showReportPart(message.bytes);
      } else {
        showTypedOutput(run, message.bytes);
        keepRecentOutput(message.bytes);
        saySome(run, message.bytes);
        if (run.recentOutput.endsWith(PAUSE_TEXT)) beginPause();
      }
      break;
    case MESSAGE.FIT: // a typed run's fit, at its pause: checked while the report is read
      run.fit = message.fit;
      tell(run, { type: MESSAGE.CHECK });
      fire("polyfit-fit-ready", { fit: run.fit, name: null, mode: run.mode });
      break;
    case MESSAGE.PAUSE:
      beginPause();
      break;
    case MESSAGE.TAKEN:
      run.inFlight--;
      pump();
      break;
    case MESSAGE.WAITING: // the end of a long stretch shows once all typing is taken
      if (live() && run.inFlight === 0 && feed.empty) showStretchEnd(run);
      break;
    case MESSAGE.PROGRESS:
      if (!live()) return;
      run.report.grow(message.size);
      showProgress(run.report);
      break;
    case MESSAGE.DONE:
      if (message.report) run.report.end(message.report);
      finish(message.status, message.fit);
      break;
    case MESSAGE.CHECK:
      takeCheck(run, message.check);
      break;
    case MESSAGE.DEGREES:
      takeDegrees(run, message.degrees);
      break;
    case MESSAGE.EXPLANATION:
      fire("polyfit-explanation", { explanation: message.explanation });
      break;
    case MESSAGE.ERROR:
      if (page.state === "checking") takeCheck(run, null);
      else if (run.check?.statistics && !run.check.statistics.degrees) takeDegrees(run, null);
      else if (live()) fail(message.message);
      break;
  }
}

// The file of the last run that was a table, run again at another degree.
let lastTable = null; // {file, name, tableOnly}

/* Runs the last table again at the degree of the field. */
function runTableAgain() {
  if (lastTable) runOnFile(lastTable.file, lastTable.name, { degree: chosenDegree(), tableOnly: lastTable.tableOnly });
}

/* What the table reader made of the run's file, before the run: a table runs
   as `polyfit --degree M`; a text that looks like a table but is not one
   runs as the program's input, the reader's error shown before the program's. */
function takeTable(run, table, input) {
  run.noteDue = false;
  if (table.points > 0) {
    run.table = table;
    lastTable = { file: run.file, name: run.name, tableOnly: run.tableOnly };
    const names = table.has_header ? ` (x = ${table.x_name}, f = ${table.f_name})` : "";
    note(`polyfit --degree ${run.degree} < ${run.name}`);
    note(`[${table.points.toLocaleString("en")} point${table.points === 1 ? "" : "s"} from 2 columns${names}]`
      .replace(/[\x00-\x1f\x7f-\x9f]/g, "?"));
  } else if (run.tableOnly) {
    note(`polyfit --degree ${run.degree} < ${run.name}`);
  } else {
    note(`polyfit < ${run.name}`);
    if (table.looks_like_table) note(`[read as a table of two columns: ${table.error}]`.replace(/[\x00-\x1f\x7f-\x9f]/g, "?"), BAD);
  }
  fire("polyfit-table-read", { table, input, name: run.name, degree: run.degree });
}

/* Keeps the last characters the program wrote at the terminal (its output
   is ASCII where it matters here: its own words). */
function keepRecentOutput(bytes) {
  const last = bytes.subarray(Math.max(0, bytes.length - PAUSE_TEXT.length));
  page.run.recentOutput = (page.run.recentOutput + String.fromCharCode(...last)).slice(-PAUSE_TEXT.length);
}

/* Shows what the screen shows of a typed run's output, and keeps it for the
   report. The pause's words are no part of the report: the stretch before
   them ends, and they show whole, as does what follows them. */
function showTypedOutput(run, bytes) {
  if (run.reportWhole) {
    show(bytes);
    return;
  }
  if (bytes.length === PAUSE_TEXT.length && String.fromCharCode(...bytes) === PAUSE_TEXT) {
    showStretchEnd(run);
    run.reportWhole = true;
    saveButton.hidden = false;
    show(bytes);
    return;
  }
  showTypedPart(run, () => run.typed.output(bytes));
}

/* Shows the text `share()` gives, a typed run's share of echo or output;
   says so where a long stretch is cut short. */
function showTypedPart(run, share) {
  const wasCut = run.typed.cut;
  show(share());
  if (run.typed.cut && !wasCut) {
    note("[… here the screen leaves out the rest of a long stretch of typing and output; its last lines " +
      "show when the program asks again or pauses, and Save report.txt then gives all of the output]");
  }
}

/* The program waits again: the end of a long stretch shows. */
function showStretchEnd(run) {
  const ending = run.typed.endStretch();
  if (!ending) return;
  const echoed = ending.echoLeftOut > 0 ? ` and ${groupDigits(ending.echoLeftOut)} characters of typing` : "";
  note(`[… ${formatSize(ending.leftOut)} of output${echoed} left out here; the saved report.txt has every ` +
    "byte of the output]");
  show(ending.text);
}

/* Says to a screen reader, through the polite live region, what a typed run
   asks and what it refuses: its error lines and the question it then waits
   on (the line the output leaves open). The report itself is left to the
   terminal, and the pause to the status line. */
function saySome(run, bytes) {
  const lines = (run.saidLine + run.decoder.decode(bytes, { stream: true })).split("\n");
  // A question is short: of a line a million values long only its end is kept.
  run.saidLine = lines.pop().slice(-SAID_LIMIT);
  run.saidErrors.push(...lines.filter((line) => line.startsWith("Error:")));
  run.saidErrors.splice(0, run.saidErrors.length - SAID_ERRORS);
  // The program writes an error line and the question after it in two
  // pieces: they are said together, once the question is there.
  const question = run.saidLine.trim();
  const atPause = run.saidLine === PAUSE_TEXT;
  if (!question || (atPause && run.saidErrors.length === 0)) return;
  terminalSaid.textContent = [...run.saidErrors, ...(atPause ? [] : [question])].join(" ");
  run.saidErrors = [];
}

/* The closing pause has begun: the next key ends the run. It begins when its
   words are on the screen, since a person may press a key at once, before
   the worker's 'pause' message (posted right after the words) is handled;
   the worker takes the key once it waits for it. */
function beginPause() {
  if (page.state !== "running" || page.run.keyGiven) return;
  feed.clear(); // what was pasted beyond the program's last question does not end the pause
  moveTo("paused");
}

/* Ends the pause: the program goes on to its end. */
function endPause() {
  page.run.keyGiven = true; // one key ends the pause, whatever it is
  tell(page.run, { type: MESSAGE.KEY });
  moveTo("running");
}

/* Keeps a part of a file's report and shows what the screen has room for. */
function showReportPart(bytes) {
  const report = page.run.report;
  const wasCut = report.cut;
  show(report.add(bytes));
  if (report.cut && !wasCut) {
    note("[… here the screen shows only the start of the report, and its last lines when the run ends; " +
      "save report.txt for all of it]");
  }
  showProgress(report);
}

/* Says in the status line how far the report has come, now and then. */
function showProgress(report) {
  const now = performance.now();
  if (now - page.progressShownAt > 250) {
    page.progressShownAt = now;
    stateLine.textContent = `Running on ${page.run.name}: ${formatSize(report.size)} of report so far…`;
  }
}

/* Ends the run that has ended with `status`: offers a file's report for saving
   and says how the run ended. `fit` is a file run's fit: its worker is kept to
   check it (a typed run's fit came at its pause). */
function finish(status, fit) {
  const run = page.run;
  run.status = status;
  if (fit) run.fit = fit;
  if (fit && run.table?.has_header) fit.axisNames = { x: run.table.x_name, f: run.table.f_name };
  const { report, name } = run;
  if (report) {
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
  run.endWords = `The run${ofWhat} ended with status ${status}: ${words}.`;
  if (fit) fire("polyfit-fit-ready", { fit, name: report ? name : null, mode: run.mode });
  releaseScreen();
  const checkDue = run.fit !== null && run.check === undefined;
  if (!checkDue) run.worker.terminate();
  moveTo(checkDue ? "checking" : "ended");
  fire("polyfit-run-ended", { status, fit: run.fit, name: report ? name : null, mode: run.mode });
  if (!checkDue) showVerdict();
  prepareWorker();
}

/* The double-precision check of the current run's fit has come (null: the
   worker failed to make it): it goes to the fit panel, and to the status line. */
function takeCheck(run, check) {
  if (run.fit === null || run.check !== undefined) return;
  run.check = check;
  fire("polyfit-fit-checked", { fit: run.fit, check });
  // The table of degrees is asked for once the fit panel has drawn the fit (in
  // its tasks queued by now), so that the worker does not take a core from it.
  if (check?.statistics && !check.statistics.degrees) {
    setTimeout(() => {
      if (page.run === run && !check.statistics.degrees) tell(run, { type: MESSAGE.DEGREES });
    }, 0);
  }
  if (page.state === "checking") {
    // The degree table follows, unless the check failed.
    if (check === null || !check.statistics) run.worker.terminate();
    moveTo("ended");
    showVerdict();
  } else {
    render();
  }
}

/* The degree table of the current run's check has come (null: the worker
   failed to make it): it goes into the check, and to the fit panel. A file
   run's worker has nothing more to do then. */
function takeDegrees(run, degrees) {
  const statistics = run.check?.statistics;
  if (!statistics || statistics.degrees) return;
  statistics.degrees = degrees ?? { failed: true };
  fire("polyfit-degrees-ready", { fit: run.fit, check: run.check });
  if (page.state === "ended") run.worker.terminate();
}

/* At the end of a run with a verdict, brings the verdict into view where the
   fit panel is not on the screen beside the terminal (a phone). */
function showVerdict() {
  if (page.run?.fit === null || page.run?.check === undefined) return;
  // The panel draws in the next task (fit-panel.js): the verdict is placed then.
  setTimeout(() => {
    const verdict = element("fit-verdict");
    const box = fitPanel.getBoundingClientRect();
    const inView = box.top >= 0 && verdict.getBoundingClientRect().bottom <= window.innerHeight;
    if (!inView) fitPanel.scrollIntoView({ block: "start" });
  }, 50);
}

/* Ends the live run at once (Ctrl-C, the Stop button or a new file);
   `offerNewRun` says whether to tell how to start the next one. */
function stopRun(why, offerNewRun = true) {
  const run = page.run;
  releaseScreen();
  run.worker.terminate();
  feed.clear();
  run.status = "stopped";
  run.endWords = `The run was ${why}.`;
  note(`[${why}]`, BAD, true);
  if (offerNewRun) note("Press Enter for a new run, or give it a file.");
  moveTo("ended");
  fire("polyfit-run-ended", { status: "stopped", why, fit: null, name: null, mode: run.mode });
  if (offerNewRun) prepareWorker();
}

/* Ends the live run after a fault of the page or the module. The spare
   worker goes too: it may have met the same fault while loading. */
function fail(message) {
  const run = page.run;
  releaseScreen();
  run.worker.terminate();
  feed.clear();
  run.status = "error";
  run.endWords = `Error: ${message}`;
  spare?.worker.terminate();
  spare = null;
  note(`The page could not run the program: ${message}`, FAULT, true);
  note("Press Enter to try again.");
  moveTo("ended");
  fire("polyfit-run-ended", { status: "error", fit: null, name: null, mode: run.mode });
}

function startTerminalRun() {
  if (!page.atLineStart) show("\r\n");
  startRun("terminal");
}

const discipline = new LineDiscipline();
const feed = new PasteFeed(PASTE_SLICE);
let pumpDue = false; // a slice of the feed is to be taken in a task of its own

/* Takes what was typed or pasted (xterm's data, or a long paste chosen to be
   typed): starts a run at Enter when none goes on, ends the pause, or feeds
   it to the line discipline, a slice at a time. Ctrl-C alone overtakes
   the rest of a paste still being fed (keys typed ahead stay, in order). */
function takeTyping(data) {
  const run = page.run;
  if (!live()) {
    if (data.includes("\r")) startTerminalRun();
    return;
  }
  if (run.mode === "file") {
    if (data.includes("\x03")) stopRun("stopped with Ctrl-C");
    return;
  }
  if (page.state === "paused") {
    endPause();
    return;
  }
  if (run.keyGiven) return;
  if (data === "\x03" && feed.length > TYPING_LIMIT) feed.clear(); // a paste's rest, not keys typed ahead
  feed.add(data);
  pump();
}

/* Feeds the next slice in a task of its own, if the worker and the terminal
   have room for it (a person's few keys always go). */
function pump() {
  const run = page.run;
  if (pumpDue || feed.empty || page.state !== "running" || run.mode !== "terminal" || run.keyGiven) return;
  if (feed.length > TYPING_LIMIT) {
    if (run.inFlight >= INPUT_AHEAD) return; // the worker's "taken" calls again
    if (page.screenPending >= SCREEN_HIGH) {
      page.heldForScreen = true; // drawn() calls again
      return;
    }
  }
  pumpDue = true;
  nextTask.port2.postMessage(null); // a task at once, unlike a timer's at least 4 ms
}
const nextTask = new MessageChannel();
nextTask.port1.onmessage = () => {
  pumpDue = false;
  feedSlice();
};

/* Feeds one slice of the feed to the line discipline: its echo shown, its
   finished lines sent to the worker in one message. */
function feedSlice() {
  const run = page.run;
  if (page.state !== "running" || run.mode !== "terminal" || run.keyGiven) return;
  /** @type {{echo?: string, line?: string, eof?: boolean, interrupt?: boolean}[]} */
  const actions = discipline.feed(feed.take());
  let lines = "";
  const sendLines = () => {
    if (!lines) return;
    run.saidLine = ""; // the echo ended the question's line
    run.inFlight++;
    tell(run, { type: MESSAGE.INPUT, text: lines });
    lines = "";
  };
  for (const action of actions) {
    if (!live()) return;
    if (action.echo) showTypedPart(run, () => run.typed.echo(action.echo));
    else if (action.line !== undefined) lines += action.line;
    else if (action.eof) {
      sendLines();
      run.saidLine = "";
      tell(run, { type: MESSAGE.EOF });
    } else if (action.interrupt) {
      stopRun("stopped with Ctrl-C");
      return;
    }
  }
  sendLines();
  pump();
}

terminal.onData(takeTyping);

/* Runs the program on `file` (a File or Blob) named `name`. A file that
   cannot be read at all (gone, or a folder) is reported and leaves a run in
   progress alone; the worker reads the rest as the program asks for it. */
/** @param {Blob} file @param {string} name @param {{degree?: number, tableOnly?: boolean}} [options] */
async function runOnFile(file, name, options = {}) {
  const shownName = name.replace(/[\x00-\x1f\x7f-\x9f]/g, "?"); // no control sequences from a name
  try {
    await file.slice(0, 1).arrayBuffer();
  } catch (error) {
    note(`Could not read ${shownName}: ${error.message}`, FAULT, true);
    if (!live()) {
      page.run?.worker?.terminate(); // a check still under way is for a run that is over
      page.run = /** @type {Run} */ ({ mode: "file", name: shownName, status: "error", fit: null, check: undefined,
        endWords: `Could not read ${shownName}.` });
      moveTo("ended");
    }
    return;
  }
  startRun("file", file, shownName, options);
}

newRunButton.addEventListener("click", startTerminalRun);
saveButton.addEventListener("click", () => {
  const run = page.run;
  if (run?.report && run.status !== null) saveFileReport(run);
  else if (run?.typed && run.reportWhole) offer(run.typed.blob(), "report.txt"); // a typed run's, from its pause
});

/* Saves the report of `run`, a file run that has ended: as it came, or made
   again by a run of the program on the same file when only its start and end
   came (a long one), and saved once it is known to be the same report. */
async function saveFileReport(run) {
  const kept = run.report.blob();
  if (kept) {
    offer(kept, "report.txt");
    return;
  }
  if (run.saving) return;
  run.saving = true;
  saveButton.textContent = SAVE_WORDS.making;
  saveButton.setAttribute("aria-disabled", "true");
  let why = null;
  try {
    const whole = await makeReportAgain(run);
    if (await run.report.takeWhole(whole)) offer(whole, "report.txt");
    else why = SAVE_WORDS.changed(run.name);
  } catch (error) {
    why = SAVE_WORDS.failed(error instanceof Error ? error.message : String(error));
  }
  run.saving = false;
  saveButton.textContent = SAVE_WORDS.button;
  saveButton.removeAttribute("aria-disabled");
  if (why && page.run === run) {
    note(why, BAD, true);
    terminalSaid.textContent = why;
  }
}

/* Runs the program of `run` again, in a worker of its own, for its whole
   report: resolves to it as a Blob. */
function makeReportAgain(run) {
  return new Promise((resolve, reject) => {
    const worker = startWorker();
    const settle = (settler, value) => {
      worker.terminate();
      settler(value);
    };
    worker.onmessage = (event) => {
      /** @type {import("./messages.js").ToPage} */
      const message = event.data;
      if (message.type === MESSAGE.REPORT) settle(resolve, message.report);
      else if (message.type === MESSAGE.ERROR) settle(reject, new Error(message.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      settle(reject, new Error(event.message || "the program could not be loaded"));
    };
    worker.postMessage(fileRunMessage(run, true));
  });
}

// A long paste into the terminal is offered as a file run first; xterm.js
// takes a shorter one. (Listened for before the terminal's own listeners.)
element("terminal").addEventListener("paste", (event) => {
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (text.length <= PASTE_OFFER_LIMIT) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  offerPaste(text).then((choice) => {
    if (choice === "file") {
      runOnFile(new Blob([text]), "the pasted text");
    } else if (choice === "typing") {
      terminal.focus();
      if (!live()) startTerminalRun();
      takeTyping(text);
    }
  });
}, { capture: true });
setUpPasteOffer(() => terminal.focus());

// "Press Enter for a new run": Enter starts one where no control has the
// focus (a button clicked in a browser that does not focus it, or the focus
// left on the page's body after Stop).
document.addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || event.defaultPrevented || event.repeat) return;
  if (live() || page.state === "idle") return;
  if (event.target !== document.body && event.target !== document.documentElement) return;
  event.preventDefault();
  startTerminalRun();
});
// At the pause the report is whole: Stop ends the pause as a key does.
stopButton.addEventListener("click", () => {
  if (page.state === "paused") endPause();
  else if (live()) stopRun("stopped");
});

// The skip link and the status line's link to the verdict move the focus too,
// not only the view.
element("skip-to-terminal").addEventListener("click", (event) => {
  event.preventDefault();
  terminal.focus();
  element("terminal").scrollIntoView({ block: "nearest" });
});
stateLine.addEventListener("click", (event) => {
  if (!(event.target instanceof HTMLAnchorElement)) return;
  event.preventDefault();
  fitPanel.scrollIntoView({ block: "start" });
  fitPanel.focus({ preventScroll: true });
});

const picker = /** @type {HTMLInputElement} */ (element("pick-file"));
picker.addEventListener("change", () => {
  const file = picker.files[0];
  picker.value = ""; // so that choosing the same file again runs it again
  if (file) runOnFile(file, file.name, { degree: chosenDegree() });
});

// A change of the points that the fit panel offers runs as a pasted text does.
onRunRequest((text, name) => runOnFile(new Blob([text]), name));
element("rerun-table").addEventListener("click", runTableAgain);
element("degree").addEventListener("keydown", (event) => {
  if (event.key === "Enter") runTableAgain();
});
// An example data set runs as a file does.
onExampleRun((blob, name) => runOnFile(blob, name));
// The table of points runs as a table only: a wrong value is the reader's error.
onPointsRun((text, name, degree) => runOnFile(new Blob([text]), name, { degree, tableOnly: true }));

// An empty box is not run: the program would only say that its input ended.
element("run-text").addEventListener("click", () => {
  const box = /** @type {HTMLTextAreaElement} */ (element("paste-text"));
  const text = box.value;
  const empty = text.trim() === "";
  element("paste-text-empty").hidden = !empty;
  if (empty) box.focus();
  else runOnFile(new Blob([text]), "the pasted text", { degree: chosenDegree() });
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
  if (file) runOnFile(file, file.name, { degree: chosenDegree() });
});

setUpCopyLink();

/* Opens the run that the address asks for: on the points that a link carries
   (link.js), else at the terminal, once the program is loaded. */
async function openFromAddress() {
  try {
    await loadProgram();
  } catch (error) {
    cannotLoad(error);
    return;
  }
  const linked = await linkedInput(location.hash);
  if (linked === null) startRun("terminal");
  else openLinked(linked);
}

/* Runs the points of a link, or refuses the link in one line: nothing runs. */
function openLinked(linked) {
  if ("input" in linked) runOnFile(new Blob([linked.input]), "the linked points");
  else refuse(linked.error);
}

/* Says `why` in one line, in the terminal and the status line, with no run. */
function refuse(why) {
  if (live()) stopRun("stopped", false);
  page.run?.worker?.terminate(); // a check still under way is for a run that is over
  note(why, FAULT);
  page.run = /** @type {Run} */ ({ mode: "file", status: "error", fit: null, check: undefined, endWords: why });
  moveTo("ended");
}

/* The program could not be loaded: says why; Enter tries again. */
function cannotLoad(error) {
  page.run?.worker?.terminate();
  note(`The page could not run the program: ${error.message}`, FAULT, true);
  note("Press Enter to try again.");
  page.run = /** @type {Run} */ ({ mode: "terminal", status: "error", fit: null, check: undefined,
    endWords: `Error: ${error.message}` });
  moveTo("ended");
}

openFromAddress();
// A link pasted into the address bar of the open page changes only its fragment.
window.addEventListener("hashchange", async () => {
  const linked = await linkedInput(location.hash);
  if (linked !== null && page.state !== "idle") openLinked(linked);
});
