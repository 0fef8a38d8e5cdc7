// How sure a fit is, from the "statistics" field of the check's JSON
// (src/analysis/fit_statistics.h): the 95% confidence and prediction bands' half-widths
// at any x, predictions, the abscissas typed or pasted for them, and the files
// the fit panel saves (the points with both fits and the bands as CSV, the
// coefficients as CSV and JSON). No DOM here, so that it runs without a browser.

import { doubleCurveAt, floatText, programCurveAt } from "./plot-data.js";

/* The statistics of the run's own degree, or null when the check has none. */
export function chosenStatistics(check) {
  return check?.statistics?.chosen ?? null;
}

/* Whether `chosen` gives intervals at all (not without freedom or a fit). */
export function hasIntervals(chosen) {
  return Boolean(chosen) && chosen.intervals === "none" && Number.isFinite(chosen.t_quantile);
}

/* The half-widths of the 95% bands at x: {confidence, prediction}. With v the
   powers of t = (x - center) / half_width and w = v^T R^-1 (R of the double
   fit's QR in t), the curve's variance for a noise of 1 is |w|^2: confidence
   t_q s |w|, prediction t_q s sqrt(1 + |w|^2). Zero for exact data; null
   without intervals. */
export function bandHalfWidths(chosen, x) {
  if (!hasIntervals(chosen)) return null;
  const s = chosen.residual_sd;
  if (chosen.exact || s === 0) return { confidence: 0, prediction: 0 };
  const terms = chosen.m + 1;
  const t = (x - chosen.center) / chosen.half_width;
  const powers = new Float64Array(terms);
  let power = 1;
  for (let p = 0; p < terms; p++) {
    powers[p] = power;
    power *= t;
  }
  let leverage = 0;
  const inverse = chosen.inverse_r;
  for (let q = 0; q < terms; q++) {
    let entry = 0;
    for (let p = 0; p <= q; p++) entry += powers[p] * inverse[p * terms + q];
    leverage += entry * entry;
  }
  const scale = chosen.t_quantile * s;
  return { confidence: scale * Math.sqrt(leverage), prediction: scale * Math.sqrt(1 + leverage) };
}

/* A prediction at x: the program's printed polynomial (its stored floats, in
   double) and the double fit there, the 95% intervals' half-widths (null
   without intervals), and whether x lies outside the data's range. */
export function predictAt(fit, check, x) {
  const chosen = chosenStatistics(check);
  const doubleFit = check?.double_fit ?? null;
  const bands = bandHalfWidths(chosen, x);
  const low = chosen?.x_low ?? check?.x_low;
  const high = chosen?.x_high ?? check?.x_high;
  const best = doubleCurveAt(doubleFit, x);
  return {
    x,
    program: programCurveAt(fit.C, x),
    best: Number.isFinite(best) ? best : null,
    prediction: bands ? bands.prediction : null,
    confidence: bands ? bands.confidence : null,
    extrapolated: Number.isFinite(low) && Number.isFinite(high) ? x < low || x > high : false,
  };
}

export const MAX_PREDICTIONS = 1000; // abscissas taken from one paste

/* The abscissas in `text`: numbers separated by spaces, line breaks, commas
   or semicolons (a typed list or a pasted column). Returns {values, rejected}:
   the numbers in order (at most MAX_PREDICTIONS) and the words that are not
   numbers; `more` counts the numbers left out. */
export function parseAbscissas(text) {
  const values = [];
  const rejected = [];
  let more = 0;
  for (const word of text.split(/[\s,;]+/)) {
    if (word === "") continue;
    const value = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(word) ? Number(word) : NaN;
    if (!Number.isFinite(value)) rejected.push(word);
    else if (values.length < MAX_PREDICTIONS) values.push(value);
    else more++;
  }
  return { values, rejected, more };
}

/* A number for a CSV or JSON file: the shortest text that reads back to the
   same double; empty (CSV) for one that is not finite. */
const cell = (value) => (value === null || value === undefined || !Number.isFinite(value) ? "" : String(value));

/* The points as CSV, in their order: x and f (the stored floats), the
   program's p(x), its residual f - p(x), the double fit's p(x), and the 95%
   confidence and prediction bands about the double fit (empty without
   intervals). */
export function pointsCsv(fit, check) {
  const chosen = chosenStatistics(check);
  const doubleFit = check?.double_fit ?? null;
  const lines = ["x,f,program_p(x),residual,double_p(x),confidence_low,confidence_high,prediction_low,prediction_high"];
  for (let k = 0; k < fit.n; k++) {
    const x = fit.x[k];
    const f = fit.f[k];
    const program = programCurveAt(fit.C, x);
    const best = doubleCurveAt(doubleFit, x);
    const bands = Number.isFinite(best) ? bandHalfWidths(chosen, x) : null;
    lines.push([
      Number.isFinite(x) ? floatText(x) : "",
      Number.isFinite(f) ? floatText(f) : "",
      cell(program),
      cell(f - program),
      cell(best),
      cell(bands ? best - bands.confidence : null),
      cell(bands ? best + bands.confidence : null),
      cell(bands ? best - bands.prediction : null),
      cell(bands ? best + bands.prediction : null),
    ].join(","));
  }
  return lines.join("\n") + "\n";
}

/* Both fits' coefficients with the double fit's uncertainty, as one object:
   the file's contents for "Save coefficients" (JSON), and the rows of its CSV. */
export function coefficientsRecord(fit, check) {
  const chosen = chosenStatistics(check);
  const doubleFit = check?.double_fit?.failure === "none" ? check.double_fit : null;
  const finite = (value) => (value === null || value === undefined || !Number.isFinite(value) ? null : value);
  return {
    degree: fit.m,
    points: fit.n,
    verdict: check?.verdict ?? null,
    program: {
      coefficients: Array.from(fit.C, (c) => (Number.isFinite(c) ? Number(floatText(c)) : null)),
      r_squared: finite(check?.program?.r_squared),
    },
    double: doubleFit
      ? {
        coefficients: doubleFit.coefficients.map(finite),
        standard_errors: chosen?.coefficients?.map((entry) => finite(entry.standard_error)) ?? null,
        t_values: chosen?.coefficients?.map((entry) => finite(entry.t_value)) ?? null,
        interval_low: chosen?.coefficients?.map((entry) => finite(entry.low)) ?? null,
        interval_high: chosen?.coefficients?.map((entry) => finite(entry.high)) ?? null,
        level: chosen?.level ?? null,
        r_squared: finite(doubleFit.r_squared),
        adjusted_r_squared: finite(chosen?.adjusted_r_squared),
        residual_sd: finite(chosen?.residual_sd),
        intervals: chosen ? chosen.intervals_text || null : null,
      }
      : null,
  };
}

/* The coefficients as JSON text. */
export function coefficientsJson(fit, check) {
  return JSON.stringify(coefficientsRecord(fit, check), null, 2) + "\n";
}

/* The coefficients as CSV: one row per power, both fits with the double fit's
   standard error, t value and 95% interval; then R², the residual standard
   deviation and the verdict, each on a row of its own. */
export function coefficientsCsv(fit, check) {
  const record = coefficientsRecord(fit, check);
  const double = record.double;
  const lines = ["term,program,double,standard_error,t_value,interval_low,interval_high"];
  record.program.coefficients.forEach((c, j) => {
    lines.push([`C[${j}]`, cell(c), cell(double?.coefficients[j]), cell(double?.standard_errors?.[j]),
      cell(double?.t_values?.[j]), cell(double?.interval_low?.[j]), cell(double?.interval_high?.[j])].join(","));
  });
  lines.push(`R²,${cell(record.program.r_squared)},${cell(double?.r_squared)},,,,`);
  lines.push(`residual_sd,,${cell(double?.residual_sd)},,,,`);
  lines.push(`verdict,${record.verdict ?? ""},,,,,`);
  return lines.join("\n") + "\n";
}
