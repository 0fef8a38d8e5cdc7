// The numbers behind the page's plots, without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import {
  buildPlotData,
  coefficientsText,
  doubleCurveAt,
  finiteRange,
  floatText,
  ordinal,
  plotHeading,
  pointSubset,
  programCurveAt,
  reportPolynomial,
  reportText,
} from "../page/plot-data.js";

/* A fit as the worker hands it over: the stored floats. */
function storedFit(x, f, C) {
  return {
    n: x.length,
    m: C.length - 1,
    x: new Float32Array(x),
    f: new Float32Array(f),
    C: new Float32Array(C),
  };
}

/* The check's double fit of the line 1 + 2x, held in t = (x - 1) / 1. */
const lineCheck = {
  verdict: "holds",
  double_fit: {
    failure: "none",
    center: 1,
    half_width: 1,
    scaled_coefficients: [3, 2],
    coefficients: [1, 2],
  },
};

test("the subset of points drawn is spread evenly and keeps the first", () => {
  // points, limit, step, first indices, how many
  const cases = [
    [8, 20000, 1, [0, 1, 2], 8],
    [10, 3, 4, [0, 4, 8], 3],
    [1000000, 20000, 50, [0, 50, 100], 20000],
    [1000001, 20000, 51, [0, 51, 102], 19608],
  ];
  for (const [n, limit, step, first, count] of cases) {
    const subset = pointSubset(n, limit);
    assert.equal(subset.step, step, `${n}`);
    assert.deepEqual(Array.from(subset.indices.slice(0, first.length)), first, `${n}`);
    assert.equal(subset.indices.length, count, `${n}`);
    assert.ok(subset.indices[count - 1] < n, `${n}`);
  }
});

test("curves: the program's from its floats, the check's in the scaled variable", () => {
  const tenth = Math.fround(0.1);
  // coefficients (floats), x, value
  const programCases = [
    [[1, 2], 2, 5],
    [[tenth], 7, tenth], // the float as stored, not 0.1
    [[0, 0, tenth], 3, 9 * tenth],
    [[], 3, 0],
  ];
  for (const [C, x, value] of programCases) {
    assert.equal(programCurveAt(new Float32Array(C), x), value, `${C} at ${x}`);
  }
  assert.equal(doubleCurveAt(lineCheck.double_fit, 2), 5);
  // t = (2005 - 2000) / 5 = 1: a + b + c
  const shifted = {
    failure: "none",
    center: 2000,
    half_width: 5,
    scaled_coefficients: [1, 2, 3],
  };
  assert.equal(doubleCurveAt(shifted, 2005), 6);
  assert.ok(Number.isNaN(doubleCurveAt({ ...shifted, failure: "numerically_singular" }, 2005)));
  assert.ok(Number.isNaN(doubleCurveAt(null, 1)));
});

test("the plot's series: points and both curves on one ascending x, residuals", () => {
  const fit = storedFit([2, 0, 1], [5, 1, 3.5], [1, 2]);
  const data = buildPlotData(fit, lineCheck, { curvePoints: 11 });
  const [xs, fs, program, double] = data.fit.data;
  assert.equal(xs.length, 11 + 3);
  for (const series of [fs, program, double]) assert.equal(series.length, xs.length);
  for (let i = 1; i < xs.length; i++) assert.ok(xs[i - 1] <= xs[i], `x at ${i}`);
  // The points, in ascending x, where the values are not null.
  const points = xs.map((x, i) => [x, fs[i]]).filter(([, f]) => f !== null);
  assert.deepEqual(points, [
    [0, 1],
    [1, 3.5],
    [2, 5],
  ]);
  xs.forEach((x, i) => {
    assert.equal(program[i], 1 + 2 * x);
    assert.ok(Math.abs(double[i] - (1 + 2 * x)) < 1e-12, `double curve at ${x}`);
  });
  // The curves reach a little beyond the points on both sides.
  assert.ok(xs[0] < 0 && xs[xs.length - 1] > 2);
  assert.deepEqual(data.residuals.data, [
    [0, 1, 2],
    [0, 0.5, 0],
    [0, 0.5, 0],
  ]);
  assert.deepEqual([data.shown, data.total, data.step], [3, 3, 1]);
  assert.ok(data.yRange[0] < 1 && data.yRange[1] > 5);
  assert.deepEqual(data.residualRange, [-1.15 * 0.5, 1.15 * 0.5]);
});

test("a curve that is not finite leaves gaps, and a wild one does not set the y range", () => {
  const infinity = Number.POSITIVE_INFINITY;
  // name, program's coefficients, check, how many curve values are gaps
  const cases = [
    ["infinite coefficient", [1, infinity], lineCheck, "all"],
    ["NaN coefficient", [NaN, 2], lineCheck, "all"],
    ["no double fit", [1, 2], { double_fit: { failure: "too_few_abscissas" } }, "none"],
    ["no check", [1, 2], null, "none"],
    ["wild but finite", [1, 1e30], lineCheck, "none"],
  ];
  for (const [name, C, check, gaps] of cases) {
    const data = buildPlotData(storedFit([0, 1, 2], [1, 3, 5], C), check, { curvePoints: 5 });
    const program = data.fit.data[2];
    const nulls = program.filter((value) => value === null).length;
    assert.equal(nulls, gaps === "all" ? program.length : 0, name);
    const double = data.fit.data[3];
    const hasDouble = check !== null && check.double_fit.failure === "none";
    assert.equal(double.every((value) => value === null), !hasDouble, name);
    // The values 1 ... 5 (spread 4), widened by at most 3 spreads and the margin.
    assert.ok(data.yRange[0] > -20 && data.yRange[1] < 26, `${name}: ${data.yRange}`);
  }
});

test("the range of values leaves out infinities and NaNs", () => {
  const infinity = Number.POSITIVE_INFINITY;
  // values, range
  const cases = [
    [[3, -1, 2], [-1, 3]],
    [[1, infinity, 2], [1, 2]],
    [[-infinity, 5, NaN, -2], [-2, 5]],
    [new Float32Array([1, 1e39, 4]), [1, 4]], // 1e39 is infinite as a float
    [[infinity, NaN], [infinity, -infinity]],
    [[], [infinity, -infinity]],
  ];
  for (const [values, range] of cases) assert.deepEqual(finiteRange(values), range, String(Array.from(values)));
});

test("an infinite value: the other points are drawn on an axis of their own values", () => {
  // f = 1, 3, infinity, 7 at x = 0 ... 3; the program's coefficients NaN, no double fit.
  const fit = storedFit([0, 1, 2, 3], [1, 3, 1e39, 7], [NaN, NaN]);
  const data = buildPlotData(fit, { double_fit: { failure: "non_finite_input" } }, { curvePoints: 5 });
  const [xs, fs] = data.fit.data;
  const points = xs.map((x, i) => [x, fs[i]]).filter(([, f]) => f !== null);
  assert.deepEqual(points, [[0, 1], [1, 3], [3, 7]]);
  assert.ok(Number.isFinite(data.yRange[0]) && Number.isFinite(data.yRange[1]), `${data.yRange}`);
  assert.ok(data.yRange[0] < 1 && data.yRange[0] > -2 && data.yRange[1] > 7 && data.yRange[1] < 10, `${data.yRange}`);
  assert.deepEqual(data.xRange.map(Number.isFinite), [true, true]);
  // Nothing finite at all: still a finite frame.
  const none = buildPlotData(storedFit([1, 2], [1e39, -1e39], [NaN]), null, { curvePoints: 5 });
  assert.ok(none.yRange.every(Number.isFinite) && none.xRange.every(Number.isFinite), `${none.yRange} ${none.xRange}`);
});

test("residuals within the values' float resolution are marked as such, not as data", () => {
  // The worked example: three points on 1 + 2x, the program's C[0] one float step above 1.
  const C0 = Math.fround(1.0000005);
  const checkWithFloor = (floor) => ({ ...lineCheck, measures: { floor } });
  // program's coefficients, check, withinFloor
  const cases = [
    [[C0, 2], checkWithFloor(1.26e-6), 1.26e-6],
    [[1, 2], checkWithFloor(1.26e-6), 1.26e-6], // all residuals 0
    [[C0, 2], checkWithFloor(1e-7), null], // a residual beyond the floor is data
    [[1.1, 2], checkWithFloor(1.26e-6), null],
    [[C0, 2], lineCheck, null], // a check without measures
    [[C0, 2], null, null],
    [[NaN, 2], checkWithFloor(1.26e-6), null], // no curve: nothing within anything
  ];
  for (const [C, check, withinFloor] of cases) {
    const data = buildPlotData(storedFit([0, 1, 2], [1, 3, 5], C), check, { curvePoints: 5 });
    assert.equal(data.withinFloor, withinFloor, `${C} ${JSON.stringify(check?.measures)}`);
  }
});

test("a program's curve that parts from the data widens the y range, so that it is seen", () => {
  // The values 1, 3, 5; the program's line 6 below them: all of it inside the range.
  const data = buildPlotData(storedFit([0, 1, 2], [1, 3, 5], [-5, 2]), lineCheck, { curvePoints: 5 });
  const program = data.fit.data[2].filter((value) => value !== null);
  assert.ok(program.every((value) => value > data.yRange[0] && value < data.yRange[1]), `${data.yRange}`);
});

test("a float's text gives the float back in the fewest digits", () => {
  // value, text
  const cases = [
    [Math.fround(0.1), "0.1"],
    [Math.fround(14.4313), "14.4313"],
    [Math.fround(-1.56166), "-1.56166"],
    [Math.fround(0.0037288864), "0.0037288864"],
    [Math.fround(3.4028234663852886e38), "3.4028235e+38"],
    [Math.fround(1e-45), "1e-45"],
    [-0, "0"],
    [Number.POSITIVE_INFINITY, "Infinity"],
  ];
  for (const [value, text] of cases) assert.equal(floatText(value), text, `${value}`);
  // Any float: the text reads back to it.
  const bits = new Uint32Array(1);
  const float = new Float32Array(bits.buffer);
  for (let i = 0; i < 20000; i++) {
    bits[0] = Math.floor(Math.random() * 2 ** 32);
    if (!Number.isFinite(float[0])) continue;
    assert.equal(Math.fround(Number(floatText(float[0]))), float[0], `bits ${bits[0]}`);
  }
});

test("a float as the report prints it: six digits, exact ties to even, %g's layout", () => {
  // value (rounded to a float), text
  const cases = [
    [1.0000005, "1"], // the worked example's C[0]
    [0.00372889, "0.00372889"],
    [-1.56166, "-1.56166"],
    [30151.2, "30151.2"],
    [123456, "123456"],
    [1234567, "1.23457e+06"],
    [1234565, "1.23456e+06"], // an exact tie: to the even digit
    [1234575, "1.23458e+06"],
    [999999.5, "1e+06"], // a tie carried into a new digit
    [0.0001, "0.0001"], // exponent -4: still fixed
    [0.00001, "1e-05"],
    [3.4028234663852886e38, "3.40282e+38"],
    [1.401298464324817e-45, "1.4013e-45"],
    [0, "0"],
    [-0, "-0"],
    [-Infinity, "-Infinity"],
    [NaN, "NaN"],
  ];
  for (const [value, text] of cases) assert.equal(reportText(Math.fround(value)), text, String(value));
});

test("the coefficients of both fits as text", () => {
  const fit = storedFit([0, 1, 2], [1, 3, 5], [1, 2]);
  assert.equal(
    coefficientsText(fit, lineCheck),
    "Single precision (the program's report):\nC[0] = 1\nC[1] = 2\n\n" +
      "Double precision (the page's check):\nc[0] = 1\nc[1] = 2\n",
  );
  const overflowed = {
    double_fit: { ...lineCheck.double_fit, coefficients: [1, null] },
  };
  assert.match(coefficientsText(fit, overflowed), /c\[1\] = not representable\n$/);
  assert.equal(
    coefficientsText(fit, null),
    "Single precision (the program's report):\nC[0] = 1\nC[1] = 2\n",
  );
});

test("ordinals for the step of the points drawn", () => {
  const cases = [[1, "1st"], [2, "2nd"], [3, "3rd"], [4, "4th"], [10, "10th"], [11, "11th"], [12, "12th"],
    [13, "13th"], [21, "21st"], [22, "22nd"], [23, "23rd"], [50, "50th"], [101, "101st"], [111, "111th"],
    [112, "112th"], [1002, "1,002nd"], [1000000, "1,000,000th"]];
  for (const [n, text] of cases) assert.equal(ordinal(n), text, String(n));
});

test("the heading of a plot: a title, the equation as the report prints it, R²", () => {
  // The worked example: its report ends with (1)+(2)*x^1, its stored C[0] one float step above 1.
  const worked = { n: 3, m: 1, C: new Float32Array([1.0000005, 2]) };
  assert.deepEqual(plotHeading(worked, { program: { r_squared: 0.99999999999 } }, "worked_example.in"), {
    title: "Least-squares polynomial of degree 1, fitted to the 3 points of worked_example.in",
    equation: "p(x) = (1)+(2)*x^1",
    rSquared: "R² = 1",
  });
  // fit, check, name, the heading's lines
  const cases = [
    [{ n: 1, m: 0, C: new Float32Array([3]) }, null, null,
      ["Least-squares polynomial of degree 0, fitted to the 1 point", "p(x) = (3)", "R² = –"]],
    [{ n: 1234567, m: 2, C: new Float32Array([-1.5e-7, 0, 123456789]) }, { program: { r_squared: 0.99999471234 } },
      null, ["Least-squares polynomial of degree 2, fitted to the 1,234,567 points",
        "p(x) = (-1.5e-07)+(0)*x^1+(1.23457e+08)*x^2", "R² = 0.9999947"]],
    [{ n: 2, m: 1, C: new Float32Array([NaN, Infinity]) }, { program: { r_squared: null } }, "a.txt",
      ["Least-squares polynomial of degree 1, fitted to the 2 points of a.txt", "p(x) = (NaN)+(Infinity)*x^1",
        "R² = –"]],
  ];
  for (const [fit, check, name, lines] of cases) {
    const { title, equation, rSquared } = plotHeading(fit, check, name);
    assert.deepEqual([title, equation, rSquared], lines);
  }
  assert.equal(reportPolynomial(new Float32Array([-0, 0.1, 1e-5])), "(-0)+(0.1)*x^1+(1e-05)*x^2");
});
