// The fit panel's part on which degree and how sure: the table of degrees
// (R², adjusted R², s, PRESS and the program's verdict at each, the
// suggested degree with its reason; a row's button runs the program at that
// degree), the double fit's coefficients with standard errors, t values and
// 95% intervals, and predictions at abscissas typed or pasted. The numbers
// come from the check's "statistics" (src/analysis/fit_statistics.h) and
// fit-statistics.js; all text goes in as text.

import { chosenStatistics, hasIntervals, parseAbscissas, predictAt } from "./fit-statistics.js";

const element = (id) => document.getElementById(id);
const section = element("fit-statistics");
const degreeSuggestion = element("degree-suggestion");
const degreeBody = element("fit-degrees").tBodies[0];
const sureWords = element("how-sure-words");
const sureTable = element("fit-uncertainty");
const predictBox = element("predict-x");
const predictState = element("predict-state");
const predictTable = element("fit-predictions");

let current = null; // {fit, check, runAt} on show

/* A figure: `digits` significant digits, a dash where there is none. */
function figure(value, digits = 6) {
  if (value === null || value === undefined || !Number.isFinite(value)) return "–";
  if (value === 0) return "0";
  const size = Math.abs(value);
  if (size >= 1e7 || size < 1e-3) return value.toExponential(digits - 1).replace(/\.?0+e/, "e");
  return String(Number(value.toPrecision(digits)));
}

/* R² rounds to 0 where the double's rounding leaves it a hair below. */
const share = (value) => (value !== null && Math.abs(value) < 1e-12 ? "0" : figure(value, 7));

const VERDICT_WORDS = {
  holds: "holds",
  "coefficients-off": "coefficients off",
  "curve-off": "curve off",
  "cannot-say": "cannot say",
};

function row(cells, header = 0) {
  const line = document.createElement("tr");
  cells.forEach((content, index) => {
    const cell = document.createElement(index < header ? "th" : "td");
    if (index < header) cell.scope = "row";
    if (content instanceof Node) cell.append(content);
    else cell.textContent = content;
    line.append(cell);
  });
  return line;
}

/* The table of degrees; `runAt(degree)` runs the program at that degree.
   `degrees` is null while the check's table is still being made, and
   {failed: true} when it could not be. */
function fillDegrees(fit, degrees, runAt) {
  const part = section.querySelector("#fit-degrees-part");
  const state = degrees === null ? "working" : degrees.failed ? "failed" : "done";
  part.dataset.state = state;
  if (state !== "done") {
    part.hidden = false;
    degreeSuggestion.textContent = state === "working"
      ? "Fitting each degree in double precision…"
      : "The table of degrees could not be made.";
    degreeBody.replaceChildren();
    return;
  }
  const rows = degrees.rows ?? [];
  part.hidden = rows.length === 0;
  if (rows.length === 0) return;
  degreeSuggestion.textContent = degrees.suggested >= 0
    ? `Suggested: degree ${degrees.suggested}, for ${degrees.reason}`
    : "No degree is suggested: no degree's leave-one-out error could be measured.";
  degreeBody.replaceChildren(...rows.map((entry) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "run-degree";
    button.dataset.degree = String(entry.degree);
    const hidden = document.createElement("span");
    hidden.className = "visually-hidden";
    hidden.textContent = "Run at degree ";
    button.append(hidden, String(entry.degree));
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      runAt(entry.degree);
    });
    const fitted = entry.failure === "none";
    const notes = [];
    if (entry.degree === degrees.suggested) notes.push("suggested");
    if (entry.degree === fit.m) notes.push("this run");
    const first = document.createDocumentFragment();
    first.append(button);
    for (const note of notes) {
      const mark = document.createElement("span");
      mark.className = "degree-note";
      mark.textContent = note;
      first.append(mark);
    }
    const line = row([first,
      fitted ? share(entry.r_squared) : "–",
      fitted ? share(entry.adjusted_r_squared) : "–",
      fitted ? figure(entry.residual_sd, 4) : "–",
      fitted ? figure(entry.press_rms, 4) : "–",
      entry.program_fitted ? VERDICT_WORDS[entry.program_verdict] ?? entry.program_verdict : "no fit"]);
    line.dataset.degree = String(entry.degree);
    line.dataset.verdict = entry.program_fitted ? entry.program_verdict : "none";
    if (entry.degree === degrees.suggested) line.classList.add("suggested");
    if (entry.degree === fit.m) line.setAttribute("aria-current", "true");
    // The whole row is a target for the mouse; the keyboard has the button.
    line.addEventListener("click", () => runAt(entry.degree));
    return line;
  }));
}

/* An interval's two ends, each kept whole on a line (a minus sign is no place
   to break). */
function interval(low, high) {
  const cell = document.createDocumentFragment();
  for (const [index, end] of [low, high].entries()) {
    const span = document.createElement("span");
    span.className = "interval-end";
    span.textContent = index === 0 ? `${end} …` : end;
    cell.append(span, index === 0 ? " " : "");
  }
  return cell;
}

/* The coefficients with their uncertainty, or the words for why there is none. */
function fillSure(chosen) {
  const part = section.querySelector("#how-sure-part");
  part.hidden = chosen === null || chosen.intervals === "no_fit";
  if (part.hidden) return;
  const words = [];
  if (chosen.intervals === "no_freedom" || chosen.exact) {
    words.push(chosen.intervals_text); // why there are none, or that the points lie on the curve
  } else {
    words.push(`Residual standard deviation s = ${figure(chosen.residual_sd)} with ${chosen.freedom} degrees of ` +
      `freedom; the 95% intervals use Student's t = ${figure(chosen.t_quantile, 5)}. The plot shows the 95% bands ` +
      "about the double-precision curve: confidence for the curve, prediction for a new value.");
  }
  sureWords.textContent = words.join(" ");
  const intervals = hasIntervals(chosen);
  sureTable.hidden = !intervals;
  sureTable.tBodies[0].replaceChildren(...(intervals ? chosen.coefficients : []).map((entry, j) => row([
    `c[${j}]`,
    figure(entry.estimate, 7),
    figure(entry.standard_error, 4),
    chosen.exact ? "∞" : figure(entry.t_value, 4),
    interval(figure(entry.low, 5), figure(entry.high, 5)),
  ], 1)));
}

/* The predictions at the abscissas in the box. */
function predict() {
  if (!current) return;
  const { values, rejected, more } = parseAbscissas(predictBox.value);
  const notes = [];
  if (rejected.length > 0) notes.push(`Not a number, left out: ${rejected.slice(0, 5).join(" ")}` +
    `${rejected.length > 5 ? " …" : ""}.`);
  if (more > 0) notes.push(`Only the first ${values.length} values are predicted; ${more} more were left out.`);
  const predictions = values.map((x) => predictAt(current.fit, current.check, x));
  const outside = predictions.filter((p) => p.extrapolated).length;
  const chosen = chosenStatistics(current.check);
  if (outside > 0) {
    notes.push(`Warning: ${outside === 1 ? "one x lies" : `${outside} x values lie`} outside the data's range ` +
      `(${figure(chosen?.x_low ?? current.check?.x_low)} to ${figure(chosen?.x_high ?? current.check?.x_high)}): ` +
      "that is extrapolation, where a polynomial can go far from what was measured.");
  }
  predictState.textContent = notes.join(" ");
  predictState.dataset.extrapolated = String(outside > 0);
  predictTable.hidden = predictions.length === 0;
  predictTable.tBodies[0].replaceChildren(...predictions.map((p) => {
    const line = row([
      figure(p.x, 8),
      figure(p.program, 7),
      figure(p.best, 7),
      p.prediction === null ? "–" : `± ${figure(p.prediction, 3)}`,
      p.extrapolated ? "outside" : "",
    ], 1);
    if (p.extrapolated) line.className = "extrapolated";
    return line;
  }));
}

predictBox.addEventListener("input", predict);

/* Shows the statistics of `check` for `fit`; `runAt(degree)` runs the
   program at another degree. Hidden when the check has no statistics. */
export function showStatistics(fit, check, runAt) {
  current = { fit, check, runAt };
  const statistics = check?.statistics ?? null;
  section.hidden = statistics === null;
  if (statistics === null) return;
  fillDegrees(fit, statistics.degrees, runAt);
  fillSure(statistics.chosen);
  predict(); // the abscissas typed before are kept for the next fit
}

/* Shows the degree table of `check`, come after it, where its fit is on show
   (a later run's fit, or none, leaves the panel as it is). */
export function showDegrees(check) {
  if (current?.check !== check || !check.statistics) return;
  fillDegrees(current.fit, check.statistics.degrees, current.runAt);
}

/* Forgets the fit on show. */
export function clearStatistics() {
  current = null;
  section.hidden = true;
}
