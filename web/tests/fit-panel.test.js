// The fit panel in headless Chromium: after each run, what the plots hold (the
// numbers uPlot was given, not pixels), the figures, the check's verdict, cause
// and advice (and the run of a change it offers), the cleared panel after a run
// without a fit, saving and copying.
//
// Needs POLYFIT_PAGE_URL (the built page, served); web/tests/run.sh sets it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  openBrowser, pageUrl, runState, waitForEnd, waitForScreenEnd, writePoints, openTab, runFile,
} from "./browser.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PAUSE = "Press any key to continue . . . ";

let browser;
let scratch;
before(async () => {
  browser = await openBrowser();
  scratch = await mkdtemp(path.join(tmpdir(), "polyfit-fit-panel-test-"));
});
after(async () => {
  await browser?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

/* A fresh tab of `viewport`'s size with the page's first run waiting for typing. */
const openPage = (viewport = { width: 1280, height: 900 }) => openTab(browser, viewport);


/* What the panel shows once the fit's check has come: its state, the reason or
   the verdict, the note, the table's rows, the caption under the plot, and the
   plotted numbers: the points (x, f), the program's and the double curve at
   each point's abscissa. */
async function panel(page) {
  await page.waitForSelector('#fit-panel:not([data-state="checking"])', { state: "attached", timeout: 60000 });
  return page.evaluate(() => {
    const element = (id) => document.getElementById(id);
    const fitPanel = element("fit-panel");
    const plot = window.polyfitPage.plot;
    const shown = {
      hidden: fitPanel.hidden,
      state: fitPanel.dataset.state,
      verdict: fitPanel.dataset.verdict,
      reason: element("fit-reason").hidden ? null : element("fit-reason").textContent,
      verdictLine: element("fit-verdict").textContent,
      cause: element("fit-cause").hidden ? null : element("fit-cause").textContent,
      advice: element("fit-advice").hidden ? [] : [...element("fit-advice").children].map((item) => item.textContent),
      mapped: element("fit-mapped").hidden ? null : element("fit-mapped").textContent,
      residualNote: element("fit-plots").querySelector(".residual-floor")?.textContent ?? null,
      rule: element("fit-rule").textContent,
      rows: [...element("fit-figures").tBodies[0].rows].map((row) =>
        [...row.cells].map((cell) => cell.textContent)),
      canvases: element("fit-plots").querySelectorAll("canvas").length,
      caption: element("fit-plots").querySelector(".plot-note")?.textContent ?? null,
      plot: null,
    };
    if (plot) {
      const [xs, fs, program, double] = plot.charts[0].data;
      const points = [];
      xs.forEach((x, i) => {
        if (fs[i] !== null) points.push({ x, f: fs[i], program: program[i], double: double[i] });
      });
      shown.plot = {
        points,
        curveValues: program.length,
        residuals: plot.charts[1]?.data[1].length ?? null,
        widths: plot.charts.map((chart) => chart.width),
      };
    }
    return shown;
  });
}

/* The largest distance of the plotted program's curve from `p` at the points,
   relative to the spread of the values. */
function curveDistance(points, p) {
  const values = points.map((point) => point.f);
  const spread = Math.max(...values) - Math.min(...values);
  return Math.max(...points.map((point) => Math.abs(point.program - p(point.x)))) / spread;
}

test("the worked example, typed: three points on the line 1 + 2x, R² 1, float noise said as such", async () => {
  const { page, errors } = await openPage();
  assert.equal(await page.getAttribute("#fit-panel", "data-state"), "waiting", "no fit before the first run's");
  await page.keyboard.type("3\n0 1\n1 3\n2 5\n1\n");
  await waitForScreenEnd(page, PAUSE);
  // A typed run's fit is drawn at its pause, before the key that ends the run.
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  assert.equal((await runState(page)).state, "paused");
  await page.keyboard.press("Enter");
  await waitForEnd(page);
  const shown = await panel(page);
  assert.equal(shown.state, "drawn");
  assert.deepEqual(shown.plot.points.map(({ x, f }) => [x, f]), [[0, 1], [1, 3], [2, 5]]);
  for (const point of shown.plot.points) {
    assert.ok(Math.abs(point.program - point.f) < 1e-6, `the program's curve at ${point.x}`);
    assert.ok(Math.abs(point.double - point.f) < 1e-9, `the double curve at ${point.x}`);
  }
  assert.ok(shown.plot.curveValues > 100, "the curve is drawn between the points too");
  // Residuals of a float step (4.8e-7) are the rounding of the stored values: said, not drawn.
  assert.equal(shown.plot.residuals, null);
  assert.match(shown.residualNote, /^All residuals of the program's fit lie within the values' float resolution \(±1\.3e-6\)/);
  // The program's stored C[0] is 1.0000005, which its report prints as 1; it
  // differs from the least-squares 1 by less than the float resolution.
  assert.deepEqual(shown.rows.map((row) => [row[0], row[1], row[3]]),
    [["R²", "1", ""], ["RMS", "4.768372e-7", ""], ["C[0]", "1 (stored 1.0000005)", "0 within float resolution"],
      ["C[1]", "2", "0 within float resolution"]]);
  assert.deepEqual([shown.rows[0][2], shown.rows[2][2], shown.rows[3][2]], ["1", "1", "2"]);
  assert.ok(Number(shown.rows[1][2]) < 1e-14, `the double fit's RMS: ${shown.rows[1][2]}`);
  assert.equal(shown.verdict, "holds");
  assert.match(shown.verdictLine, /^Holds The program's fit holds: /);
  assert.deepEqual([shown.cause, shown.advice, shown.mapped], [null, [], null]);
  assert.match(shown.rule, /^The rule: The program's fit is judged against the exact least-squares fit/);
  assert.equal(shown.caption, "All 3 points shown.");
  assert.deepEqual(errors, []);
  await page.close();
});

test("examples/points.txt: eight points and the parabola of the printed coefficients", async () => {
  const { page, errors } = await openPage();
  await runFile(page, path.join(REPOSITORY, "examples/points.txt"));
  const shown = await panel(page);
  const text = await readFile(path.join(REPOSITORY, "examples/points.txt"), "utf8");
  const numbers = text.trim().split(/\s+/).map(Number);
  const expected = [];
  for (let k = 0; k < numbers[0]; k++) expected.push([numbers[1 + 2 * k], numbers[2 + 2 * k]]);
  assert.deepEqual(shown.plot.points.map(({ x, f }) => [x, Math.fround(f)]),
    expected.map(([x, f]) => [x, Math.fround(f)]));
  // The report prints C[0]=0.00372889, C[1]=14.4313, C[2]=-1.56166.
  const printed = (x) => 0.00372889 + 14.4313 * x - 1.56166 * x * x;
  assert.ok(curveDistance(shown.plot.points, printed) < 1e-5);
  assert.deepEqual(shown.rows.slice(0, 1), [["R²", "0.9999947", "0.9999947", ""]]);
  assert.deepEqual(shown.rows.slice(2).map((row) => row.slice(0, 2)),
    [["C[0]", "0.00372889 (stored 0.0037288864)"], ["C[1]", "14.4313 (stored 14.431295)"],
      ["C[2]", "-1.56166 (stored -1.5616602)"]]);
  assert.deepEqual([shown.verdict, shown.advice], ["holds", []]);
  assert.equal(shown.plot.residuals, 8, "residuals beyond the float resolution are drawn");
  assert.deepEqual(errors, []);
  await page.close();
});

/* The fixture `name` under tests/data/check. */
const checkData = (name) => path.join(REPOSITORY, "tests/data/check", name);

test("the verdict of each file, near the top of the panel, with its cause and advice", async () => {
  // file, verdict, the cause's words (or null), the advice (patterns, one per line), the marked row
  const cases = [
    [checkData("exact_cubic.txt"), "curve-off", /^Cause: x runs from 0 to 1000/,
      [/^With t = \(x - 500\)\/500 in place of x, the program's own fit holds.*Run with t = \(x - 500\)\/500$/], "C[0] (worst)"],
    [checkData("offset_mean.txt"), "holds", null, [], null],
    [path.join(REPOSITORY, "tests/data/nist-strd/Wampler1.txt"), "curve-off", /^Cause: x runs from 0 to 20/,
      [/^No change tried here makes the program's fit hold: use the double-precision coefficients\.$/], "C[0] (worst)"],
    [path.join(REPOSITORY, "examples/points.txt"), "holds", null, [], null],
    [checkData("worked_example.txt"), "holds", null, [], null],
    // m + 1 distinct abscissas: a fit of its own, not "too few abscissas".
    [checkData("three_points_degree2.txt"), "holds", null, [], null],
    [checkData("sin3x_degree60.txt"), "curve-off", /^Cause: degree 60 is high/, [/^At degree \d+ .*Run at degree \d+$/], null],
  ];
  const { page, errors } = await openPage();
  for (const [file, verdict, cause, advice, marked] of cases) {
    await runFile(page, file);
    const shown = await panel(page);
    const name = path.basename(file);
    assert.equal(shown.verdict, verdict, name);
    assert.equal(shown.cause === null, cause === null, `${name}: ${shown.cause}`);
    if (cause) assert.match(shown.cause, cause, name);
    assert.equal(shown.advice.length, advice.length, `${name}: ${shown.advice}`);
    advice.forEach((pattern, i) => assert.match(shown.advice[i], pattern, name));
    assert.equal(shown.rows.find((row) => row[0].endsWith("(worst)"))?.[0] ?? null, marked, name);
    // The verdict stands above the plots.
    const above = await page.evaluate(() => document.getElementById("fit-verdict").getBoundingClientRect().bottom <=
      document.getElementById("fit-plots").getBoundingClientRect().top);
    assert.ok(above, `${name}: the verdict is above the plots`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("years 2000 ... 2010: the advice's button runs t = (x - 2005)/5 in the terminal, and that fit holds", async () => {
  const { page, errors } = await openPage();
  await runFile(page, checkData("years_2000_2010.txt"));
  const before = await panel(page);
  assert.equal(before.verdict, "curve-off");
  assert.match(before.cause, /^Cause: x runs from 2000 to 2010/);
  assert.equal(before.advice.length, 1);
  assert.match(before.advice[0], /^With t = \(x - 2005\)\/5 in place of x, the program's own fit holds/);
  // The button is reached by the keyboard and named by its words.
  const button = page.getByRole("button", { name: "Run with t = (x - 2005)/5" });
  await button.focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector('#run-state:has-text("The run on years_2000_2010, with t = (x - 2005)/5 ended")');
  const after = await panel(page);
  assert.equal(after.verdict, "holds");
  assert.equal(after.mapped,
    "This run is the change tried on the points before. The report is in t = (x - 2005)/5: p(x) = q((x - 2005)/5).");
  // The changed points: t = -1 ... 1 in steps of 0.2.
  const ts = after.plot.points.map((point) => point.x);
  assert.deepEqual(ts, Array.from({ length: 11 }, (_, k) => Math.fround((2000 + k - 2005) / 5)));
  // Another run afterwards says nothing of a change.
  await runFile(page, path.join(REPOSITORY, "examples/points.txt"));
  assert.equal((await panel(page)).mapped, null);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a value of 1e39, infinite as a float: cannot say, and the other points still drawn", async () => {
  const { page, errors } = await openPage();
  await runFile(page, checkData("huge_value.txt"));
  const shown = await panel(page);
  assert.equal(shown.verdict, "cannot-say");
  assert.match(shown.verdictLine, /^Cannot say Cannot say whether the program's fit holds: some abscissa or value is infinite/);
  const text = await readFile(checkData("huge_value.txt"), "utf8");
  const finite = text.trim().split(/\s+/).map(Number).filter((value, i, all) => i > 0 && i <= 2 * all[0] && i % 2 === 0)
    .filter((f) => Number.isFinite(Math.fround(f)));
  assert.equal(shown.plot.points.length, finite.length);
  assert.ok(finite.length > 0);
  const yRange = await page.evaluate(() => window.polyfitPage.plot.data.yRange);
  assert.ok(yRange.every(Number.isFinite), `${yRange}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a run without a fit clears the plot and says why in one line", async () => {
  // input (a file, or "Ctrl-C" to stop a typed run), the panel's line
  const cases = [
    [{ name: "bad.txt", text: "3\n0 1\n1 x\n2 5\n1\n" }, "No plot: the run ended on bad input, or before the " +
      "input was complete (status 1)."],
    [{ name: "short.txt", text: "3\n0 1\n1 3\n" }, "No plot: the run ended on bad input, or before the input " +
      "was complete (status 1)."],
    [{ name: "nofit.txt", text: "2\n1 1\n1 2\n1\n" }, "No plot: no polynomial of this degree could be fitted " +
      "to these points (status 2)."],
    ["Ctrl-C", "No plot: the run was stopped with Ctrl-C before its fit was complete."],
  ];
  const { page, errors } = await openPage();
  for (const [input, line] of cases) {
    await runFile(page, path.join(REPOSITORY, "examples/points.txt"));
    assert.equal((await panel(page)).state, "drawn");
    if (input === "Ctrl-C") {
      await page.click("#new-run");
      await waitForScreenEnd(page, "points: ");
      await page.click("#terminal");
      await page.keyboard.type("2\n");
      await page.keyboard.press("Control+c");
      await waitForEnd(page);
    } else {
      await runFile(page, input);
    }
    const shown = await panel(page);
    assert.deepEqual([shown.state, shown.reason, shown.plot, shown.canvases], ["cleared", line, null, 0],
      String(input.name ?? input));
    assert.equal(await page.isHidden("#fit-shown"), true);
  }
  // The check of a fit that comes after a later run has ended is not drawn.
  const lateCheck = await page.evaluate(() => {
    const fire = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail }));
    const fit = { n: 1, m: 0, x: Float32Array.of(1), f: Float32Array.of(2), C: Float32Array.of(2) };
    fire("polyfit-run-ended", { status: 0, fit, name: "early.txt" });
    fire("polyfit-run-ended", { status: 1, fit: null, name: "later.txt" });
    fire("polyfit-fit-checked", { fit, check: null });
    return document.getElementById("fit-panel").dataset.state;
  });
  assert.equal(lateCheck, "cleared");
  assert.deepEqual(errors, []);
  await page.close();
});

test("coefficients that are not finite leave the plot without their curve, and dashes", async () => {
  const { page, errors } = await openPage();
  // x^4 overflows a float: the program's coefficients are NaN, the double fit holds.
  await runFile(page, { name: "huge.txt", text: "3\n1e15 1\n2e15 2\n3e15 1\n2\n" });
  const shown = await panel(page);
  assert.equal(shown.state, "drawn");
  assert.equal(shown.plot.points.length, 3);
  assert.ok(shown.plot.points.every((point) => point.program === null && Number.isFinite(point.double)));
  assert.deepEqual(shown.rows.slice(0, 2).map((row) => row.slice(0, 2)), [["R²", "–"], ["RMS", "–"]]);
  assert.equal(shown.verdict, "curve-off");
  assert.match(shown.verdictLine, /its coefficients are not all finite, so it has no curve/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a million points: a subset of them is drawn, and the caption says so", async () => {
  const { page, errors } = await openPage();
  const input = path.join(scratch, "million.txt");
  await writePoints(input, 1_000_000, 2);
  // The run's end, its report ready to save, is shown before the fit is
  // checked and drawn, which takes a while for a million points.
  await page.evaluate(() => document.addEventListener("polyfit-run-ended", () => {
    window.atRunEnd = { panel: document.getElementById("fit-panel").dataset.state,
      save: !document.getElementById("save").hidden };
  }));
  await runFile(page, input);
  assert.deepEqual(await page.evaluate(() => window.atRunEnd), { panel: "checking", save: true });
  const shown = await panel(page);
  assert.equal(shown.state, "drawn");
  assert.equal(shown.plot.points.length, 20000);
  assert.equal(shown.plot.residuals, 20000);
  assert.equal(shown.caption, "Showing 20,000 of the 1,000,000 points (every 50th); the curves and the check use all.");
  // Every 50th point from the first: x = -1 + 2 k / 999999 for k = 0, 50, 100, ...
  for (const i of [0, 1, 19999]) {
    const x = Number((-1 + (2 * 50 * i) / 999999).toFixed(6));
    assert.equal(shown.plot.points[i].x, Math.fround(x), `point ${i}`);
  }
  assert.ok(curveDistance(shown.plot.points, (x) => 0.5 - 2 * x + 3 * x * x) < 0.01);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the plots follow the page's width, from a desktop to a phone", async () => {
  const { page, errors } = await openPage({ width: 1280, height: 900 });
  await runFile(page, path.join(REPOSITORY, "examples/points.txt"));
  const wide = (await panel(page)).plot.widths;
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction(() => window.polyfitPage.plot.charts[0].width < 390);
  const narrow = (await panel(page)).plot.widths;
  assert.ok(wide[0] > 400 && narrow[0] >= 280 && narrow[0] < 390, `${wide} then ${narrow}`);
  assert.equal(narrow[0], narrow[1], "both plots are as wide");
  // Nothing sticks out sideways on the phone.
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  assert.deepEqual(errors, []);
  await page.close();
});

/* Clicks `button` and resolves to the download's bytes and suggested name. */
async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return { bytes: await readFile(await file.path()), name: file.suggestedFilename() };
}

test("the plots saved as SVG and PNG; the coefficients copied, with and without the clipboard's API", async () => {
  const { page, errors } = await openPage();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(pageUrl()).origin });
  await runFile(page, path.join(REPOSITORY, "tests/data/nist-strd/Wampler1.txt"));

  const svg = await download(page, "#save-svg");
  assert.equal(svg.name, "Wampler1-fit.svg");
  const text = svg.bytes.toString("utf8");
  assert.match(text, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="900" height="\d+"/);
  // 21 points and 21 residuals of each fit, as round dots; the two curves.
  assert.equal(text.match(/h0/g).length, 3 * 21);
  assert.equal(text.match(/<path d="M[^"]*L/g).length, 2);
  assert.match(text, /program's fit \(single precision\)/);
  await writeFile(path.join(scratch, "plot.svg"), svg.bytes);

  const png = await download(page, "#save-png");
  assert.equal(png.name, "Wampler1-fit.png");
  assert.deepEqual([...png.bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.bytes.readUInt32BE(16), 1800, "twice the SVG's width");

  await page.click("#copy-coefficients");
  await page.waitForSelector('#copy-state:has-text("copied")');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^Single precision \(the program's report\):\nC\[0\] = -6264\.7046\n/);
  assert.match(copied, /\nDouble precision \(the page's check\):\nc\[0\] = 0\.99999999\d*\n/);
  assert.equal(copied.match(/\n[Cc]\[\d\] = /g).length, 12);

  // Without the API the copy command copies the same text from a selected box.
  await page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", { value: undefined });
    document.addEventListener("copy", () => {
      window.copiedBySelection = document.getSelection().toString() || document.activeElement.value;
    });
    document.getElementById("copy-state").textContent = "";
  });
  await page.click("#copy-coefficients");
  await page.waitForSelector('#copy-state:has-text("copied")');
  assert.equal(await page.evaluate(() => window.copiedBySelection), copied);
  assert.equal(await page.$(".copy-source"), null, "the box is gone again");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the legend's buttons show and hide their series; the axes' names, title, equation and R² saved", async () => {
  const { page, errors } = await openPage();
  const input = path.join(REPOSITORY, "examples/points.txt");
  await runFile(page, input);
  await panel(page);
  // Each series but x has a button named by its words, pressed while it is shown.
  const legend = await page.evaluate(() => [...document.querySelectorAll("#fit-plots .legend-toggle")].map((b) => ({
    name: b.textContent.trim(), pressed: b.getAttribute("aria-pressed"),
    swatch: b.querySelector("svg circle") ? "dot" : b.querySelector("svg rect") ? "band"
      : b.querySelector("svg line[stroke-dasharray]") ? "dashed" : "solid",
  })));
  assert.deepEqual(legend, [
    { name: "data points", pressed: "true", swatch: "dot" },
    { name: "program's fit (single precision)", pressed: "true", swatch: "solid" },
    { name: "check: double precision", pressed: "true", swatch: "dashed" },
    { name: "95% confidence band", pressed: "true", swatch: "band" },
    { name: "95% prediction band", pressed: "true", swatch: "band" },
    { name: "residuals of the program's fit", pressed: "true", swatch: "dot" },
    { name: "of the double-precision fit", pressed: "false", swatch: "dot" },
  ]);
  // By keyboard: the button takes the focus, Space hides the curve, Enter shows it again.
  const curve = page.getByRole("button", { name: "check: double precision" });
  await curve.focus();
  await page.keyboard.press("Space");
  assert.equal(await curve.getAttribute("aria-pressed"), "false");
  assert.equal(await page.evaluate(() => window.polyfitPage.plot.charts[0].series[3].show), false);
  await page.keyboard.press("Enter");
  assert.equal(await curve.getAttribute("aria-pressed"), "true");
  assert.equal(await page.evaluate(() => window.polyfitPage.plot.charts[0].series[3].show), true);

  // The axes' names: "x" and "f(x)" at first, then as typed, on the plot and in the saved image.
  const axisLabels = () => page.evaluate(() => window.polyfitPage.plot.charts.map((chart) =>
    chart.axes.map((axis) => (typeof axis.label === "function" ? axis.label() : axis.label))));
  assert.deepEqual(await axisLabels(), [["x", "f(x)"], ["x", "f - p(x)"]]);
  await page.getByLabel("Name of the x axis").fill("time t (s)");
  await page.getByLabel("Name of the y axis").fill("voltage <U> (V)");
  assert.deepEqual(await axisLabels(), [["time t (s)", "voltage <U> (V)"], ["time t (s)", "f - p(x)"]]);
  const svg = (await download(page, "#save-svg")).bytes.toString("utf8");
  assert.match(svg, />time t \(s\)<\/text>/);
  assert.match(svg, />voltage &lt;U&gt; \(V\)<\/text>/);
  assert.match(svg, /<title>Least-squares polynomial of degree 2, fitted to the 8 points of points.txt<\/title>/);
  // The equation as the program's report writes it, and R² as the table shows it.
  const report = execFileSync(process.env.POLYFIT_NATIVE, { input: await readFile(input) }).toString();
  const polynomial = report.trim().split("\n").pop();
  const rSquared = (await panel(page)).rows[0][1];
  assert.ok(svg.includes(`>p(x) = ${polynomial},  R² = ${rSquared}</text>`), `${polynomial} ${rSquared}\n${svg}`);
  assert.equal(await page.textContent("#fit-plots .plot-equation"), `p(x) = ${polynomial},  R² = ${rSquared}`);
  if (process.env.POLYFIT_SCREENSHOTS) {
    await writeFile(path.join(process.env.POLYFIT_SCREENSHOTS, "fit-plot.svg"), svg);
    await writeFile(path.join(process.env.POLYFIT_SCREENSHOTS, "fit-plot.png"), (await download(page, "#save-png")).bytes);
    await page.locator("#fit-plots").screenshot({ path: path.join(process.env.POLYFIT_SCREENSHOTS, "fit-plots.png") });
  }
  // A box left empty gives the default name; the names stay for the next fit.
  await page.getByLabel("Name of the x axis").fill("");
  await runFile(page, { name: "line.txt", text: "3\n0 1\n1 3\n2 5\n1\n" });
  await page.waitForFunction(() => document.querySelector("#fit-plots .plot-title")?.textContent.includes("line.txt"));
  assert.deepEqual(await axisLabels(), [["x", "voltage <U> (V)"]]);
  assert.equal(await page.inputValue('#fit-plots input[data-axis="y"]'), "voltage <U> (V)");
  assert.deepEqual(errors, []);
  await page.close();
});
