// The page's two plots of a finished fit as one SVG image, for saving: drawn
// from the same numbers as the plots on the screen (plot-data.js), with a
// title, the equation and R², axes, ticks, a legend, the 95% bands, the curves
// and the points over them. No DOM here, so that it runs without a browser.

const COLORS = { points: "#1f4e79", program: "#c0392b", double: "#2e8b57", axis: "#333", grid: "#e3e3e3",
  confidence: "#2e8b57", prediction: "#7b52ab" };
// As on the screen (plot.js): translucent, so that the curves show through.
const BAND_FILLS = { confidence: "rgba(46, 139, 87, 0.22)", prediction: "rgba(123, 82, 171, 0.12)" };
const BAND_DASHES = { confidence: "", prediction: "3 3" };
export const BAND_NAMES = { confidence: "95% confidence band", prediction: "95% prediction band" };
const FONT = 'font-family="DejaVu Sans, Arial, sans-serif" font-size="12"';
const TITLE_FONT = 'font-family="DejaVu Sans, Arial, sans-serif" font-size="15" font-weight="bold"';
const CHARACTER_WIDTH = 7; // about, at FONT's size: for breaking long lines
const LIMIT = 1e6; // a coordinate beyond the image by more than this is held there (a wild curve)

/* Ticks for an axis from `low` to `high`: round values 1, 2 or 5 times a power
   of ten apart, about `count` of them, all within the range. */
export function niceTicks(low, high, count = 6) {
  if (!(high > low) || !Number.isFinite(high - low)) return Number.isFinite(low) ? [low] : [];
  const rough = (high - low) / count;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 5, 10].map((k) => k * power).find((s) => s >= rough) ?? 10 * power;
  const ticks = [];
  for (let i = Math.ceil(low / step); i * step <= high + step * 1e-9; i++) {
    const value = i * step;
    ticks.push(Math.abs(value) < step * 1e-9 ? 0 : value);
  }
  return ticks;
}

/* `value` in `digits` significant digits, trimmed: powers of ten for very large
   and very small numbers. */
function numberText(value, digits) {
  const size = Math.abs(value);
  if (value === 0) return "0";
  if (size >= 1e5 || size < 1e-3) return value.toExponential(digits - 1).replace(/\.?0+e/, "e");
  return String(Number(value.toPrecision(digits)));
}

/* The labels of an axis's ticks, short enough for a phone: the fewest
   significant digits that tell each tick's value (2002.5, not 2003, between
   2000 and 2005). */
export function tickLabels(values) {
  const step = values.length > 1 ? Math.abs(values[1] - values[0]) : 0;
  for (let digits = 1; digits < 12; digits++) {
    const labels = values.map((value) => numberText(value, digits));
    const exact = labels.every((label, i) =>
      Math.abs(Number(label) - values[i]) <= 1e-6 * (step || Math.abs(values[i])));
    if (exact) return labels;
  }
  return values.map((value) => numberText(value, 12));
}

/* The line said in place of the residuals' plot when every residual of the
   program's fit lies within `floor`, the values' float resolution. */
export function residualFloorWords(floor) {
  return `All residuals of the program's fit lie within the values' float resolution (±${numberText(floor, 2)}): ` +
    "the rounding of the stored floats, not drawn as data.";
}

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const coordinate = (value) => Math.round(Math.max(-LIMIT, Math.min(LIMIT, value)) * 10) / 10;

/* One plot's frame: where it sits in the image and how it maps values there. */
function frame(left, top, width, height, xRange, yRange) {
  const [x0, x1] = xRange;
  const [y0, y1] = yRange;
  return {
    left, top, width, height, xRange, yRange,
    sx: (x) => coordinate(left + ((x - x0) / (x1 - x0)) * width),
    sy: (y) => coordinate(top + ((y1 - y) / (y1 - y0)) * height),
  };
}

/* `text` in lines of at most `columns` characters, broken after a "+" (a
   polynomial's terms) where it can be, else anywhere. */
export function breakLines(text, columns) {
  const lines = [];
  let rest = text;
  while (rest.length > columns) {
    const cut = rest.lastIndexOf("+", columns - 1);
    const at = cut > 0 ? cut + 1 : columns;
    lines.push(rest.slice(0, at));
    rest = rest.slice(at);
  }
  lines.push(rest);
  return lines;
}

/* The grid, the ticks and their labels, the frame and the axes' names. */
function axesSvg(box, xLabel, yLabel, id) {
  const parts = [];
  const bottom = box.top + box.height;
  const xTicks = niceTicks(...box.xRange);
  const xLabels = tickLabels(xTicks);
  xTicks.forEach((x, i) => {
    const at = box.sx(x);
    parts.push(`<line x1="${at}" y1="${box.top}" x2="${at}" y2="${bottom}" stroke="${COLORS.grid}"/>`,
      `<line x1="${at}" y1="${bottom}" x2="${at}" y2="${bottom + 5}" stroke="${COLORS.axis}"/>`,
      `<text x="${at}" y="${bottom + 18}" text-anchor="middle" ${FONT}>${escape(xLabels[i])}</text>`);
  });
  const yTicks = niceTicks(...box.yRange, 5);
  const yLabels = tickLabels(yTicks);
  yTicks.forEach((y, i) => {
    const at = box.sy(y);
    parts.push(`<line x1="${box.left}" y1="${at}" x2="${box.left + box.width}" y2="${at}" stroke="${COLORS.grid}"/>`,
      `<line x1="${box.left - 5}" y1="${at}" x2="${box.left}" y2="${at}" stroke="${COLORS.axis}"/>`,
      `<text x="${box.left - 8}" y="${at + 4}" text-anchor="end" ${FONT}>${escape(yLabels[i])}</text>`);
  });
  parts.push(`<rect x="${box.left}" y="${box.top}" width="${box.width}" height="${box.height}" ` +
    `fill="none" stroke="${COLORS.axis}"/>`,
  `<text x="${box.left + box.width / 2}" y="${bottom + 34}" text-anchor="middle" ${FONT}>${escape(xLabel)}</text>`,
  `<text transform="translate(14 ${box.top + box.height / 2}) rotate(-90)" text-anchor="middle" ${FONT}>` +
    `${escape(yLabel)}</text>`,
  `<clipPath id="${id}"><rect x="${box.left}" y="${box.top}" width="${box.width}" height="${box.height}"/>` +
    "</clipPath>");
  return parts.join("\n");
}

/* A curve through (xs[i], ys[i]), broken where a value is null. */
function curveSvg(box, xs, ys, color, dash, clip) {
  let d = "";
  let drawing = false;
  for (let i = 0; i < xs.length; i++) {
    if (ys[i] === null) {
      drawing = false;
      continue;
    }
    d += `${drawing ? "L" : "M"}${box.sx(xs[i])} ${box.sy(ys[i])}`;
    drawing = true;
  }
  const dashing = dash ? ` stroke-dasharray="${dash}"` : "";
  return `<path d="${d}" fill="none" stroke="${color}" stroke-width="2"${dashing} clip-path="url(#${clip})"/>`;
}

/* A band between `lows` and `highs` over xs: a filled area for each run of
   values without a gap, and its two edges. */
function bandSvg(box, xs, lows, highs, kind, clip) {
  let area = "";
  let run = [];
  const close = () => {
    if (run.length > 1) {
      area += run.map((i, k) => `${k === 0 ? "M" : "L"}${box.sx(xs[i])} ${box.sy(lows[i])}`).join("");
      area += run.reverse().map((i) => `L${box.sx(xs[i])} ${box.sy(highs[i])}`).join("") + "Z";
    }
    run = [];
  };
  for (let i = 0; i < xs.length; i++) {
    if (lows[i] === null || highs[i] === null) close();
    else run.push(i);
  }
  close();
  const dash = BAND_DASHES[kind];
  return `<path class="band-${kind}" d="${area}" fill="${BAND_FILLS[kind]}" stroke="none" clip-path="url(#${clip})"/>\n` +
    curveSvg(box, xs, lows, COLORS[kind], dash, clip).replace('stroke-width="2"', 'stroke-width="1"') + "\n" +
    curveSvg(box, xs, highs, COLORS[kind], dash, clip).replace('stroke-width="2"', 'stroke-width="1"');
}

/* Dots at (xs[i], ys[i]) where ys[i] is not null: one path of round dots. Of
   many points only one dot per whole pixel is kept, as on the screen. */
function dotsSvg(box, xs, ys, color, clip) {
  const many = xs.length > 2000;
  const seen = new Set();
  let d = "";
  for (let i = 0; i < xs.length; i++) {
    if (ys[i] === null) continue;
    let [x, y] = [box.sx(xs[i]), box.sy(ys[i])];
    if (many) {
      [x, y] = [Math.round(x), Math.round(y)];
      const pixel = x * 4e6 + y; // coordinates are held within ±1e6
      if (seen.has(pixel)) continue;
      seen.add(pixel);
    }
    d += `M${x} ${y}h0`;
  }
  return `<path d="${d}" stroke="${color}" stroke-width="5" stroke-linecap="round" clip-path="url(#${clip})"/>`;
}

/* A legend row of (label, color, kind) entries, kind "dot", "line", "dash",
   "confidence" or "prediction" (a band's swatch). */
/* Where each legend entry goes, from `left` up to `right`, rows 18 pixels
   apart: [{x, row}], and the number of rows. */
function legendLayout(entries, left, right) {
  let x = left;
  let row = 0;
  const places = entries.map(([label]) => {
    const size = 36 + 6.6 * label.length;
    if (x > left && x + size - 10 > right) [x, row] = [left, row + 1];
    const place = { x, row };
    x += size;
    return place;
  });
  return { places, rows: row + 1 };
}

function legendSvg(entries, left, firstTop, right = Infinity) {
  const parts = [];
  const { places } = legendLayout(entries, left, right);
  for (const [index, [label, color, kind]] of entries.entries()) {
    const x = places[index].x;
    const top = firstTop + 18 * places[index].row;
    if (kind === "confidence" || kind === "prediction") {
      const dash = BAND_DASHES[kind] ? ` stroke-dasharray="${BAND_DASHES[kind]}"` : "";
      parts.push(`<rect x="${x}" y="${top - 9}" width="20" height="10" fill="${BAND_FILLS[kind]}" ` +
        `stroke="${color}"${dash}/>`);
    } else if (kind === "dot") {
      parts.push(`<circle cx="${x + 10}" cy="${top - 4}" r="3" fill="${color}"/>`);
    } else {
      const dash = kind === "dash" ? ' stroke-dasharray="8 5"' : "";
      parts.push(`<line x1="${x}" y1="${top - 4}" x2="${x + 20}" y2="${top - 4}" stroke="${color}" ` +
        `stroke-width="2"${dash}/>`);
    }
    parts.push(`<text x="${x + 26}" y="${top}" ${FONT}>${escape(label)}</text>`);
  }
  return parts.join("\n");
}

/* The plots of `data` (buildPlotData's result) as an SVG document `width` pixels
   wide: the points over the program's curve and, when `withDouble`, the
   double-precision curve; under them the residuals; `caption` (a line of text,
   or "") at the bottom. `labels` holds the lines above the plots (title,
   equation, rSquared: plotHeading's, each left out when missing) and the axes'
   names (xName, yName; "x" and "f(x)" by default), and which of the bands
   that `data` holds are drawn (bands: {confidence, prediction}, both by
   default). Returns {svg, width,
   height}, the image and its size. */
export function plotSvg(data, withDouble, caption = "", width = 800, labels = {}) {
  const { title = "", equation = "", rSquared = "", xName = "x", yName = "f(x)" } = labels;
  const shownBands = data.bands
    ? ["confidence", "prediction"].filter((kind) => labels.bands?.[kind] ?? true) : [];
  const left = 78;
  const right = 16;
  const margin = 16;
  const heading = [];
  let top = 0;
  if (title) {
    top += 24;
    heading.push(`<text x="${margin}" y="${top}" ${TITLE_FONT}>${escape(title)}</text>`);
  }
  const columns = Math.floor((width - 2 * margin) / CHARACTER_WIDTH);
  const equationLines = equation ? breakLines(rSquared ? `${equation},  ${rSquared}` : equation, columns)
    : rSquared ? [rSquared] : [];
  for (const line of equationLines) {
    top += 18;
    heading.push(`<text x="${margin}" y="${top}" ${FONT}>${escape(line)}</text>`);
  }
  const fitLegend = [["data points", COLORS.points, "dot"], ["program's fit (single precision)", COLORS.program,
    "line"]];
  if (withDouble) fitLegend.push(["check: double precision", COLORS.double, "dash"]);
  for (const kind of shownBands) fitLegend.push([BAND_NAMES[kind], COLORS[kind], kind]);
  const legendTop = top + (heading.length ? 28 : 20);
  const fitLegendRows = legendLayout(fitLegend, left, width - right).rows;
  const fitBox = frame(left, legendTop + 14 + 18 * (fitLegendRows - 1), width - left - right,
    Math.round(width * 0.45), data.xRange, data.yRange);
  const residualTop = fitBox.top + fitBox.height + 72;
  const residualBox = frame(left, residualTop, fitBox.width, Math.round(width * 0.2), data.xRange,
    data.residualRange);
  const height = residualTop + residualBox.height + (caption ? 66 : 46);

  const [xs, fs, programCurve, doubleCurve] = data.fit.data;
  const [pointX, programResiduals, doubleResiduals] = data.residuals.data;
  const residualLegend = [["residuals f - p(x) of the program's fit", COLORS.program, "dot"]];
  if (withDouble) residualLegend.push(["of the double-precision fit", COLORS.double, "dot"]);

  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" ` +
      `viewBox="0 0 ${width} ${height}">`,
    ...(title ? [`<title>${escape(title)}</title>`] : []),
    `<rect width="${width}" height="${height}" fill="#fff"/>`,
    ...heading,
    legendSvg(fitLegend, left, legendTop, width - right),
    axesSvg(fitBox, xName, yName, "fit-area"),
    ...shownBands.map((kind) => {
      const at = kind === "confidence" ? 4 : 6;
      return bandSvg(fitBox, xs, data.fit.data[at], data.fit.data[at + 1], kind, "fit-area");
    }),
    curveSvg(fitBox, xs, programCurve, COLORS.program, "", "fit-area"),
  ];
  if (withDouble) parts.push(curveSvg(fitBox, xs, doubleCurve, COLORS.double, "8 5", "fit-area"));
  parts.push(dotsSvg(fitBox, xs, fs, COLORS.points, "fit-area")); // over the curves
  if (data.withinFloor === null || data.withinFloor === undefined) {
    parts.push(legendSvg(residualLegend, left, residualTop - 14),
      axesSvg(residualBox, xName, "f - p(x)", "residual-area"));
    if (withDouble) parts.push(dotsSvg(residualBox, pointX, doubleResiduals, COLORS.double, "residual-area"));
    parts.push(dotsSvg(residualBox, pointX, programResiduals, COLORS.program, "residual-area"));
  } else {
    parts.push(`<text x="${left}" y="${residualTop}" ${FONT}>${escape(residualFloorWords(data.withinFloor))}</text>`);
  }
  if (caption) {
    parts.push(`<text x="${left}" y="${height - 8}" ${FONT}>${escape(caption)}</text>`);
  }
  parts.push("</svg>");
  return { svg: parts.join("\n") + "\n", width, height };
}
