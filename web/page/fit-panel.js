// The panel beside the console that shows a finished fit: the verdict of the
// page's check on it, with its measured cause and the changes of variable that
// were tried and held (each with a button that runs it in the terminal), the
// plots, R² and the RMS of the residuals, and the coefficients of the program's
// fit beside those of the exact least-squares fit. It saves the plots as PNG or
// SVG and copies the coefficients. Below the figures, which degree and how
// sure (statistics-panel.js); it saves the points with both fits and the bands
// as CSV, and the coefficients as CSV and JSON.
//
// It listens for the page's events. "polyfit-run-started" {mode, name} clears
// it: the fit of a run before is not shown as if it were the new run's.
// "polyfit-fit-ready" {fit, name} hands over the worker's {n, m, x, f, C} of a
// whole fit (a typed run's at its pause, a file run's at its end, with the
// file's name), and "polyfit-fit-checked" {fit, check} follows with the same
// fit and its parsed check (src/analysis/check_fit_json.cpp; null if there is none): the
// plots are drawn then. "polyfit-run-ended" {status, fit, name, why} gives the
// exit status (or "stopped", "error"), and the words for a run that was
// stopped: a run that ended without a fit says so here. A change's run is asked
// of the page through onRunRequest().
//
// The panel's root carries data-state (waiting, checking, drawn, cleared) and
// data-verdict (the check's word: holds, coefficients-off, curve-off,
// cannot-say; "none" without a check).

import { offer } from "./download.js";
import { axisNames, drawFit } from "./plot.js";
import { buildPlotData, coefficientsText, floatText, ordinal, reportText } from "./plot-data.js";
import { plotSvg } from "./plot-svg.js";
import { coefficientsCsv, coefficientsJson, pointsCsv } from "./fit-statistics.js";
import { clearStatistics, showDegrees, showStatistics } from "./statistics-panel.js";
import { checkWords, mapBackLine, RUNNABLE_TRIALS, trialButtonLabel, trialInput } from "./check-words.js";

const element = (id) => document.getElementById(id);
const panel = element("fit-panel");
const reasonLine = element("fit-reason");
const shown = element("fit-shown");
const plots = element("fit-plots");
const figures = element("fit-figures").tBodies[0];
const verdictWord = element("fit-verdict-word");
const verdictText = element("fit-verdict-text");
const causeLine = element("fit-cause");
const adviceList = element("fit-advice");
const mappedLine = element("fit-mapped");
const ruleLine = element("fit-rule");
const copyState = element("copy-state");

// Why a run left nothing to plot, by its exit status.
const NO_FIT_WORDS = {
  1: "the run ended on bad input, or before the input was complete (status 1)",
  2: "no polynomial of this degree could be fitted to these points (status 2)",
  3: "the program ran out of memory (status 3)",
  4: "the report could not be written (status 4)",
  error: "the page could not run the program",
};

// The verdict's headline, by its word ("none": the run came without a check).
const VERDICT_HEADLINES = {
  holds: "Holds",
  "coefficients-off": "Coefficients off",
  "curve-off": "Curve off",
  "cannot-say": "Cannot say",
  none: "No check",
};

const WITHIN_RESOLUTION = "0 within float resolution";

let shownFit = null; // {plot, fit, check, name} of the fit on show
let awaited = null; // {fit, name, trial} of the run that ended last, until its check comes
let runRequest = null; // the page's function that runs a text: (text, name) => void
let requested = null; // {name, trial} of the change whose run was asked for last

/* Lets the page run a change of the points that the panel offers:
   `handler(text, name)` starts a file run on `text` (the program's input)
   named `name`. */
export function onRunRequest(handler) {
  runRequest = handler;
}

/* A figure for the table: `digits` significant digits, a dash for a number
   that is not finite (null in the check's JSON). */
function figure(value, digits = 7) {
  if (value === null || !Number.isFinite(value)) return "–";
  const size = Math.abs(value);
  if (size !== 0 && (size >= 1e9 || size < 1e-3)) return value.toExponential(digits - 1);
  return String(Number(value.toPrecision(digits)));
}

/* The program's coefficient as its report prints it (six significant digits),
   with the stored float beside it where the two differ: [printed, stored or
   null]. */
function programCoefficient(c) {
  const printed = reportText(c);
  const stored = floatText(c);
  return [printed, printed === stored ? null : stored];
}

/* The program's coefficient less the least-squares one; below what the
   values' float resolution leaves open in it, no difference at all. */
function coefficientDifference(entry) {
  if (!entry || entry.program === null || entry.best === null) return "–";
  const difference = entry.program - entry.best;
  if (entry.resolution !== null && Math.abs(difference) < entry.resolution) return WITHIN_RESOLUTION;
  return figure(difference, 3);
}

/* The rows of the table: R², the RMS, then each coefficient of both fits and
   their difference. The row of the worst coefficient is marked when the check
   does not say that the fit holds. */
function fillFigures(fit, check) {
  const doubleFit = check?.double_fit;
  const hasDouble = doubleFit?.failure === "none";
  const measured = hasDouble ? check.measures?.coefficients : null;
  const rows = [
    ["R²", figure(check?.program?.r_squared ?? null), hasDouble ? figure(doubleFit.r_squared) : "–", ""],
    ["RMS", figure(check?.program?.rms ?? null), hasDouble ? figure(doubleFit.rms) : "–", ""],
  ];
  Array.from(fit.C).forEach((c, j) => {
    rows.push([`C[${j}]`, programCoefficient(c), hasDouble ? figure(doubleFit.coefficients[j], 8) : "–",
      measured ? coefficientDifference(measured[j]) : "–"]);
  });
  const marked = measured && check.verdict !== "holds" ? check.measures.worst_coefficient + 2 : -1;
  figures.replaceChildren(...rows.map(([name, ...cells], index) => {
    const row = document.createElement("tr");
    const head = document.createElement("th");
    head.scope = "row";
    head.textContent = name;
    row.append(head);
    for (const text of cells) {
      const cell = document.createElement("td");
      if (Array.isArray(text)) {
        cell.textContent = text[0];
        if (text[1] !== null) {
          const stored = document.createElement("span");
          stored.className = "stored";
          stored.textContent = ` (stored ${text[1]})`;
          cell.append(stored);
        }
      } else {
        cell.textContent = text;
      }
      if (text === WITHIN_RESOLUTION) cell.className = "within";
      row.append(cell);
    }
    if (index < 2) row.className = "quality";
    if (index === marked) {
      row.className = "differs";
      head.textContent = `${name} (worst)`;
    }
    return row;
  }));
}

/* The name of a change's run: the file's name (or "points") and the change. */
function trialRunName(name, trial) {
  const base = name ? name.replace(/\.[^.]*$/, "") : "points";
  return `${base}, ${trialButtonLabel(trial).replace(/^Run /, "")}`;
}

/* One line of advice: the words of a change that held and, when the page can
   run it, a button that runs it in the terminal. */
function adviceItem(fit, name, { line, trial }, index) {
  const item = document.createElement("li");
  const words = document.createElement("span");
  words.id = `fit-advice-${index}`;
  words.textContent = line;
  item.append(words);
  if (RUNNABLE_TRIALS.includes(trial.kind) && fit.x && fit.f) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "run-trial";
    button.dataset.trial = trial.kind;
    button.textContent = trialButtonLabel(trial);
    button.setAttribute("aria-describedby", words.id);
    button.addEventListener("click", () => {
      const runName = trialRunName(name, trial);
      requested = { name: runName, trial };
      runRequest?.(trialInput(fit, trial), runName);
    });
    item.append(" ", button);
  }
  return item;
}

/* The verdict in one line at the top, its cause, the advice and the rule. */
function writeCheck(fit, check, name, trial) {
  const word = check?.verdict ?? "none";
  verdictWord.textContent = VERDICT_HEADLINES[word] ?? word;
  verdictWord.dataset.verdict = word;
  mappedLine.textContent = trial ? `This run is the change tried on the points before. ${mapBackLine(trial)}` : "";
  mappedLine.hidden = !trial;
  ruleLine.textContent = check ? `The rule: ${check.rule}` : "";
  if (!check) {
    verdictText.textContent = "This run came without the page's check.";
    causeLine.hidden = true;
    adviceList.replaceChildren();
    adviceList.hidden = true;
    return;
  }
  const words = checkWords(check);
  verdictText.textContent = words.verdict;
  causeLine.textContent = words.cause ?? "";
  causeLine.hidden = words.cause === null;
  const items = words.advice.map((advice, index) => adviceItem(fit, name, advice, index));
  if (words.fallback !== null) {
    const item = document.createElement("li");
    item.textContent = words.fallback;
    items.push(item);
  }
  adviceList.replaceChildren(...items);
  adviceList.hidden = items.length === 0;
}

/* Shows the fit of a run that ended with status 0; `data` its plotted numbers;
   `trial` the change whose run it is, or null. */
function showFit(fit, check, name, data, trial) {
  shownFit?.plot.destroy();
  reasonLine.textContent = "";
  reasonLine.hidden = true;
  shown.hidden = false;
  copyState.textContent = "";
  const start = performance.now();
  const plot = drawFit(plots, fit, check, data, name);
  fillFigures(fit, check);
  writeCheck(fit, check, name, trial);
  showStatistics(fit, check, (degree) => runAtDegree(fit, name, degree));
  // uPlot paints in a microtask after this task: the time is taken after it.
  delete panel.dataset.drawMs;
  setTimeout(() => {
    if (shownFit?.plot === plot) panel.dataset.drawMs = (performance.now() - start).toFixed(1);
  }, 0);
  shownFit = { plot, fit, check, name };
  panel.dataset.state = "drawn";
  panel.dataset.verdict = check?.verdict ?? "none";
  window.polyfitPage.plot = plot; // for the browser's console and the page's tests
  window.polyfitPage.statistics = check?.statistics ?? null;
}

/* Runs the program at `degree` on the points of `fit` in the terminal. */
function runAtDegree(fit, name, degree) {
  const base = name ? name.replace(/\.[^.]*$/, "").replace(/, at degree \d+$/, "") : "points";
  const runName = `${base}, at degree ${degree}`;
  requested = { name: runName, trial: null };
  runRequest?.(trialInput(fit, { kind: "lower_degree", degree }), runName);
}

/* Takes the plots away and shows one line, `text`, in their place; `state`
   names what the panel shows for the page's tests. */
function showLineOnly(text, state) {
  shownFit?.plot.destroy();
  shownFit = null;
  clearStatistics();
  shown.hidden = true;
  reasonLine.hidden = false;
  reasonLine.textContent = text;
  panel.dataset.state = state;
  panel.dataset.verdict = "none";
  delete panel.dataset.drawMs;
  if (window.polyfitPage) {
    window.polyfitPage.plot = null;
    window.polyfitPage.statistics = null;
  }
}

/* Clears the panel and says in one line why there is no plot. */
function clearPanel(reason) {
  showLineOnly(`No plot: ${reason}.`, "cleared");
}

/* Says that the fit of the run that has just ended is on its way. */
function awaitCheck(fit, name, trial) {
  awaited = { fit, name, trial };
  showLineOnly("Checking the fit in double precision…", "checking");
}

let runTrial = null; // the change whose run is the current one, or null

document.addEventListener("polyfit-run-started", (event) => {
  const { name } = event.detail;
  // The run of a change the panel offered, or another one.
  runTrial = requested !== null && name === requested.name ? requested.trial : null;
  requested = null;
  awaited = null;
  showLineOnly("The fit of this run is drawn here once its report is complete.", "waiting");
});

document.addEventListener("polyfit-fit-ready", (event) => {
  const { fit, name } = event.detail;
  awaitCheck(fit, name, runTrial);
});

document.addEventListener("polyfit-run-ended", (event) => {
  const { status, fit, why } = event.detail;
  if (status === 0 && fit) return; // its check comes, or has come
  awaited = null;
  if (status === "stopped") clearPanel(`the run was ${why ?? "stopped"} before its fit was complete`);
  else clearPanel(NO_FIT_WORDS[status] ?? `the run ended with status ${status}`);
});

// The plotted numbers are built in one task and the plots drawn in the next:
// for a million points each takes tens of milliseconds, too long together.
document.addEventListener("polyfit-fit-checked", (event) => {
  const { fit, check } = event.detail;
  if (awaited?.fit !== fit) return; // a later run has ended since
  const data = buildPlotData(fit, check);
  setTimeout(() => {
    if (awaited?.fit !== fit) return;
    const { name, trial } = awaited;
    awaited = null;
    showFit(fit, check, name, data, trial);
  }, 0);
});

// The check's degree table comes after the check: it fills the statistics of
// the fit on show.
document.addEventListener("polyfit-degrees-ready", (event) => showDegrees(event.detail.check));

/* The base of the saved files' names: the file's name without its extension. */
function baseName() {
  const name = shownFit?.name?.replace(/\.[^.]*$/, "").replace(/[^\w.-]+/g, "_");
  return name ? `${name}-fit` : "polyfit-fit";
}

/* The plots of the fit on show as an SVG image: {svg, width, height}. */
function currentSvg() {
  const { data } = shownFit.plot;
  const withDouble = shownFit.check?.double_fit?.failure === "none";
  const caption = data.shown < data.total
    ? `${data.shown.toLocaleString("en")} of the ${data.total.toLocaleString("en")} points drawn ` +
      `(every ${ordinal(data.step)}); the curves use all.`
    : "";
  const series = shownFit.plot.charts[0].series;
  const bands = { confidence: series[5]?.show ?? false, prediction: series[7]?.show ?? false };
  return plotSvg(data, withDouble, caption, 900, { ...shownFit.plot.heading, ...axisNames(), bands });
}

/* Draws an SVG image onto a canvas `scale` times its size; resolves to a PNG Blob. */
async function svgAsPng({ svg, width, height }, scale = 2) {
  const url = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = width * scale;
    canvas.height = height * scale;
    const context = canvas.getContext("2d");
    context.scale(scale, scale);
    context.drawImage(image, 0, 0, width, height);
    return await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  } finally {
    URL.revokeObjectURL(url);
  }
}

element("save-svg").addEventListener("click", () => {
  if (!shownFit) return;
  offer(new Blob([currentSvg().svg], { type: "image/svg+xml" }), `${baseName()}.svg`);
});

element("save-png").addEventListener("click", async () => {
  if (!shownFit) return;
  const png = await svgAsPng(currentSvg());
  if (png) offer(png, `${baseName()}.png`);
  else copyState.textContent = "The browser could not make the PNG; save the SVG instead.";
});

element("save-csv").addEventListener("click", () => {
  if (!shownFit) return;
  offer(new Blob([pointsCsv(shownFit.fit, shownFit.check)], { type: "text/csv" }), `${baseName()}-points.csv`);
});

element("save-coefficients-csv").addEventListener("click", () => {
  if (!shownFit) return;
  offer(new Blob([coefficientsCsv(shownFit.fit, shownFit.check)], { type: "text/csv" }),
    `${baseName()}-coefficients.csv`);
});

element("save-coefficients-json").addEventListener("click", () => {
  if (!shownFit) return;
  offer(new Blob([coefficientsJson(shownFit.fit, shownFit.check)], { type: "application/json" }),
    `${baseName()}-coefficients.json`);
});

/* Copies `text` through the clipboard's API, else through a selected text box
   and the copy command; resolves to whether either worked. */
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // no clipboard API here (an insecure page), or the browser refused it
  }
  const box = document.createElement("textarea");
  box.value = text;
  box.setAttribute("readonly", "");
  box.className = "copy-source";
  document.body.append(box);
  box.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  box.remove();
  return copied;
}

element("copy-coefficients").addEventListener("click", async () => {
  if (!shownFit) return;
  const text = coefficientsText(shownFit.fit, shownFit.check);
  if (await copyText(text)) {
    copyState.textContent = "The coefficients of both fits were copied as text.";
    return;
  }
  // Neither way reached the clipboard: the text, selected, for copying by hand.
  copyState.textContent = "The clipboard could not be reached; copy the text from here:";
  const box = document.createElement("textarea");
  box.value = text;
  box.readOnly = true;
  box.rows = Math.min(text.split("\n").length, 12);
  copyState.append(box);
  box.select();
});
