// The panel beside the console that shows a finished fit: the plots, R² and the
// RMS of the residuals, the coefficients of the program's fit beside those of the
// page's double-precision check, and, when the two fits are not the same, a note
// in plain words on what differs, why and what helps. It saves the plots as PNG
// or SVG and copies the coefficients.
//
// It listens for the page's "polyfit-run-ended" event, whose detail is
// {status, fit, name, why}: the exit status (or "stopped", "error"), the
// worker's {n, m, x, f, C} after a whole fit (else null), the file's name for a
// file run, and the words for a run that was stopped. After a whole fit the
// page's "polyfit-fit-checked" event follows, {fit, check}: the same fit and
// its parsed double-precision check (null if there is none); the plots are
// drawn then.

import { offer } from "./download.js";
import { drawFit } from "./plot.js";
import { buildPlotData, coefficientsText, floatText } from "./plot-data.js";
import { plotSvg } from "./plot-svg.js";

const element = (id) => document.getElementById(id);
const panel = element("fit-panel");
const reasonLine = element("fit-reason");
const shown = element("fit-shown");
const plots = element("fit-plots");
const figures = element("fit-figures").tBodies[0];
const note = element("fit-note");
const verdictLine = element("fit-verdict");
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

// Why the double-precision fit could not be made, by the check's failure name.
const FAILURE_WORDS = {
  bad_size: "the degree needs more points",
  non_finite_input: "some value is infinite or not a number",
  too_few_abscissas: "too few distinct abscissas for this degree",
  numerically_singular: "the abscissas are too close together for this degree, even in double precision",
  out_of_memory: "not enough memory",
};

let shownFit = null; // {plot, fit, check, name} of the fit on show
let awaited = null; // {fit, name} of the run that ended last, until its check comes

/* A figure for the table: `digits` significant digits, a dash for a number
   that is not finite (null in the check's JSON). */
function figure(value, digits = 7) {
  if (value === null || !Number.isFinite(value)) return "–";
  const size = Math.abs(value);
  if (size !== 0 && (size >= 1e9 || size < 1e-3)) return value.toExponential(digits - 1);
  return String(Number(value.toPrecision(digits)));
}

/* A fraction as a percentage with two significant digits. */
function percent(fraction) {
  if (fraction === null || !Number.isFinite(fraction)) return "an unbounded amount";
  const value = fraction * 100;
  if (value < 0.01) return "less than 0.01%";
  return (value >= 10 ? value.toFixed(0) : String(Number(value.toPrecision(2)))) + "%";
}

/* The rows of the table: R², the RMS, then each coefficient of both fits. The
   program's coefficients are its stored floats, in the digits that give them
   back; the row of the worst coefficient is marked when the fits differ. */
function fillFigures(fit, check) {
  const doubleFit = check?.double_fit;
  const hasDouble = doubleFit?.failure === "none";
  const rows = [
    ["R²", figure(check?.program?.r_squared ?? null), hasDouble ? figure(doubleFit.r_squared) : "–"],
    ["RMS", figure(check?.program?.rms ?? null), hasDouble ? figure(doubleFit.rms) : "–"],
  ];
  Array.from(fit.C).forEach((c, j) => {
    rows.push([`C[${j}]`, floatText(c), hasDouble ? figure(doubleFit.coefficients[j], 8) : "–"]);
  });
  const marked = check && check.verdict !== "fine" && hasDouble ? check.worst_coefficient + 2 : -1;
  figures.replaceChildren(...rows.map(([name, program, double], index) => {
    const row = document.createElement("tr");
    const head = document.createElement("th");
    head.scope = "row";
    head.textContent = name;
    row.append(head);
    for (const text of [program, double]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    if (index < 2) row.className = "quality";
    if (index === marked) row.className = "differs";
    return row;
  }));
}

/* A paragraph of `parts`: strings, or [tag, text] for an element. */
function paragraph(...parts) {
  const p = document.createElement("p");
  for (const part of parts) {
    if (typeof part === "string") {
      p.append(part);
    } else {
      const inner = document.createElement(part[0]);
      inner.textContent = part[1];
      p.append(inner);
    }
  }
  return p;
}

/* The abscissas' smallest and largest value. */
function abscissaRange(x) {
  let low = Infinity;
  let high = -Infinity;
  for (const value of x) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return [low, high];
}

/* What makes these points hard, in one sentence: abscissas far from zero
   against their range, else the powers of x that the degree reaches. */
function cause(fit, doubleFit, low, high) {
  if (Math.abs(doubleFit.center) > doubleFit.half_width) {
    return `Here x runs from ${figure(low)} to ${figure(high)}, far from zero against its range.`;
  }
  const largest = Math.max(Math.abs(low), Math.abs(high));
  if (fit.m < 2 || largest === 1) return "";
  return `Here the degree is ${fit.m}, and x^${fit.m} runs up to ${figure(largest ** fit.m, 2)}` +
    (largest > 1 ? " while x^0 is 1." : ".");
}

/* What helps, for abscissas held in t = (x - center) / half_width on [-1, 1]:
   that change of variable, unless the abscissas are there already. */
function remedy({ center, half_width: halfWidth }) {
  if (Math.abs(center) <= 0.05 * halfWidth && halfWidth >= 0.5 && halfWidth <= 2) {
    return "the abscissas already lie about [−1, 1], so choose a lower degree, or take the " +
      "double-precision fit, which does not form the normal equations.";
  }
  const shift = center === 0 ? "x" : `x ${center < 0 ? "+" : "−"} ${figure(Math.abs(center))}`;
  const scaled = halfWidth === 1 ? `t = ${shift}` : `t = (${shift}) / ${figure(halfWidth)}`;
  return `shift and scale the abscissas toward [−1, 1] before fitting, here ${scaled}, and fit f ` +
    "against t; or choose a lower degree.";
}

/* The note for fits that are not the same: what differs, why, what helps. */
function writeNote(fit, check) {
  const doubleFit = check.double_fit;
  const [low, high] = abscissaRange(fit.x);
  const curveApart = percent(check.curve_difference);
  const what = check.curve_difference === null
    ? paragraph(["strong", "The program's fit has gone wrong here: it has no curve."],
      " Its coefficients are not all finite numbers (an infinity or NaN), so there is nothing to draw " +
        "and nothing to use; the dashed curve is the double-precision fit.")
    : check.verdict === "curve_off"
    ? paragraph(["strong", "The program's fit has gone wrong here: the two curves part."],
      ` Over the data the program's curve (solid) is up to ${curveApart} of the values' spread away from ` +
        "the double-precision fit (dashed), and its R² is " +
        `${figure(check.program.r_squared)} against ${figure(doubleFit.r_squared)}. ` +
        "Neither its curve nor its printed coefficients can be trusted.")
    : paragraph(["strong", "The curve is close, but the printed coefficients are not."],
      ` The program's curve stays within ${curveApart} of the values' spread of the double-precision fit, ` +
        "so the plot, R² and the residuals hold over the data. But its coefficient " +
        `C[${check.worst_coefficient}] is ${percent(check.coefficient_difference)} off the double-precision ` +
        "value: whoever copies the printed polynomial to evaluate it elsewhere, above all to extrapolate " +
        "beyond the data, gets another curve. Use the double-precision coefficients instead.");
  const why = paragraph(["b", "Why: "],
    "the program solves the normal equations in single precision. Forming them squares the condition " +
      "number of the problem, and a float keeps only about seven significant digits: abscissas far from " +
      `zero against their range, or a high degree, use those digits up. ${cause(fit, doubleFit, low, high)}`);
  const helps = paragraph(["b", "What helps: "], remedy(doubleFit));
  note.replaceChildren(what, why, helps);
  note.dataset.verdict = check.verdict;
  note.hidden = false;
}

/* The verdict in one line, the rule beside it, and the note when the fits differ. */
function writeCheck(fit, check) {
  note.hidden = true;
  note.replaceChildren();
  delete note.dataset.verdict;
  ruleLine.textContent = check ? `The rule: ${check.rule}` : "";
  if (!check) {
    verdictLine.textContent = "This run came without the double-precision check.";
  } else if (check.verdict === "no_double_fit") {
    const words = FAILURE_WORDS[check.double_fit.failure] ?? check.double_fit.failure;
    verdictLine.textContent = `The page could not fit these points in double precision (${words}), ` +
      "so it cannot say whether single precision held.";
  } else if (check.verdict === "fine") {
    const apart = percent(check.curve_difference);
    verdictLine.textContent = "Yes: by the rule below the two fits are the same; the curves are " +
      `${apart.startsWith("less") ? "" : "at most "}${apart} of the values' spread apart.`;
  } else {
    verdictLine.textContent = "";
    writeNote(fit, check);
  }
}

/* Shows the fit of a run that ended with status 0; `data` its plotted numbers. */
function showFit(fit, check, name, data) {
  shownFit?.plot.destroy();
  reasonLine.textContent = "";
  reasonLine.hidden = true;
  shown.hidden = false;
  copyState.textContent = "";
  const start = performance.now();
  const plot = drawFit(plots, fit, check, data);
  fillFigures(fit, check);
  writeCheck(fit, check);
  // uPlot paints in a microtask after this task: the time is taken after it.
  delete panel.dataset.drawMs;
  setTimeout(() => {
    if (shownFit?.plot === plot) panel.dataset.drawMs = (performance.now() - start).toFixed(1);
  }, 0);
  shownFit = { plot, fit, check, name };
  panel.dataset.state = "drawn";
  panel.dataset.verdict = check?.verdict ?? "none";
  window.polyfitPage.plot = plot; // for the browser's console and the page's tests
}

/* Takes the plots away and shows one line, `text`, in their place; `state`
   names what the panel shows for the page's tests. */
function showLineOnly(text, state) {
  shownFit?.plot.destroy();
  shownFit = null;
  shown.hidden = true;
  reasonLine.hidden = false;
  reasonLine.textContent = text;
  panel.dataset.state = state;
  delete panel.dataset.verdict;
  delete panel.dataset.drawMs;
  if (window.polyfitPage) window.polyfitPage.plot = null;
}

/* Clears the panel and says in one line why there is no plot. */
function clearPanel(reason) {
  showLineOnly(`No plot: ${reason}.`, "cleared");
}

/* Says that the fit of the run that has just ended is on its way. */
function awaitCheck(fit, name) {
  awaited = { fit, name };
  showLineOnly("Checking the fit in double precision…", "checking");
}

document.addEventListener("polyfit-run-ended", (event) => {
  const { status, fit, name, why } = event.detail;
  panel.hidden = false;
  awaited = null;
  if (status === 0 && fit) awaitCheck(fit, name);
  else if (status === "stopped") clearPanel(`the run was ${why ?? "stopped"} before its fit was complete`);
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
    const { name } = awaited;
    awaited = null;
    showFit(fit, check, name, data);
  }, 0);
});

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
      `(every ${data.step.toLocaleString("en")}th); the curves use all.`
    : "";
  return plotSvg(data, withDouble, caption, 900);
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
