// The numbers behind the page's plots of a finished fit: which points are drawn,
// the two curves over the abscissas' range, the residuals, and the coefficients
// of both fits as text. No drawing here, so that it runs without a browser.
//
// `fit` is the worker's {n, m, x, f, C} (Float32Arrays of the stored floats);
// `check` the parsed JSON of the double-precision check, or null.

import { bandHalfWidths, chosenStatistics, hasIntervals } from "./fit-statistics.js";

export const MAX_PLOTTED_POINTS = 20000; // beyond this a strided subset is drawn
export const CURVE_POINTS = 801; // where each curve is evaluated
export const MARGIN = 0.04; // of the abscissas' range, on each side of the curves
export const WILD_REACH = 3; // spreads of the values that the program's curve may add to the y range

/* The program's polynomial at x: Horner's rule in double from the float
   coefficients as stored (C lowest power first). */
export function programCurveAt(C, x) {
  let sum = 0;
  for (let j = C.length - 1; j >= 0; j--) sum = sum * x + C[j];
  return sum;
}

/* The double-precision fit at x, in the scaled variable t where its
   coefficients are accurate: t = (x - center) / half_width. NaN without a fit. */
export function doubleCurveAt(doubleFit, x) {
  if (!doubleFit || doubleFit.failure !== "none") return NaN;
  const t = (x - doubleFit.center) / doubleFit.half_width;
  const a = doubleFit.scaled_coefficients;
  let sum = 0;
  for (let j = a.length - 1; j >= 0; j--) sum = sum * t + a[j];
  return sum;
}

/* The indices of the points to draw: all of them up to `limit`, else every
   step-th point from the first, step = ceil(n / limit), so that the subset is
   spread evenly through the data in its order. */
export function pointSubset(n, limit = MAX_PLOTTED_POINTS) {
  const step = n <= limit ? 1 : Math.ceil(n / limit);
  const indices = new Uint32Array(Math.ceil(n / step));
  for (let k = 0, i = 0; k < n; k += step, i++) indices[i] = k;
  return { indices, step };
}

/* The smallest and largest finite value of an array; [Infinity, -Infinity]
   when it has none. An infinity or a NaN (a value beyond the float's range)
   is left out, so that it does not take the whole axis. */
export function finiteRange(values) {
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i < values.length; i++) {
    const value = values[i]; // indexed: an iterator costs several times as much here
    if (value - value !== 0) continue; // an infinity or a NaN
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return [low, high];
}

/* A value as a plot takes it: null where it is not finite (a gap). */
const plotted = (value) => (Number.isFinite(value) ? value : null);

/* Everything the two plots need, in uPlot's aligned form (one ascending x array,
   one y array per series, null where a series has no value):
     fit.data:       [x, points' f, program's curve, double curve], and where
                     the check gives bands of some width, the 95% confidence
                     band's low and high and the prediction band's low and high
     bands:          whether fit.data holds the bands
     residuals.data: [x, f - program's curve, f - double curve] at the points
     yRange:         the values' range and the double curve's, widened by the
                     program's curve up to WILD_REACH spreads, with a margin, so
                     that a curve that has gone wild does not squash the data
     residualRange:  symmetric about zero, the largest residual of the program's
                     fit with a margin
     withinFloor:    the values' float resolution (the check's measures.floor)
                     where every residual of the program's fit lies within it,
                     else null: such residuals are the rounding of the stored
                     floats, not data, and are not to be drawn as data
     shown, total, step: how many points are drawn, of how many, every step-th */
export function buildPlotData(fit, check, options = {}) {
  const limit = options.maxPoints ?? MAX_PLOTTED_POINTS;
  const curvePoints = options.curvePoints ?? CURVE_POINTS;
  const doubleFit = check ? check.double_fit : null;
  const { indices, step } = pointSubset(fit.n, limit);

  // The drawn points in ascending x; equal abscissas keep their order.
  // A point whose abscissa is not finite has no place on the x axis.
  const order = Array.from(indices).filter((k) => Number.isFinite(fit.x[k]))
    .sort((a, b) => fit.x[a] - fit.x[b] || a - b);
  let [xLow, xHigh] = finiteRange(fit.x);
  if (xLow > xHigh) [xLow, xHigh] = [0, 0]; // no finite abscissa
  const width = xHigh > xLow ? xHigh - xLow : Math.max(Math.abs(xLow), 1);
  const from = xLow - MARGIN * width;
  const to = xHigh + MARGIN * width;

  // Points and curve abscissas merged into one ascending array.
  const xs = [];
  const fs = [];
  let p = 0;
  for (let i = 0; i < curvePoints; i++) {
    const at = from + ((to - from) * i) / (curvePoints - 1);
    while (p < order.length && fit.x[order[p]] <= at) {
      xs.push(fit.x[order[p]]);
      fs.push(plotted(fit.f[order[p]]));
      p++;
    }
    xs.push(at);
    fs.push(null);
  }
  const programCurve = xs.map((x) => plotted(programCurveAt(fit.C, x)));
  const doubleCurve = xs.map((x) => plotted(doubleCurveAt(doubleFit, x)));
  // The bands about the double curve; exact data has none to draw (zero width).
  const chosen = chosenStatistics(check);
  const bands = hasIntervals(chosen) && !chosen.exact && chosen.residual_sd > 0
    ? [[], [], [], []] : null;
  if (bands) {
    xs.forEach((x, i) => {
      const widths = doubleCurve[i] === null ? null : bandHalfWidths(chosen, x);
      const center = doubleCurve[i];
      bands[0].push(widths ? plotted(center - widths.confidence) : null);
      bands[1].push(widths ? plotted(center + widths.confidence) : null);
      bands[2].push(widths ? plotted(center - widths.prediction) : null);
      bands[3].push(widths ? plotted(center + widths.prediction) : null);
    });
  }

  const pointX = order.map((k) => fit.x[k]);
  const programResiduals = order.map((k) => plotted(fit.f[k] - programCurveAt(fit.C, fit.x[k])));
  const doubleResiduals = order.map((k) => plotted(fit.f[k] - doubleCurveAt(doubleFit, fit.x[k])));

  let [yLow, yHigh] = finiteRange(fit.f);
  for (const curve of [doubleCurve, ...(bands ? bands.slice(2) : [])]) {
    for (const value of curve) {
      if (value !== null && value < yLow) yLow = value;
      if (value !== null && value > yHigh) yHigh = value;
    }
  }
  if (yLow > yHigh) [yLow, yHigh] = [0, 0]; // no finite value, no double curve
  // The program's curve widens the range too, but by no more than WILD_REACH
  // times the spread: a curve that has parted from the data is seen to part.
  const reach = WILD_REACH * (yHigh > yLow ? yHigh - yLow : Math.max(Math.abs(yLow), 1));
  const [lowest, highest] = [yLow - reach, yHigh + reach];
  for (const value of programCurve) {
    if (value !== null && value < yLow) yLow = Math.max(value, lowest);
    if (value !== null && value > yHigh) yHigh = Math.min(value, highest);
  }
  const spread = yHigh > yLow ? yHigh - yLow : Math.max(Math.abs(yLow), 1);
  let largestResidual = 0;
  let allFinite = true;
  for (const r of programResiduals) {
    if (r !== null) largestResidual = Math.max(largestResidual, Math.abs(r));
    else allFinite = false;
  }
  const floor = check?.measures?.floor ?? 0;
  const withinFloor = allFinite && floor > 0 && largestResidual <= floor ? floor : null;
  if (largestResidual === 0) largestResidual = 1;
  return {
    fit: { data: [xs, fs, programCurve, doubleCurve, ...(bands ?? [])] },
    bands: bands !== null,
    residuals: { data: [pointX, programResiduals, doubleResiduals] },
    xRange: [from, to],
    yRange: [yLow - 0.08 * spread, yHigh + 0.08 * spread],
    residualRange: [-1.15 * largestResidual, 1.15 * largestResidual],
    withinFloor,
    shown: order.length,
    total: fit.n,
    step,
  };
}

/* A float as text that reads back to the same float: nine significant digits,
   trimmed of trailing zeros. */
export function floatText(value) {
  if (!Number.isFinite(value)) return String(value);
  for (let digits = 1; digits <= 9; digits++) {
    const text = value.toPrecision(digits);
    if (Math.fround(Number(text)) === value) return String(Number(text));
  }
  return String(value);
}

/* A float as the program's report prints it: six significant digits, exact
   ties to even, trailing zeros dropped, the scientific form (an exponent of at
   least two digits) for decimal exponents below -4 or from 6 up; "Infinity",
   "NaN", and a minus sign whenever the sign bit is set. */
export function reportText(value) {
  const sign = value < 0 || Object.is(value, -0) ? "-" : "";
  if (Number.isNaN(value)) return "NaN";
  if (!Number.isFinite(value)) return `${sign}Infinity`;
  if (value === 0) return `${sign}0`;
  // Every decimal digit of a float's value (a float has at most 105 significant ones).
  const [head, tail] = Math.abs(value).toExponential(100).split("e");
  const mantissa = head.replace(".", "");
  let exponent = Number(tail);
  let kept = Number(mantissa.slice(0, 6));
  const rest = mantissa.slice(6);
  const half = "5" + "0".repeat(rest.length - 1);
  if (rest > half || (rest === half && kept % 2 === 1)) kept++;
  if (kept === 1000000) {
    kept = 100000;
    exponent++;
  }
  const digits = String(kept).replace(/0+$/, "") || "0";
  if (exponent < -4 || exponent >= 6) {
    const fraction = digits.length > 1 ? `.${digits.slice(1)}` : "";
    const power = Math.abs(exponent) < 10 ? `0${Math.abs(exponent)}` : String(Math.abs(exponent));
    return `${sign}${digits[0]}${fraction}e${exponent < 0 ? "-" : "+"}${power}`;
  }
  if (exponent < 0) return `${sign}0.${"0".repeat(-exponent - 1)}${digits}`;
  if (digits.length <= exponent + 1) return sign + digits + "0".repeat(exponent + 1 - digits.length);
  return `${sign}${digits.slice(0, exponent + 1)}.${digits.slice(exponent + 1)}`;
}

/* The coefficients of both fits as plain text, one per line, for copying: the
   program's floats in the fewest digits that give them back, the double fit's
   in the fewest that give back the double. */
export function coefficientsText(fit, check) {
  const lines = ["Single precision (the program's report):"];
  Array.from(fit.C).forEach((c, j) => lines.push(`C[${j}] = ${floatText(c)}`));
  const doubleFit = check ? check.double_fit : null;
  if (doubleFit && doubleFit.failure === "none") {
    lines.push("", "Double precision (the page's check):");
    doubleFit.coefficients.forEach((c, j) =>
      lines.push(`c[${j}] = ${c === null ? "not representable" : String(c)}`),
    );
  }
  return lines.join("\n") + "\n";
}

/* A whole number as an English ordinal: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th,
   21st, 102nd; in thousands groups (1,001st). */
export function ordinal(n) {
  const lastTwo = n % 100;
  const suffix = lastTwo >= 11 && lastTwo <= 13 ? "th" : ["th", "st", "nd", "rd"][n % 10] ?? "th";
  return n.toLocaleString("en") + suffix;
}

/* The polynomial as the program's report writes it, its coefficients (C lowest
   power first) in the report's six digits: "(1)+(2)*x^1". */
export function reportPolynomial(C) {
  return Array.from(C, (c, j) => `(${reportText(c)})` + (j > 0 ? `*x^${j}` : "")).join("+");
}

/* The lines above a plot, for the screen and the saved images: a title and the
   equation with R² of the program's fit (from the check; "–" without one).
   `name` is the file's name, or null for a typed run. */
export function plotHeading(fit, check, name) {
  const points = fit.n === 1 ? "1 point" : `${fit.n.toLocaleString("en")} points`;
  const of = name ? ` of ${name}` : "";
  const r = check?.program?.r_squared;
  const rSquared = r === null || r === undefined || !Number.isFinite(r) ? "–" : String(Number(r.toPrecision(7)));
  return {
    title: `Least-squares polynomial of degree ${fit.m}, fitted to the ${points}${of}`,
    equation: `p(x) = ${reportPolynomial(fit.C)}`,
    rSquared: `R² = ${rSquared}`,
  };
}
