// The page's plots of a finished fit, drawn with uPlot: the points over the
// program's curve and the double-precision curve, and under them the
// residuals, with the 95% confidence and prediction bands about the
// double-precision curve where the check gives them. Above them a title, the equation with R², two boxes for the axes'
// names and a legend whose entries are buttons that show or hide their series.
// They follow the width of their container; the numbers come from plot-data.js.

import uPlot from "./vendor/uPlot.esm.js";
import { buildPlotData, coefficientsText, ordinal, plotHeading } from "./plot-data.js";
import { residualFloorWords, tickLabels } from "./plot-svg.js";

const COLORS = {
  points: "#1f4e79",
  program: "#c0392b",
  double: "#2e8b57",
  confidence: "#2e8b57",
  prediction: "#7b52ab",
};

// The bands' fills: light enough that the points and curves show through.
export const BAND_FILLS = { confidence: "rgba(46, 139, 87, 0.22)", prediction: "rgba(123, 82, 171, 0.12)" };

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

// The axes' names, as typed in their boxes; kept from one fit to the next.
const DEFAULT_NAMES = { x: "x", y: "f(x)" };
const names = { ...DEFAULT_NAMES };

/* The axes' names for the plots and the saved images: {xName, yName}, the
   default for a box left empty. */
export function axisNames() {
  return { xName: names.x.trim() || DEFAULT_NAMES.x, yName: names.y.trim() || DEFAULT_NAMES.y };
}

/* The x axis and a y axis wide enough for the tick labels, named by `label`
   (text, or a function that gives it at each drawing). */
const axes = (label) => [
  { label: () => axisNames().xName, values: ticks },
  { label, values: ticks, size: axisSize, space: 24 },
];

const ROUND_DOTS = 2000; // up to this many points the dots are round; beyond, small squares

/* Draws a series' values as dots of `color` straight onto the plot's canvas,
   clipped to the plotting area: one path of round dots, or, when there are many,
   of squares on whole pixels, each pixel's square once (thousands of points
   share a few hundred columns of pixels). The canvas fills that many times
   faster than a circle for each point. */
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
  };
}

/* A series drawn as dots only. uPlot draws no path for it; its dots are
   drawn once all series are (dotsOnTop), so that they lie over the curves. */
function dotSeries(label, color) {
  return { label, stroke: color, fill: color, paths: () => null, points: { show: false }, dots: drawDots(color), color };
}

/* uPlot's hooks that draw the shown dot series over everything else. */
const dotsOnTop = {
  draw: [(chart) => chart.series.forEach((series, index) => {
    if (series.dots && series.show) series.dots(chart, index, 0, chart.data[0].length - 1);
  })],
};

/* A series drawn as a line through its values. */
function lineSeries(label, color, dash) {
  return { label, stroke: color, width: 2, dash, points: { show: false }, spanGaps: false, color, dashing: dash };
}

const numberValue = (self, value) => (value === null ? "–" : value.toPrecision(6));

/* The edges of a band: the low edge is named by the legend's button of the
   high one (`pairedWith`), which shows and hides both. */
function bandSeries(label, kind, dash) {
  const edge = { ...lineSeries(label, COLORS[kind], dash), width: 1, value: numberValue, band: kind };
  return [{ ...edge, label: `${label}, low`, inLegend: false }, { ...edge, pairedWith: -1 }];
}

export const BAND_LABELS = { confidence: "95% confidence band", prediction: "95% prediction band" };

function fitOptions(width, data, withDouble) {
  const bands = data.bands
    ? [...bandSeries(BAND_LABELS.confidence, "confidence"), ...bandSeries(BAND_LABELS.prediction, "prediction", [3, 3])]
    : [];
  return {
    width,
    height: fitHeight(width),
    scales: { x: { time: false, range: data.xRange }, y: { range: data.yRange } },
    axes: axes(() => axisNames().yName),
    hooks: dotsOnTop,
    series: [
      { label: "x", value: numberValue },
      { ...dotSeries("data points", COLORS.points), value: numberValue },
      { ...lineSeries("program's fit (single precision)", COLORS.program), value: numberValue },
      {
        ...lineSeries("check: double precision", COLORS.double, [8, 5]),
        show: withDouble,
        value: numberValue,
      },
      ...bands,
    ],
    bands: data.bands
      ? [{ series: [5, 4], fill: BAND_FILLS.confidence }, { series: [7, 6], fill: BAND_FILLS.prediction }]
      : [],
    legend: { show: false },
  };
}

function residualOptions(width, data, withDouble, names) {
  return {
    width,
    height: residualHeight(width),
    scales: { x: { time: false, range: data.xRange }, y: { range: data.residualRange } },
    axes: axes("f - p(x)"),
    hooks: dotsOnTop,
    series: [
      { label: "x", value: numberValue },
      { ...dotSeries("residuals of the program's fit", COLORS.program), value: numberValue },
      {
        ...dotSeries("of the double-precision fit", COLORS.double),
        show: false,
        value: numberValue,
      },
    ].slice(0, withDouble ? 3 : 2),
    legend: { show: false },
  };
}

const SVG_NS = "http://www.w3.org/2000/svg";

/* A small picture of how a series is drawn: a dot, a solid or a dashed line. */
function swatch(series) {
  const image = document.createElementNS(SVG_NS, "svg");
  image.setAttribute("width", "26");
  image.setAttribute("height", "10");
  image.setAttribute("aria-hidden", "true");
  image.classList.add("legend-swatch");
  const mark = document.createElementNS(SVG_NS, series.dots ? "circle" : series.band ? "rect" : "line");
  if (series.band) {
    for (const [name, value] of [["x", 1], ["y", 1], ["width", 24], ["height", 8]]) mark.setAttribute(name, value);
    mark.setAttribute("fill", BAND_FILLS[series.band]);
    mark.setAttribute("stroke", series.color);
    if (series.dashing) mark.setAttribute("stroke-dasharray", series.dashing.join(" "));
  } else if (series.dots) {
    mark.setAttribute("cx", "13");
    mark.setAttribute("cy", "5");
    mark.setAttribute("r", "3.5");
    mark.setAttribute("fill", series.color);
  } else {
    for (const [name, value] of [["x1", 1], ["y1", 5], ["x2", 25], ["y2", 5]]) mark.setAttribute(name, value);
    mark.setAttribute("stroke", series.color);
    mark.setAttribute("stroke-width", "2");
    if (series.dashing) mark.setAttribute("stroke-dasharray", series.dashing.join(" "));
  }
  image.append(mark);
  return image;
}

/* The legend of `chart`: for each series but x, a button with its line style
   and its name that shows or hides it (aria-pressed says which); a band's one
   button shows and hides both its edges and the fill between them. */
function legend(chart, what) {
  const group = document.createElement("div");
  group.className = "plot-legend";
  group.setAttribute("role", "group");
  group.setAttribute("aria-label", `Series of the ${what}`);
  group.style.cssText = "display:flex;flex-wrap:wrap;gap:0.3em 0.6em;margin:0.3em 0";
  chart.series.forEach((series, index) => {
    if (index === 0 || series.inLegend === false) return;
    const together = series.pairedWith === undefined ? [index] : [index + series.pairedWith, index];
    const button = document.createElement("button");
    button.type = "button";
    button.className = "legend-toggle";
    button.dataset.series = String(index);
    button.title = "Shows or hides this in the plot";
    // Plain, so that the swatch's colours stand out as they do on the plot.
    button.style.cssText = "background:none;color:inherit;border:1px solid;border-radius:4px;" +
      "padding:0.15em 0.5em;font:inherit;font-size:0.9em;cursor:pointer";
    const name = document.createElement("span");
    name.textContent = series.label;
    button.append(swatch(series), " ", name);
    const mark = () => {
      const shown = chart.series[index].show;
      button.setAttribute("aria-pressed", String(shown));
      name.style.textDecoration = shown ? "" : "line-through";
      // Hidden: the swatch faded, the words greyed but still 4.5:1 on the plots' white.
      button.querySelector(".legend-swatch").style.opacity = shown ? "" : "0.5";
      name.style.color = shown ? "" : "#5a5f64";
    };
    button.addEventListener("click", () => {
      const show = !chart.series[index].show;
      together.forEach((each) => chart.setSeries(each, { show }));
      mark();
    });
    mark();
    group.append(button);
  });
  return group;
}

/* The title and the equation with R², as lines of text. */
function headingLines({ title, equation, rSquared }) {
  const titleLine = document.createElement("p");
  titleLine.className = "plot-title";
  titleLine.style.cssText = "font-weight:bold;margin:0.2em 0";
  titleLine.textContent = title;
  const equationLine = document.createElement("p");
  equationLine.className = "plot-equation";
  equationLine.style.cssText = "margin:0.2em 0;overflow-wrap:anywhere;font-family:monospace";
  equationLine.textContent = `${equation},  ${rSquared}`;
  return [titleLine, equationLine];
}

/* Two boxes for the axes' names; a change redraws `charts`. */
function nameBoxes(charts) {
  const boxes = document.createElement("div");
  boxes.className = "plot-axis-names";
  boxes.style.cssText = "display:flex;flex-wrap:wrap;gap:0.3em 1em;margin:0.3em 0";
  for (const [axis, words] of [["x", "Name of the x axis"], ["y", "Name of the y axis"]]) {
    const label = document.createElement("label");
    const input = document.createElement("input");
    input.type = "text";
    input.className = "axis-name";
    input.dataset.axis = axis;
    input.size = 12;
    input.value = names[axis];
    input.placeholder = DEFAULT_NAMES[axis];
    input.addEventListener("input", () => {
      names[axis] = input.value;
      charts.forEach((chart) => chart.redraw(false, true));
    });
    label.append(`${words}: `, input);
    boxes.append(label);
  }
  return boxes;
}

/* Draws both plots of `fit` (the worker's {n, m, x, f, C}) with the check (the
   parsed JSON, or null) into `container`, replacing what was there; `data`, the
   plotted numbers, where they were built before; `name` the file's name, or
   null for a typed run, for the title. Returns {charts, data, heading,
   destroy()}: charts the plot of the points and that of the residuals, which
   is left out (a line says why) when all of them lie within the values' float
   resolution; heading the lines above the plots (plotHeading's). The plots
   follow the container's width. */
export function drawFit(container, fit, check, data = buildPlotData(fit, check), name = null) {
  container.replaceChildren();
  const withDouble = Boolean(check && check.double_fit && check.double_fit.failure === "none");
  const width = Math.max(container.clientWidth, 280);
  const heading = plotHeading(fit, check, name);

  const top = document.createElement("div");
  const bottom = document.createElement("div");
  const note = document.createElement("p");
  note.className = "plot-note";
  note.textContent =
    data.shown < data.total
      ? `Showing ${data.shown.toLocaleString("en")} of the ${data.total.toLocaleString("en")} ` +
        `points (every ${ordinal(data.step)}); the curves and the check use all.`
      : `All ${data.total.toLocaleString("en")} points shown.`;

  const residualData = withDouble ? data.residuals.data : data.residuals.data.slice(0, 2);
  // A table's header names the axes (fit.axisNames, set by the page), in the
  // boxes too, so that the saved images and the next fits carry them.
  if (fit.axisNames) {
    names.x = fit.axisNames.x || names.x;
    names.y = fit.axisNames.f || names.y;
  }
  const charts = [new uPlot(fitOptions(width, data, withDouble), data.fit.data, top)];
  const parts = [...headingLines(heading), nameBoxes(charts), legend(charts[0], "plot of the fit"), top];
  if (data.withinFloor === null) {
    charts.push(new uPlot(residualOptions(width, data, withDouble), residualData, bottom));
    parts.push(legend(charts[1], "plot of the residuals"));
  } else {
    // Residuals this small are the rounding of the stored floats: said, not drawn.
    bottom.className = "residual-floor";
    bottom.textContent = residualFloorWords(data.withinFloor);
  }
  container.append(...parts, bottom, note);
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
    heading,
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
