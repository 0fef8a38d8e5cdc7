// The saved SVG image of the plots, without a browser: its ticks, and where its
// dots and curves land.

import { test } from "node:test";
import assert from "node:assert/strict";
import { buildPlotData } from "../page/plot-data.js";
import { breakLines, niceTicks, plotSvg, tickLabels } from "../page/plot-svg.js";

test("ticks are round steps inside the range", () => {
  // low, high, ticks
  const cases = [
    [0, 10, [0, 2, 4, 6, 8, 10]],
    [-0.08, 2.08, [0, 0.5, 1, 1.5, 2]],
    [1999.6, 2010.4, [2000, 2002, 2004, 2006, 2008, 2010]],
    [-65.5, 65.5, [-50, 0, 50]],
    [3, 3, [3]],
    [NaN, NaN, []],
  ];
  for (const [low, high, ticks] of cases) {
    assert.deepEqual(niceTicks(low, high).map((t) => Number(t.toPrecision(12))), ticks, `${low} to ${high}`);
  }
});

test("tick labels are short, and tell each tick's value", () => {
  // ticks, labels
  const cases = [
    [[0, 2, 4], ["0", "2", "4"]],
    [[2000, 2002.5, 2005, 2007.5], ["2000", "2002.5", "2005", "2007.5"]],
    [[0.1, 0.2, 0.30000000000000004], ["0.1", "0.2", "0.3"]],
    [[-0.04, -0.02, 0, 0.02], ["-0.04", "-0.02", "0", "0.02"]],
    [[1 / 3], ["0.333333"]],
    [[1e6, 1.5e6, 2e6], ["1e+6", "1.5e+6", "2e+6"]],
    [[-2.5e-5, 0, 2.5e-5], ["-2.5e-5", "0", "2.5e-5"]],
  ];
  for (const [ticks, labels] of cases) assert.deepEqual(tickLabels(ticks), labels, String(ticks));
});

/* The coordinates of the round dots (the "M x y h0" of a path) in `svg`. */
const dots = (svg) => [...svg.matchAll(/M(-?[\d.]+) (-?[\d.]+)h0/g)].map((m) => [Number(m[1]), Number(m[2])]);

test("the points, the residuals and the curves land inside their plots", () => {
  const fit = {
    n: 3,
    m: 1,
    x: new Float32Array([0, 1, 2]),
    f: new Float32Array([1, 3.5, 5]),
    C: new Float32Array([1.25, 2]),
  };
  const check = {
    double_fit: { failure: "none", center: 1, half_width: 1, scaled_coefficients: [3.1666666666666665, 2] },
  };
  const data = buildPlotData(fit, check, { curvePoints: 11 });
  const { svg, width, height } = plotSvg(data, true, "a caption", 600);
  assert.ok(svg.startsWith(`<svg xmlns="http://www.w3.org/2000/svg" width="600" height="${height}"`));
  const all = dots(svg);
  assert.equal(all.length, 3 + 3 + 3, "the points, and the residuals of both fits");
  for (const [x, y] of all) assert.ok(x > 0 && x < width && y > 0 && y < height, `${x} ${y}`);
  // The points in ascending x, the highest value highest in the image.
  const points = all.slice(0, 3);
  assert.ok(points[0][0] < points[1][0] && points[1][0] < points[2][0]);
  assert.ok(points[2][1] < points[1][1] && points[1][1] < points[0][1]);
  // The program's line passes 0.25 above the first point: a little higher in the image.
  const line = svg.match(/<path d="(M[^"]*L[^"]*)" fill="none" stroke="#c0392b"/)[1];
  const atFirstPoint = line.match(new RegExp(`[ML]${points[0][0]} (-?[\\d.]+)`));
  assert.ok(atFirstPoint && Number(atFirstPoint[1]) < points[0][1], line);
  assert.match(svg, /stroke-dasharray="8 5"/, "the double curve is dashed");
  assert.match(svg, />a caption<\/text>/);
});

test("a curve that has gone wild is held near the image, and text is escaped", () => {
  const fit = { n: 2, m: 1, x: new Float32Array([0, 1]), f: new Float32Array([0, 1]), C: new Float32Array([0, 3e38]) };
  const data = buildPlotData(fit, null, { curvePoints: 5 });
  const { svg } = plotSvg(data, false, "x < 1 & y > 2");
  const numbers = [...svg.matchAll(/[ML](-?[\d.e+]+) (-?[\d.e+]+)/g)].flatMap((m) => [Number(m[1]), Number(m[2])]);
  assert.ok(numbers.length > 0 && numbers.every((value) => Math.abs(value) <= 1e6), "coordinates held");
  assert.doesNotMatch(svg, /stroke-dasharray/, "no double curve without the check");
  assert.match(svg, />x &lt; 1 &amp; y &gt; 2<\/text>/);
});

test("of many points one dot per pixel is written, of few every point", () => {
  // points, of which at distinct abscissas, dots expected in the points' path
  const cases = [
    [5000, 2, 2],
    [30, 2, 30],
  ];
  for (const [n, distinct, expected] of cases) {
    const x = Float32Array.from({ length: n }, (_, k) => k % distinct);
    const fit = { n, m: 0, x, f: new Float32Array(n).fill(1), C: new Float32Array([1]) };
    const { svg } = plotSvg(buildPlotData(fit, null, { curvePoints: 5 }), false);
    const pointsPath = svg.match(/<path d="([^"]*)" stroke="#1f4e79"/)[1];
    assert.equal(pointsPath.match(/h0/g).length, expected, `${n} points`);
  }
});

test("residuals within the values' float resolution are said in a line, not drawn", () => {
  // The worked example: the program's C[0] is one float step above 1.
  const fit = { n: 3, m: 1, x: new Float32Array([0, 1, 2]), f: new Float32Array([1, 3, 5]),
    C: new Float32Array([1.0000005, 2]) };
  const check = {
    double_fit: { failure: "none", center: 1, half_width: 1, scaled_coefficients: [3, 2] },
    measures: { floor: 1.2615925364802316e-6 },
  };
  const { svg } = plotSvg(buildPlotData(fit, check), true);
  assert.match(svg, /All residuals of the program's fit lie within the values' float resolution \(±1\.3e-6\)/);
  assert.doesNotMatch(svg, /residual-area/);
  assert.doesNotMatch(svg, /f - p\(x\)/);
  // One residual beyond the floor: the residuals' plot is back.
  const { svg: drawn } = plotSvg(buildPlotData({ ...fit, C: new Float32Array([1.1, 2]) }, check), true);
  assert.match(drawn, /residual-area/);
  assert.doesNotMatch(drawn, /float resolution/);
});

test("the points are drawn over the curves", () => {
  const fit = { n: 3, m: 1, x: new Float32Array([0, 1, 2]), f: new Float32Array([1, 3.5, 5]),
    C: new Float32Array([1.25, 2]) };
  const check = { double_fit: { failure: "none", center: 1, half_width: 1, scaled_coefficients: [3.1666666666666665, 2] } };
  const { svg } = plotSvg(buildPlotData(fit, check, { curvePoints: 11 }), true);
  const points = svg.indexOf('stroke="#1f4e79" stroke-width="5"');
  const curves = [...svg.matchAll(/fill="none" stroke="#(c0392b|2e8b57)" stroke-width="2"/g)].map((m) => m.index);
  assert.equal(curves.length, 2);
  assert.ok(curves.every((at) => at < points), "a curve after the points");
});

test("title, equation, R² and the axes' names are in the image; a long equation is broken into lines", () => {
  const fit = { n: 3, m: 1, x: new Float32Array([0, 1, 2]), f: new Float32Array([1, 3.5, 5]),
    C: new Float32Array([1.25, 2]) };
  const data = buildPlotData(fit, null, { curvePoints: 11 });
  const labels = { title: "Fit of a < b", equation: "p(x) = (1.25)+(2)*x^1", rSquared: "R² = 0.99",
    xName: "time (s)", yName: "U & I" };
  const { svg } = plotSvg(data, false, "", 600, labels);
  assert.match(svg, /<title>Fit of a &lt; b<\/title>/);
  assert.match(svg, /font-weight="bold">Fit of a &lt; b<\/text>/);
  assert.match(svg, />p\(x\) = \(1\.25\)\+\(2\)\*x\^1,  R² = 0\.99<\/text>/);
  assert.match(svg, />time \(s\)<\/text>/);
  assert.match(svg, /rotate\(-90\)[^>]*>U &amp; I<\/text>/);
  assert.doesNotMatch(svg, />f\(x\)<\/text>/);
  // Without labels: the default names, no title, the plot nearer the top.
  const plain = plotSvg(data, false, "", 600);
  assert.match(plain.svg, />x<\/text>/);
  assert.match(plain.svg, />f\(x\)<\/text>/);
  assert.doesNotMatch(plain.svg, /<title>/);
  assert.ok(plain.height < plotSvg(data, false, "", 600, labels).height);
  // Degree 30: every line of the equation fits in the image.
  const long = "p(x) = " + Array.from({ length: 31 }, (_, j) => `(-1.23457e-05)*x^${j}`).join("+");
  const broken = plotSvg(data, false, "", 600, { equation: long, rSquared: "R² = 1" }).svg;
  const lines = [...broken.matchAll(/<text x="16" y="\d+" [^>]*>([^<]*)<\/text>/g)].map((m) => m[1]);
  assert.ok(lines.length > 1, broken);
  assert.equal(lines.join(""), long + ",  R² = 1");
  assert.ok(lines.every((line) => line.length * 7 <= 600 - 32), lines.join("\n"));
});

test("lines are broken after a term where they can be, else where they must", () => {
  // text, columns, lines
  const cases = [
    ["(1)+(2)*x^1", 20, ["(1)+(2)*x^1"]],
    ["(1)+(2)*x^1+(3)*x^2", 12, ["(1)+(2)*x^1+", "(3)*x^2"]],
    ["(1)+(2)*x^1+(3)*x^2", 6, ["(1)+", "(2)*x^", "1+", "(3)*x^", "2"]],
    ["abcdefgh", 3, ["abc", "def", "gh"]],
    ["", 5, [""]],
  ];
  for (const [text, columns, lines] of cases) assert.deepEqual(breakLines(text, columns), lines, `${text} ${columns}`);
});
