// The page's plots of a finished fit, drawn with uPlot: the points with the
// program's curve and the double-precision curve, and under them the residuals.
// They follow the width of their container; the numbers come from plot-data.js.

import uPlot from "./vendor/uPlot.esm.js";
import { buildPlotData, coefficientsText } from "./plot-data.js";
import { residualFloorWords, tickLabels } from "./plot-svg.js";
import { legendButtons } from "./legend-keys.js";

const COLORS = {
  points: "#1f4e79",
  program: "#c0392b",
  double: "#2e8b57",
};

/* Height of the main plot for a container of this width: flatter on a phone. */
const fitHeight = (width) => Math.round(Math.min(420, Math.max(280, width * 0.55)));
const residualHeight = (width) => Math.round(Math.min(240, Math.max(200, width * 0.3)));

const ticks = (self, splits) => tickLabels(splits);

/* The width of a y axis: its longest tick label (about 7 pixels a character
   at the plots' font size) and room for the axis's own label beside it. */
function axisSize(self, values) {
  const longest = Math.max(0, ...(values ?? []).map((value) => String(value).length));
  return Math.max(64, Math.ceil(7 * longest) + 34);
}

/* The x axis, named `xLabel`, and a y axis wide enough for the tick labels,
   with `label`. */
const axes = (label, xLabel = "x") => [
  { label: xLabel, values: ticks },
  { label, values: ticks, size: axisSize, space: 24 },
];

const ROUND_DOTS = 2000; // up to this many points the dots are round; beyond, small squares

/* Draws a series' values as dots of `color` straight onto the plot's canvas,
   clipped to the plotting area: one path of round dots, or, when there are many,
   of squares on whole pixels, each pixel's square once (thousands of points
   share a few hundred columns of pixels). The canvas fills that many times
   faster than a circle for each point. Returns null, so uPlot asks again at
   every redraw. */
function drawDots(color) {
  return (chart, seriesIndex, first, last) => {
    const xs = chart.data[0];
    const ys = chart.data[seriesIndex];
    const radius = 2.5 * devicePixelRatio;
    const round = last - first < ROUND_DOTS;
    const { width, height } = chart.ctx.canvas;
    const drawn = round ? null : new Uint8Array(width * height);
    const path = new Path2D();
    for (let i = first; i <= last; i++) {
      if (ys[i] === null || ys[i] === undefined) continue;
      const x = chart.valToPos(xs[i], "x", true);
      const y = chart.valToPos(ys[i], "y", true);
      if (round) {
        path.moveTo(x + radius, y);
        path.arc(x, y, radius, 0, 2 * Math.PI);
        continue;
      }
      const column = Math.round(x);
      const row = Math.round(y);
      if (column >= 0 && column < width && row >= 0 && row < height) {
        if (drawn[row * width + column]) continue;
        drawn[row * width + column] = 1;
      }
      path.rect(column - radius, row - radius, 2 * radius, 2 * radius);
    }
    const { ctx, bbox } = chart;
    ctx.save();
    ctx.beginPath();
    ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
    ctx.clip();
    ctx.fillStyle = color;
    ctx.fill(path);
    ctx.restore();
    return null;
  };
}

/* A series drawn as dots only. */
function dotSeries(label, color) {
  return { label, stroke: color, fill: color, paths: drawDots(color), points: { show: false } };
}

/* A series drawn as a line through its values. */
function lineSeries(label, color, dash) {
  return { label, stroke: color, width: 2, dash, points: { show: false }, spanGaps: false };
}

const numberValue = (self, value) => (value === null ? "–" : value.toPrecision(6));

function fitOptions(width, data, withDouble, names) {
  return {
    width,
    height: fitHeight(width),
    scales: { x: { time: false, range: data.xRange }, y: { range: data.yRange } },
    axes: names ? axes(names.f, names.x) : axes("f(x)"),
    series: [
      { label: "x", value: numberValue },
      { ...dotSeries("data points", COLORS.points), value: numberValue },
      { ...lineSeries("program's fit (single precision)", COLORS.program), value: numberValue },
      {
        ...lineSeries("check: double precision", COLORS.double, [8, 5]),
        show: withDouble,
        value: numberValue,
      },
    ],
    legend: { live: false },
  };
}

function residualOptions(width, data, withDouble, names) {
  return {
    width,
    height: residualHeight(width),
    scales: { x: { time: false, range: data.xRange }, y: { range: data.residualRange } },
    axes: axes("f - p(x)", names?.x),
    series: [
      { label: "x", value: numberValue },
      { ...dotSeries("residuals of the program's fit", COLORS.program), value: numberValue },
      {
        ...dotSeries("of the double-precision fit", COLORS.double),
        show: false,
        value: numberValue,
      },
    ].slice(0, withDouble ? 3 : 2),
    legend: { live: false },
  };
}

/* Draws both plots of `fit` (the worker's {n, m, x, f, C}) with the check (the
   parsed JSON, or null) into `container`, replacing what was there; `data`, the
   plotted numbers, where they were built before. Returns {charts, data,
   destroy()}: charts the plot of the points and that of the residuals, which
   is left out (a line says why) when all of them lie within the values' float
   resolution. The plots follow the container's width. */
export function drawFit(container, fit, check, data = buildPlotData(fit, check)) {
  container.replaceChildren();
  const withDouble = Boolean(check && check.double_fit && check.double_fit.failure === "none");
  const width = Math.max(container.clientWidth, 280);

  const top = document.createElement("div");
  const bottom = document.createElement("div");
  const note = document.createElement("p");
  note.className = "plot-note";
  note.textContent =
    data.shown < data.total
      ? `Showing ${data.shown.toLocaleString("en")} of the ${data.total.toLocaleString("en")} ` +
        `points (every ${data.step.toLocaleString("en")}th); the curves and the check use all.`
      : `All ${data.total.toLocaleString("en")} points shown.`;
  container.append(top, bottom, note);

  const residualData = withDouble ? data.residuals.data : data.residuals.data.slice(0, 2);
  // A table's header names the axes (fit.axisNames, set by the page).
  const charts = [new uPlot(fitOptions(width, data, withDouble, fit.axisNames), data.fit.data, top)];
  if (data.withinFloor === null) {
    charts.push(new uPlot(residualOptions(width, data, withDouble, fit.axisNames), residualData, bottom));
  } else {
    // Residuals this small are the rounding of the stored floats: said, not drawn.
    bottom.className = "residual-floor";
    bottom.textContent = residualFloorWords(data.withinFloor);
  }
  charts.forEach(legendButtons);
  let drawnWidth = width;
  const resize = new ResizeObserver(() => {
    const next = Math.max(container.clientWidth, 280);
    if (next === drawnWidth) return; // the observer's first call, or a change of height only
    drawnWidth = next;
    charts[0].setSize({ width: next, height: fitHeight(next) });
    charts[1]?.setSize({ width: next, height: residualHeight(next) });
  });
  resize.observe(container);
  return {
    charts,
    data,
    destroy() {
      resize.disconnect();
      charts.forEach((chart) => chart.destroy());
      container.replaceChildren();
    },
  };
}

/* Clears the plots and says in one line why there are none. */
export function clearFit(container, reason) {
  const line = document.createElement("p");
  line.className = "plot-note";
  line.textContent = reason;
  container.replaceChildren(line);
}

/* The main plot's canvas as a PNG Blob. */
export function plotAsPng(chart) {
  return new Promise((resolve) => chart.ctx.canvas.toBlob(resolve, "image/png"));
}

export { coefficientsText, tickLabels };
