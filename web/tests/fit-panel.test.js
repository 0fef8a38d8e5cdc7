// The fit panel in headless Chromium: after each run, what the plots hold (the
// numbers uPlot was given, not pixels), the figures, the check's note, the
// cleared panel after a run without a fit, saving and copying.
//
// Needs POLYFIT_PAGE_URL (the built page, served); web/tests/run.sh sets it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { collectErrors, openBrowser, pageUrl, waitForEnd, waitForScreenEnd, writePoints } from "./browser.mjs";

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
async function openPage(viewport = { width: 1280, height: 900 }) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  const errors = collectErrors(page);
  await page.goto(pageUrl());
  await waitForScreenEnd(page, "points: ");
  return { page, errors };
}

/* Runs the page on `file` (a path, or {name, text}) and waits for the run's end. */
async function runFile(page, file) {
  const name = typeof file === "string" ? path.basename(file) : file.name;
  const files = typeof file === "string" ? file : { name, mimeType: "text/plain", buffer: Buffer.from(file.text) };
  await page.setInputFiles("#pick-file", files);
  await page.waitForSelector(`#run-state:has-text("The run on ${name} ended")`, { timeout: 120000 });
}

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
      note: element("fit-note").hidden ? null : element("fit-note").textContent,
      verdictLine: element("fit-verdict").textContent,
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
        residuals: plot.charts[1].data[1].length,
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

test("the worked example, typed: three points on the line 1 + 2x, R² 1, no note", async () => {
  const { page, errors } = await openPage();
  assert.equal(await page.isHidden("#fit-panel"), true, "no panel before the first fit");
  await page.keyboard.type("3\n0 1\n1 3\n2 5\n1\n");
  await waitForScreenEnd(page, PAUSE);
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
  assert.equal(shown.plot.residuals, 3);
  // The program's stored C[0] is 1.0000005, which its report prints as 1.
  assert.deepEqual(shown.rows.map((row) => row.slice(0, 2)),
    [["R²", "1"], ["RMS", "4.768372e-7"], ["C[0]", "1.0000005"], ["C[1]", "2"]]);
  assert.deepEqual([shown.rows[0][2], shown.rows[2][2], shown.rows[3][2]], ["1", "1", "2"]);
  assert.ok(Number(shown.rows[1][2]) < 1e-14, `the double fit's RMS: ${shown.rows[1][2]}`);
  assert.equal(shown.verdict, "fine");
  assert.equal(shown.note, null);
  assert.match(shown.verdictLine, /^Yes: /);
  assert.match(shown.rule, /within 1% of the spread of the values/);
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
  assert.deepEqual(shown.rows.slice(0, 1), [["R²", "0.9999947", "0.9999947"]]);
  assert.deepEqual(shown.rows.slice(2).map((row) => row.slice(0, 2)),
    [["C[0]", "0.0037288864"], ["C[1]", "14.431295"], ["C[2]", "-1.5616602"]]);
  assert.deepEqual([shown.verdict, shown.note], ["fine", null]);
  assert.deepEqual(errors, []);
  await page.close();
});

// 40 points of 3 - 2x + 0.5x^3 with a little noise over [-1, 1), to be fitted to degree 8.
let degree8 = "40\n";
for (let k = 0; k < 40; k++) {
  const x = -1 + (2 * k) / 40;
  degree8 += `${x} ${(3 - 2 * x + 0.5 * x ** 3 + 0.01 * Math.sin(k * 12.9898)).toFixed(6)}\n`;
}
degree8 += "8\n";

test("the check's note: the curves part on 2000 ... 2010; on Wampler1 the curve is close, the coefficients not", async () => {
  // file, verdict, the note's words, the marked coefficient's row
  const cases = [
    [path.join(REPOSITORY, "tests/data/check/years_2000_2010.txt"), "curve_off",
      [/the two curves part/, /squares the condition number/, /about seven significant digits/,
        /x runs from 2000 to 2010/, /t = \(x − 2005\) \/ 5/, /lower degree/], "C[0]"],
    [path.join(REPOSITORY, "tests/data/nist-strd/Wampler1.txt"), "coefficients_off",
      [/The curve is close, but the printed coefficients are not/, /extrapolate/,
        /squares the condition number/, /t = \(x − 10\) \/ 10/, /lower degree/], "C[4]"],
    // Abscissas in [-1, 1] already, degree 8: no change of variable to offer.
    [{ name: "degree8.txt", text: degree8 }, "coefficients_off",
      [/The curve is close/, /already lie about \[−1, 1\], so choose a lower degree/], null],
  ];
  const { page, errors } = await openPage();
  for (const [file, verdict, words, marked] of cases) {
    await runFile(page, file);
    const shown = await panel(page);
    const name = file.name ?? path.basename(file);
    assert.equal(shown.verdict, verdict, name);
    assert.ok(shown.note !== null, `${name}: the note is shown`);
    for (const pattern of words) assert.match(shown.note, pattern, name);
    assert.doesNotMatch(shown.note, /t = \(x − -/, `${name}: no double sign`);
    if (marked) assert.equal(await page.textContent("#fit-figures tr.differs th"), marked, name);
    // The plotted curves: apart by more than the spread on the years, within 1% of it on Wampler1.
    const spread = Math.max(...shown.plot.points.map((p) => p.f)) - Math.min(...shown.plot.points.map((p) => p.f));
    const apart = Math.max(...shown.plot.points.map((p) => Math.abs(p.program - p.double))) / spread;
    assert.ok(verdict === "curve_off" ? apart > 1 : apart < 0.01, `${name}: curves ${apart} apart`);
  }
  // A fit that is fine afterwards takes the note away.
  await runFile(page, path.join(REPOSITORY, "examples/points.txt"));
  assert.equal((await panel(page)).note, null);
  assert.equal(await page.$("#fit-figures tr.differs"), null);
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
  assert.match(shown.note, /it has no curve/);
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
