// @ts-check
// The data of the report's explanation, without the DOM so that it runs in
// Node: the power table with its rows named, A and B as the sums they are, C as
// the product A⁻¹B, the inversion's steps, the check A·A⁻¹ against the
// identity, and A's condition beside a float's 1/ε.
//
// `explanation` is the parsed JSON of polyfit_explain (src/analysis/fit_explanation.h):
// the program's own floats, written to 9 digits, a NaN or an infinity as a
// string. Every value shown as the report shows it (reportText) is that float.

import { floatText, reportText } from "./plot-data.js";
import { figure, statusVerdictWords } from "./check-words.js";

/* The largest run explained (kExplainedPoints, kExplainedDegree). */
export const MOST_POINTS = 100;
export const MOST_DEGREE = 10;
/* The spacing of floats at 1, 2^-23, and 1/ε as the check counts it, 2^24
   (a float's relative rounding is at most 2^-24). */
export const FLOAT_EPSILON = 2 ** -23;
export const FLOAT_LIMIT = 2 ** 24;
/* The terms of a sum written out before "…". */
export const SHOWN_TERMS = 3;

/* Whether a fit of `n` points at degree `m` is small enough to explain. */
export function explainable(n, m) {
  return n >= 1 && n <= MOST_POINTS && m >= 0 && m <= MOST_DEGREE;
}

/* A float of the explanation's JSON as a number. */
export function asFloat(value) {
  return typeof value === "string" ? Number(value) : value;
}

const floats = (values) => values.map(asFloat);

/* A value in the report's six digits, a negative one in parentheses where it
   stands as a factor. */
const factor = (value) => (value < 0 || Object.is(value, -0) ? `(${reportText(value)})` : reportText(value));

/* The name of row i of the power table: "x^i". */
export const powerName = (i) => `x^${i}`;

/* A list shortened to its first SHOWN_TERMS entries and its last, with "…"
   between them where some are left out. */
function shortened(items) {
  if (items.length <= SHOWN_TERMS + 1) return items.slice();
  return [...items.slice(0, SHOWN_TERMS), "…", items[items.length - 1]];
}

/* One normal-equation sum: `name` (A[i][j] or B[i]), what it sums, its terms
   as factor pairs over the points, the float running sums, and the stored
   value. */
function sumView(name, summand, left, right, running, stored) {
  const n = left.length;
  const terms = left.slice(0, SHOWN_TERMS).map((a, k) => `${factor(a)}·${factor(right[k])}`);
  const written = terms.join(" + ") + (n > SHOWN_TERMS ? ` + … (${n} terms)` : "");
  const sums = shortened(running.map(reportText));
  return {
    name,
    formula: `${name} = Σ ${summand} over the ${n} point${n === 1 ? "" : "s"}`,
    terms: `= ${written}`,
    running: `running sums, each rounded to a float: ${sums.join(", ")}`,
    value: reportText(stored),
    exact: floatText(stored),
    last: running[running.length - 1],
    stored,
  };
}

/* A[i][j] as the sum it is: Σ x^(i+j), each term the product of the stored
   powers x_k^i·x_k^j. */
export function sumOfA(explanation, i, j) {
  const powers = explanation.powers;
  return sumView(`A[${i}][${j}]`, `x^${i + j}`, floats(powers[i]), floats(powers[j]),
    floats(explanation.A_sums[i][j]), asFloat(explanation.A[i][j]));
}

/* B[i] as the sum it is: Σ f·x^i. */
export function sumOfB(explanation, i) {
  return sumView(`B[${i}]`, `f·x^${i}`, floats(explanation.f), floats(explanation.powers[i]),
    floats(explanation.B_sums[i]), asFloat(explanation.B[i]));
}

/* C[i] as the product it is: Σ_j A⁻¹[i][j]·B[j], rounded to a float at each
   step as the program adds it. */
export function productOfC(explanation, i) {
  const row = floats(explanation.inverse[i]);
  const B = floats(explanation.B);
  const stored = asFloat(explanation.C[i]);
  return {
    name: `C[${i}]`,
    formula: `C[${i}] = Σ A⁻¹[${i}][j]·B[j]`,
    terms: "= " + row.map((a, j) => `${factor(a)}·${factor(B[j])}`).join(" + "),
    value: reportText(stored),
    exact: floatText(stored),
    stored,
  };
}

/* The matrix of one step, rows of the report's texts. */
const matrixTexts = (rows) => rows.map((row) => floats(row).map(reportText));

/* The steps of the inversion: first [A | I] as it starts, then each pivot step
   as the program made it, with a line saying what the step did. */
export function inversionSteps(explanation) {
  const order = explanation.m + 1;
  const start = floats(explanation.A.flat());
  const startRows = [];
  for (let i = 0; i < order; i++) {
    const row = start.slice(i * order, i * order + order);
    for (let j = 0; j < order; j++) row.push(i === j ? 1 : 0);
    startRows.push(row);
  }
  const steps = [{ title: "[A | I], as the elimination starts", what: "A on the left, the identity on the right.",
    rows: matrixTexts(startRows), pivot: null }];
  for (const step of explanation.steps) {
    const p = step.pivot;
    let what;
    if (step.backward) {
      what = `Row ${p} times its entry in column ${p} subtracted from each row above it: column ${p} is cleared above the pivot.`;
    } else {
      const rotated = step.rotations === 0 ? "" : `The pivot A[${p}][${p}] was zero: the rows from ${p} down were ` +
        `rotated up ${step.rotations === 1 ? "once" : `${step.rotations} times`}. `;
      what = `${rotated}Row ${p} divided by its pivot, then subtracted, times their entry in column ${p}, from the rows ` +
        `below: column ${p} is 1 on the diagonal and 0 below it.`;
    }
    const title = step.backward ? `Back from pivot ${p}` : `Pivot ${p}`;
    steps.push({ title, what, rows: matrixTexts(step.matrix), pivot: p, backward: step.backward });
  }
  const count = steps.length;
  return steps.map((step, k) => ({ ...step, heading: `Step ${k} of ${count - 1}: ${step.title}` }));
}

/* A·A⁻¹ in double from the stored floats, each entry summed in ascending k,
   against the identity: the product's rows, the largest departure and where,
   and what it says about the rounding. */
export function identityCheck(explanation) {
  const A = explanation.A.map(floats);
  const inverse = explanation.inverse.map(floats);
  const order = A.length;
  let worst = 0;
  let at = [0, 0];
  const product = [];
  for (let i = 0; i < order; i++) {
    const row = [];
    for (let j = 0; j < order; j++) {
      let sum = 0;
      for (let k = 0; k < order; k++) sum += A[i][k] * inverse[k][j];
      row.push(sum);
      const off = Math.abs(sum - (i === j ? 1 : 0));
      if (!(off <= worst)) {
        worst = off;
        at = [i, j];
      }
    }
    product.push(row);
  }
  const steps = worst / FLOAT_EPSILON;
  let words;
  if (!Number.isFinite(worst)) {
    words = "The product is not finite: the inversion overflowed or met a value that is not a number.";
  } else if (worst === 0) {
    words = "A·A⁻¹ is the identity exactly: no rounding of the inversion shows in it.";
  } else if (steps <= 16) {
    words = `A·A⁻¹ is off the identity by at most ${figure(worst, 2)} (at [${at[0]}][${at[1]}]), ` +
      `${figure(steps, 2)} times the spacing of floats at 1 (ε = 1.2e-7): the inversion's roundings stayed ` +
      "as small as single precision makes them.";
  } else {
    words = `A·A⁻¹ is off the identity by up to ${figure(worst, 2)} (at [${at[0]}][${at[1]}]), ` +
      `${figure(steps, 2)} times the spacing of floats at 1 (ε = 1.2e-7): the inversion's roundings, each ` +
      "no larger than that, were magnified on the way, as an ill-conditioned A magnifies them.";
  }
  return { product: product.map((row) => row.map((value) => figure(value, 6))), worst, at, steps, words };
}

/* A's condition number in double (the check's causes.condition; null where it
   lies beyond double's reach) beside 1/ε of a float, and one sentence that
   ties them to the check's verdict. `check` null: no check came. */
export function conditionView(check) {
  const causes = check?.causes ?? null;
  const limit = causes?.float_limit ?? FLOAT_LIMIT;
  const known = causes !== null;
  const condition = known ? (causes.condition ?? Infinity) : null;
  const conditionText = condition === null ? "not measured" : Number.isFinite(condition) ? figure(condition, 2) : "above 1e15";
  const verdict = check ? statusVerdictWords(check.verdict).words.replace(/^but /, "") : null;
  let sentence;
  if (condition === null) {
    sentence = "Without the page's check there is no condition number to show.";
  } else if (condition < limit) {
    sentence = `cond(A) = ${conditionText} is below 1/ε = ${figure(limit, 2)}: a float's rounding, about 6e-8 of ` +
      `each value, may grow ${conditionText} times on its way to C, to about ${figure(condition / limit, 2)}, ` +
      `so some digits survive, and the check says: ${verdict}.`;
  } else {
    sentence = `cond(A) = ${conditionText} is above 1/ε = ${figure(limit, 2)}: a float's rounding, about 6e-8 of ` +
      "each value, may grow past the values themselves on its way to C, so single precision may keep no " +
      `digit, and the check says: ${verdict}.`;
  }
  // Where each stands on a scale of powers of ten, 1 to 1e20, for the bars.
  const place = (value) => Math.min(1, Math.max(0, Math.log10(Math.max(value, 1)) / 20));
  return {
    condition,
    conditionText,
    limit,
    limitText: figure(limit, 2),
    above: condition !== null && condition >= limit,
    conditionPlace: condition === null ? 0 : place(condition),
    limitPlace: place(limit),
    sentence,
  };
}

/* The explanation's whole view: the tables, the sums, the product and the
   steps; null fields where the report has none (no inverse, no C). */
export function explanationView(explanation) {
  const order = explanation.m + 1;
  const range = (count) => Array.from({ length: count }, (_, k) => k);
  const hasInverse = explanation.inverse !== null;
  return {
    n: explanation.n,
    m: explanation.m,
    tabphi: explanation.powers.map((row, i) => ({ name: powerName(i), values: floats(row).map(reportText) })),
    tabf: floats(explanation.f).map(reportText),
    A: range(order).map((i) => range(order).map((j) => sumOfA(explanation, i, j))),
    B: range(order).map((i) => sumOfB(explanation, i)),
    inverse: hasInverse ? matrixTexts(explanation.inverse) : null,
    C: hasInverse && explanation.C !== null ? range(order).map((i) => productOfC(explanation, i)) : null,
    steps: inversionSteps(explanation),
    identity: hasInverse ? identityCheck(explanation) : null,
    failure: explanation.failure,
  };
}
