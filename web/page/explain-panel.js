// @ts-check
// The panel that explains a finished run's report: the power table with its
// rows named, tabf, A and B with each entry the sum it is (on hover and on
// keyboard focus), C as the product A⁻¹B, the inversion step by step in the
// program's floats with A·A⁻¹ against the identity, and cond(A) beside a
// float's 1/ε. Also the classroom's example data sets, each run as a file, and
// a presentation mode: large type, high contrast, the terminal and this panel
// side by side.
//
// It listens for the page's events: "polyfit-run-started" clears it,
// "polyfit-explanation" {explanation} brings the numbers behind the report of
// the run's fit (from the run's worker, right after the fit: in a file run
// before "polyfit-fit-ready" {fit}, which says when a fit is too large to be
// explained), "polyfit-fit-checked" {check} the condition number and the
// verdict, and "polyfit-run-ended" {status, fit} says when a run left no fit.
// The panel's root carries data-state: waiting, asked, shown, too-large,
// no-fit.

import { partBytes } from "./program.js";
import { groupDigits } from "./report.js";
import {
  conditionView, explainable, explanationView, MOST_DEGREE, MOST_POINTS,
} from "./explain-data.js";

/* The classroom's data sets, in the page's examples/ folder, each with its line. */
export const EXAMPLES = [
  { file: "points.txt", name: "The braking car",
    line: "Distance against time of a car braking to a stop, 8 points, degree 2: a parabola fits." },
  { file: "years_2000_2010.txt", name: "The years 2000 to 2010",
    line: "A value for each year 2000…2010, degree 2: x far from zero makes A ill-conditioned in floats." },
  { file: "cooling.txt", name: "A cooling cup",
    line: "Temperature every 2 minutes, 11 points, degree 2. Made up for the classroom, not measured." },
  { file: "Pontius.txt", name: "NIST Pontius",
    line: "A load-cell calibration from NIST, 40 points, degree 2, abscissas up to 3e6." },
  { file: "Wampler1.txt", name: "NIST Wampler1",
    line: "An exact polynomial of degree 5 at x = 0…20, from NIST: 21 points." },
  { file: "Filip.txt", name: "NIST Filip",
    line: "NIST's hardest: 82 points, degree 10. Single precision cannot hold it." },
];

const PRESENTING_FONT = 22; // the terminal's type in presentation mode, in CSS pixels

let exampleRun = null; // the page's function that runs a file: (blob, name) => void

/* Lets the panel run an example data set as a file run. */
export function onExampleRun(handler) {
  exampleRun = handler;
}

/* An element `tag` with `className` and text `text`. */
function make(tag, text = "", className = "") {
  const node = document.createElement(tag);
  if (text) node.textContent = text;
  if (className) node.className = className;
  return node;
}

/* "x^i" as x with a raised i. */
function powerLabel(i) {
  const label = make("span");
  label.append("x", make("sup", String(i)));
  label.setAttribute("aria-label", `x to the power ${i}`);
  return label;
}

const state = {
  panel: /** @type {HTMLElement | null} */ (null),
  parts: /** @type {Record<string, HTMLElement>} */ ({}),
  view: null, // explanationView of the run on show
  step: 0, // the step of the inversion on show
  check: undefined, // the run's check, once it came (null: none)
  fit: null, // the run's fit, once it is ready
};

/* Builds the panel's fixed parts inside `panel`. */
function build(panel) {
  const parts = state.parts;
  panel.replaceChildren();
  const heading = make("h2", "The report, explained");
  heading.id = "explain-heading";
  panel.append(heading);

  const bar = make("div", "", "explain-bar");
  const label = make("label", "Example data");
  label.htmlFor = "example-choice";
  const choice = /** @type {HTMLSelectElement} */ (make("select"));
  choice.id = "example-choice";
  choice.setAttribute("aria-describedby", "example-line");
  for (const example of EXAMPLES) {
    const option = make("option", example.name);
    /** @type {HTMLOptionElement} */ (option).value = example.file;
    choice.append(option);
  }
  const runButton = make("button", "Run this example");
  runButton.id = "run-example";
  /** @type {HTMLButtonElement} */ (runButton).type = "button";
  const present = make("button", "Presentation mode");
  present.id = "present";
  /** @type {HTMLButtonElement} */ (present).type = "button";
  present.setAttribute("aria-pressed", "false");
  bar.append(label, choice, runButton, present);
  const exampleLine = make("p", EXAMPLES[0].line, "hint");
  exampleLine.id = "example-line";
  const exampleState = make("p", "", "hint");
  exampleState.id = "example-state";
  exampleState.setAttribute("role", "status");
  const status = make("p", "Each number of the report is explained here once a run has fitted.");
  status.id = "explain-state";
  status.setAttribute("role", "status");
  const shown = make("div");
  shown.id = "explain-shown";
  shown.hidden = true;
  panel.append(bar, exampleLine, exampleState, status, shown);

  choice.addEventListener("change", () => {
    exampleLine.textContent = EXAMPLES.find((example) => example.file === choice.value)?.line ?? "";
  });
  runButton.addEventListener("click", () => runExample(choice.value));
  present.addEventListener("click", () => setPresenting(present.getAttribute("aria-pressed") !== "true"));
  Object.assign(parts, { status, shown, exampleState, present });
}

/* Reads the example `file` from the page's examples/ folder (inside the page
   where it is one file) and runs it. */
async function runExample(file) {
  const example = EXAMPLES.find((entry) => entry.file === file);
  const said = state.parts.exampleState;
  try {
    const bytes = await partBytes(`examples/${file}`);
    said.textContent = `Running ${example.name} (${file}).`;
    exampleRun?.(new Blob([bytes]), file);
  } catch (error) {
    said.textContent = `${example.name} could not be loaded: ${error.message}.`;
  }
}

/* Presentation mode on or off: large type, high contrast, the terminal and the
   explanation side by side; the terminal's type grows with it. */
function setPresenting(on) {
  document.body.classList.toggle("presenting", on);
  state.parts.present.setAttribute("aria-pressed", String(on));
  const page = /** @type {any} */ (window).polyfitPage;
  if (!page?.terminal) return;
  if (on && page.normalFont === undefined) page.normalFont = page.terminal.options.fontSize;
  page.terminal.options.fontSize = on ? PRESENTING_FONT : page.normalFont ?? page.terminal.options.fontSize;
  if (on) window.scrollTo(0, 0);
  requestAnimationFrame(() => page.refit?.());
}

/* The panel's state and its line. */
function say(panelState, words) {
  state.panel.dataset.state = panelState;
  state.parts.status.textContent = words;
}

/* A table with `caption`, a head row of `columns` (the first cell empty when
   `rowNames`), and `rows` of cells: each a text or a Node. */
function table(caption, columns, rows, className = "") {
  const node = /** @type {HTMLTableElement} */ (make("table", "", className));
  node.createCaption().textContent = caption;
  if (columns) {
    const head = node.createTHead().insertRow();
    for (const column of columns) {
      const cell = make("th", typeof column === "string" ? column : "");
      if (typeof column !== "string") cell.append(column);
      cell.setAttribute("scope", "col");
      head.append(cell);
    }
  }
  const body = node.createTBody();
  for (const row of rows) {
    const line = body.insertRow();
    row.forEach((cell, k) => {
      const entry = make(k === 0 && row.header ? "th" : "td");
      if (k === 0 && row.header) entry.setAttribute("scope", "row");
      entry.append(cell);
      line.append(entry);
    });
  }
  return node;
}

/* A table in a box that scrolls sideways, reachable by the keyboard. */
function scrolling(node, label) {
  const box = make("div", "", "explain-scroll");
  box.tabIndex = 0;
  box.setAttribute("role", "region");
  box.setAttribute("aria-label", label);
  box.append(node);
  return box;
}

/* A row of cells marked as having a row header. */
const headed = (cells) => Object.assign(cells, { header: true });

/* The tooltip shown beside a sum's entry on hover and focus. */
let tip = null;

/* A button for one entry of A or B: its value as the report prints it,
   described (for a screen reader) and shown on hover and focus as the sum it
   is. */
function sumButton(sum, id) {
  const button = make("button", sum.value, "sum-entry");
  /** @type {HTMLButtonElement} */ (button).type = "button";
  button.dataset.entry = sum.name;
  const lines = [sum.formula, sum.terms, sum.running,
    `= ${sum.value} as the report prints it` + (sum.exact !== sum.value ? `, the stored float ${sum.exact}` : ", the stored float")];
  const description = make("span", lines.join("; "));
  description.id = id;
  description.hidden = true;
  button.setAttribute("aria-describedby", id);
  const show = () => {
    tip.replaceChildren(...lines.map((text) => make("span", text)));
    tip.hidden = false;
    const box = button.getBoundingClientRect();
    const holder = state.panel.getBoundingClientRect();
    const panel = state.panel;
    const left = Math.min(box.left - holder.left, panel.clientWidth - tip.offsetWidth - 8);
    tip.style.left = `${Math.max(0, left) + panel.scrollLeft}px`;
    tip.style.top = `${box.bottom - holder.top + panel.scrollTop + 4}px`;
    tip.dataset.entry = sum.name;
  };
  const hide = () => {
    if (tip.dataset.entry === sum.name) tip.hidden = true;
  };
  button.addEventListener("mouseenter", show);
  button.addEventListener("focus", show);
  button.addEventListener("mouseleave", () => {
    if (document.activeElement !== button) hide();
  });
  button.addEventListener("blur", hide);
  button.addEventListener("keydown", (event) => {
    if (event.key === "Escape") tip.hidden = true;
  });
  const cell = document.createDocumentFragment();
  cell.append(button, description);
  return cell;
}

/* A matrix's rows of texts as a table; `split` draws the bar of [A | I]
   before that column. */
function matrixTable(caption, rows, split = 0, className = "matrix") {
  const node = table(caption, null, rows.map((row) => row.slice()), className);
  if (split > 0) {
    for (const line of node.tBodies[0].rows) line.cells[split]?.classList.add("split");
  }
  return node;
}

/* Shows the run's explanation. */
function show(explanation) {
  const view = explanationView(explanation);
  state.view = view;
  state.step = 0;
  const shown = state.parts.shown;
  shown.replaceChildren();
  tip = make("div", "", "sum-tip");
  tip.setAttribute("role", "tooltip");
  tip.id = "sum-tip";
  tip.hidden = true;
  const order = view.m + 1;
  const points = Array.from({ length: view.n }, (_, k) => `k = ${k}`);

  shown.append(make("h3", "The power table and the data"));
  shown.append(make("p", "tabphi(i) holds x to the power i at each point, as floats; tabf holds f.", "hint"));
  const powerRows = view.tabphi.map((row, i) => headed([powerLabel(i), ...row.values]));
  shown.append(scrolling(table(`tabphi: the powers of x at the ${view.n} points`, ["", ...points], powerRows, "numbers"),
    "tabphi, scrolls sideways"));
  shown.append(scrolling(table("tabf: the values f at the points", ["", ...points], [headed(["f", ...view.tabf])], "numbers"),
    "tabf, scrolls sideways"));

  shown.append(make("h3", "The normal equations A·C = B"));
  shown.append(make("p", "A[i][j] = Σ x^(i+j) and B[i] = Σ f·x^i over the points, each added in floats one point " +
    "at a time. Point at an entry, or move to it with Tab, to see the sum it is.", "hint"));
  const columns = ["", ...Array.from({ length: order }, (_, j) => `j = ${j}`), "B"];
  const rows = view.A.map((row, i) => headed([`i = ${i}`, ...row.map((sum, j) => sumButton(sum, `sum-A-${i}-${j}`)),
    sumButton(view.B[i], `sum-B-${i}`)]));
  const equations = table("A, and B beside it, as the report prints them", columns, rows, "numbers equations");
  equations.id = "explain-equations";
  const holder = make("div", "", "equations-holder");
  holder.append(scrolling(equations, "A and B, scrolls sideways"));
  shown.append(holder, tip);

  shown.append(make("h3", "The coefficients C = A⁻¹B"));
  if (view.C) {
    const list = make("ul", "", "products");
    list.id = "explain-products";
    for (const product of view.C) {
      list.append(make("li", `${product.formula} ${product.terms} = ${product.value}` +
        (product.exact !== product.value ? ` (the float ${product.exact})` : "")));
    }
    shown.append(list);
  } else {
    shown.append(make("p", view.failure === "distinct"
      ? "The report has no C: there are fewer distinct x values than the degree needs, so A is not inverted."
      : "The report has no C: a stage of the elimination found no pivot other than zero."));
  }

  shown.append(make("h3", "The inversion of A, step by step"));
  shown.append(make("p", "Gauss–Jordan elimination on [A | I], in the program's floats: no pivot search; a zero " +
    "pivot is replaced by rotating the rows below it up. Use the buttons, or the arrow keys, Home and End on the steps.",
    "hint"));
  const stepper = make("div", "", "stepper");
  stepper.id = "explain-steps";
  stepper.tabIndex = 0;
  stepper.setAttribute("role", "group");
  stepper.setAttribute("aria-label", "The elimination's steps: left and right arrows move between them");
  const buttons = make("div", "", "buttons");
  const back = make("button", "← Back");
  back.id = "step-back";
  const forward = make("button", "Forward →");
  forward.id = "step-forward";
  for (const button of [back, forward]) /** @type {HTMLButtonElement} */ (button).type = "button";
  buttons.append(back, forward);
  const stepHeading = make("p", "", "step-heading");
  stepHeading.id = "step-heading";
  stepHeading.setAttribute("aria-live", "polite");
  const stepWhat = make("p", "", "hint");
  stepWhat.id = "step-what";
  const stepMatrix = make("div");
  stepMatrix.id = "step-matrix";
  stepper.append(buttons, stepHeading, stepWhat, stepMatrix);
  shown.append(stepper);
  back.addEventListener("click", () => showStep(state.step - 1));
  forward.addEventListener("click", () => showStep(state.step + 1));
  stepper.addEventListener("keydown", (event) => {
    const to = { ArrowLeft: state.step - 1, ArrowRight: state.step + 1, Home: 0, End: view.steps.length - 1 }[event.key];
    if (to === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    showStep(to);
  });
  Object.assign(state.parts, { back, forward, stepHeading, stepWhat, stepMatrix });
  showStep(0);

  if (view.inverse) {
    const inverse = matrixTable("A⁻¹, the right half after the last step", view.inverse, 0, "matrix numbers");
    inverse.id = "explain-inverse";
    shown.append(inverse);
    const product = matrixTable("A·A⁻¹ in double precision, from the stored floats", view.identity.product, 0,
      "matrix numbers");
    product.id = "explain-identity";
    const words = make("p", view.identity.words);
    words.id = "explain-identity-words";
    shown.append(product, words);
  }

  shown.append(make("h3", "Why single precision may fail"));
  const condition = make("div");
  condition.id = "explain-condition";
  shown.append(condition);
  showCondition();
  shown.hidden = false;
  say("shown", `The report of ${view.n} point${view.n === 1 ? "" : "s"} at degree ${view.m}, explained below.`);
}

/* Shows step `to` of the inversion (kept within the steps). */
function showStep(to) {
  const steps = state.view.steps;
  state.step = Math.max(0, Math.min(steps.length - 1, to));
  const step = steps[state.step];
  const { back, forward, stepHeading, stepWhat, stepMatrix } = state.parts;
  /** @type {HTMLButtonElement} */ (back).disabled = state.step === 0;
  /** @type {HTMLButtonElement} */ (forward).disabled = state.step === steps.length - 1;
  stepHeading.textContent = step.heading;
  stepWhat.textContent = step.what;
  const order = state.view.m + 1;
  const matrix = matrixTable(`[A | I] after ${step.heading.replace(/^Step \d+ of \d+: /, "")}`, step.rows, order,
    "matrix numbers");
  if (step.pivot !== null) {
    const row = matrix.tBodies[0].rows[step.pivot];
    row?.classList.add("pivot-row");
  }
  stepMatrix.replaceChildren(matrix);
  // A disabled button drops the focus: it goes to the steps' group.
  if (document.activeElement instanceof HTMLButtonElement && document.activeElement.disabled) {
    state.parts.stepMatrix.parentElement?.focus();
  }
}

/* Shows cond(A) beside 1/ε once the check has come. */
function showCondition() {
  const holder = document.getElementById("explain-condition");
  if (!holder || state.check === undefined) return;
  const view = conditionView(state.check);
  const bars = make("div", "", "condition-bars");
  bars.setAttribute("aria-hidden", "true");
  const lines = [
    { name: "cond(A)", place: view.conditionPlace, text: view.conditionText, className: view.above ? "bar over" : "bar" },
    { name: "1/ε of a float", place: view.limitPlace, text: view.limitText, className: "bar limit" },
  ];
  for (const { name, place, text, className } of lines) {
    const line = make("div", "", "bar-line");
    const bar = make("span", "", className);
    bar.style.width = `${Math.max(2, place * 100)}%`;
    line.append(make("span", name, "bar-name"), bar, make("span", text, "bar-text"));
    bars.append(line);
  }
  const figures = make("p", `cond(A) in double precision: ${view.conditionText}; 1/ε of a float: ${view.limitText} ` +
    "(on a scale of powers of ten up to 1e20).");
  figures.id = "condition-figures";
  const sentence = make("p", view.sentence);
  sentence.id = "condition-sentence";
  holder.replaceChildren(figures, bars, sentence);
  holder.dataset.above = String(view.above);
}

/* Clears the panel for a new run. */
function clear() {
  state.view = null;
  state.check = undefined;
  state.fit = null;
  state.parts.shown.hidden = true;
  state.parts.shown.replaceChildren();
  say("waiting", "This run's report is explained here once it has fitted.");
}

function start() {
  const panel = document.getElementById("explain-panel");
  if (!panel) return;
  state.panel = panel;
  build(panel);
  panel.dataset.state = "waiting";
  document.addEventListener("polyfit-run-started", clear);
  document.addEventListener("polyfit-fit-ready", (event) => {
    const { fit } = /** @type {CustomEvent} */ (event).detail;
    state.fit = fit;
    if (!explainable(fit.n, fit.m)) {
      say("too-large", `This run has ${groupDigits(fit.n)} points at degree ${fit.m}: the report is explained ` +
        `for up to ${MOST_POINTS} points and degree ${MOST_DEGREE}.`);
      return;
    }
    if (state.view === null) say("asked", "Working out the numbers behind the report…");
  });
  document.addEventListener("polyfit-explanation", (event) => {
    const { explanation } = /** @type {CustomEvent} */ (event).detail;
    if (!explanation.too_large && !explanation.empty) show(explanation);
  });
  document.addEventListener("polyfit-fit-checked", (event) => {
    state.check = /** @type {CustomEvent} */ (event).detail.check ?? null;
    showCondition();
  });
  document.addEventListener("polyfit-run-ended", (event) => {
    const { fit } = /** @type {CustomEvent} */ (event).detail;
    if (!fit && state.view === null) say("no-fit", "This run made no fit, so there is no report to explain.");
  });
}

if (typeof document !== "undefined") start();
