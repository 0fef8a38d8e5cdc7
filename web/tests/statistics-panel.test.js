// Which degree and how sure, in headless Chromium: the table of degrees and a
// run at another degree from it (by mouse and by keyboard), the coefficients'
// standard errors or the words for why there are none, the 95% bands on the
// plot and in the saved SVG, predictions typed and pasted, and the CSV and
// JSON files saved and read back.
//
// Needs POLYFIT_PAGE_URL (the built page, served); web/tests/run.sh sets it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openBrowser, openTab, runFile } from "./browser.mjs";
import { bandHalfWidths } from "../page/fit-statistics.js";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PONTIUS = path.join(REPOSITORY, "tests/data/nist-strd/Pontius.txt");
const SCREENSHOTS = process.env.POLYFIT_SCREENSHOTS;

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const openPage = (viewport = { width: 1280, height: 800 }, scheme = "light") =>
  openTab(browser, viewport, { scheme });

/* Runs the page on the file `file` (a path, or {name, text}) and waits until its fit is drawn. */
async function runFileToPlot(page, file) {
  await runFile(page, file, 60000);
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  await page.waitForSelector('#fit-degrees-part:not([data-state="working"])', { state: "attached" });
}

/* The degree table as shown: [{degree, cells, suggested, current}]. */
const degreeRows = (page) => page.evaluate(() => [...document.querySelectorAll("#fit-degrees tbody tr")]
  .map((row) => ({
    degree: Number(row.dataset.degree),
    cells: [...row.cells].map((cell) => cell.textContent),
    suggested: row.classList.contains("suggested"),
    current: row.getAttribute("aria-current") === "true",
  })));

const tableRows = (page, id) => page.evaluate((table) => [...document.getElementById(table).tBodies[0].rows]
  .map((row) => [...row.cells].map((cell) => cell.textContent)), id);

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return { text: (await readFile(await file.path())).toString("utf8"), name: file.suggestedFilename() };
}

test("Pontius: the table of degrees, the suggestion, and a click or Enter on a row reruns at that degree", async () => {
  const { page, errors } = await openPage();
  await runFileToPlot(page, PONTIUS);
  const rows = await degreeRows(page);
  assert.deepEqual(rows.map((row) => row.degree), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  // The suggestion: the smallest leave-one-out error, with its one line of why.
  assert.deepEqual(rows.filter((row) => row.suggested).map((row) => row.degree), [2]);
  assert.match(await page.textContent("#degree-suggestion"),
    /^Suggested: degree 2, for the smallest leave-one-out error \(PRESS\): each point is predicted/);
  assert.deepEqual(rows.filter((row) => row.current).map((row) => row.degree), [2]);
  assert.equal(rows[2].cells[0], "Run at degree 2suggestedthis run");
  assert.equal(rows[1].cells[0], "Run at degree 1");
  // R² rises with the degree; the program's verdict at each degree.
  assert.deepEqual(rows[0].cells.slice(1, 3), ["0", "0"]);
  assert.match(rows[2].cells[1], /^0\.9999999/);
  assert.ok(rows.every((row) => ["holds", "coefficients off", "curve off", "cannot say", "no fit"].includes(row.cells[5])));
  assert.equal(rows[2].cells[5], "holds");

  // A click anywhere on the row of degree 1 runs the program at degree 1 on the same points.
  await page.click('#fit-degrees tr[data-degree="1"] td:nth-child(2)');
  await page.waitForSelector('#run-state:has-text("The run on Pontius, at degree 1 ended")');
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  assert.equal(await page.evaluate(() => window.polyfitPage.plot.data.total), 40);
  assert.match(await page.textContent("#fit-plots .plot-title"), /^Least-squares polynomial of degree 1, fitted to the 40 points/);
  assert.deepEqual((await degreeRows(page)).filter((row) => row.current).map((row) => row.degree), [1]);
  assert.equal((await tableRows(page, "fit-uncertainty")).length, 2, "two coefficients now");

  // By keyboard: the row's button takes the focus, Enter runs at its degree.
  const button = page.getByRole("button", { name: "Run at degree 3" });
  await button.focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector('#run-state:has-text("The run on Pontius, at degree 3 ended")');
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  assert.match(await page.textContent("#fit-plots .plot-title"), /degree 3/);
  assert.equal((await tableRows(page, "fit-uncertainty")).length, 4);
  assert.deepEqual(errors, []);
  await page.close();
});

test("how sure: standard errors and intervals, the points on the curve, too few points for intervals", async () => {
  // file, words (a pattern), the uncertainty table's rows (null: hidden), bands on the plot
  const cases = [
    [PONTIUS, /^Residual standard deviation s = 2\.05179e-4 with 37 degrees of freedom; the 95% intervals use Student's t = 2\.0262\./, 3, true],
    [path.join(REPOSITORY, "tests/data/nist-strd/Wampler1.txt"), /^The points lie on the curve: the residuals are rounding only/, 6, false],
    [path.join(REPOSITORY, "tests/data/check/three_points_degree2.txt"), /^No intervals: 3 points for 3 coefficients leave no residual/, null, false],
  ];
  const { page, errors } = await openPage();
  for (const [file, words, rows, bands] of cases) {
    await runFileToPlot(page, file);
    const name = path.basename(file);
    assert.match(await page.textContent("#how-sure-words"), words, name);
    assert.equal(await page.isHidden("#fit-uncertainty"), rows === null, name);
    if (rows !== null) assert.equal((await tableRows(page, "fit-uncertainty")).length, rows, name);
    assert.equal(await page.evaluate(() => window.polyfitPage.plot.data.bands), bands, name);
  }
  // Pontius's certified standard error of B1 is 1.57832E-10; of its values
  // rounded to floats, as the program stores them, 1.57818e-10.
  await runFileToPlot(page, PONTIUS);
  const [, c1] = await tableRows(page, "fit-uncertainty");
  assert.equal(c1[0], "c[1]");
  assert.equal(c1[2], "1.578e-10");
  assert.match(c1[4], /^7\.3174e-7 … 7\.3238e-7$/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the 95% bands: drawn about the double curve, toggled by the legend, saved in the SVG as shown", async () => {
  const { page, errors } = await openPage();
  await runFileToPlot(page, PONTIUS);
  const drawn = await page.evaluate(() => {
    const plot = window.polyfitPage.plot;
    return { data: plot.charts[0].data.map((series) => Array.from(series)), bands: plot.charts[0].bands.length };
  });
  assert.equal(drawn.data.length, 8, "x, points, two curves, two edges of each band");
  assert.equal(drawn.bands, 2);
  // The edges lie at the half-widths computed from the check's statistics.
  const chosen = await page.evaluate(() => window.polyfitPage.statistics?.chosen ?? null);
  assert.ok(chosen, "the page exposes the statistics on show");
  const [xs, , , curve, cLow, cHigh, pLow, pHigh] = drawn.data;
  for (const i of [0, 200, 400, 800]) {
    const widths = bandHalfWidths(chosen, xs[i]);
    assert.ok(Math.abs(cHigh[i] - curve[i] - widths.confidence) <= 1e-9 * Math.abs(curve[i]) + 1e-15, `at ${xs[i]}`);
    assert.ok(Math.abs(curve[i] - pLow[i] - widths.prediction) <= 1e-9 * Math.abs(curve[i]) + 1e-15, `at ${xs[i]}`);
    assert.ok(pLow[i] < cLow[i] && cHigh[i] < pHigh[i], `the prediction band is the wider, at ${xs[i]}`);
  }
  const legend = await page.evaluate(() => [...document.querySelectorAll("#fit-plots .legend-toggle")]
    .map((b) => [b.textContent.trim(), b.getAttribute("aria-pressed")]));
  assert.deepEqual(legend.slice(3, 5), [["95% confidence band", "true"], ["95% prediction band", "true"]]);
  let svg = (await download(page, "#save-svg")).text;
  assert.equal(svg.match(/class="band-confidence"/g)?.length, 1);
  assert.equal(svg.match(/class="band-prediction"/g)?.length, 1);
  assert.match(svg, />95% prediction band<\/text>/);
  if (SCREENSHOTS) await writeFile(path.join(SCREENSHOTS, "bands.svg"), svg);
  // The prediction band's one button hides both its edges, by keyboard; the SVG follows.
  await page.getByRole("button", { name: "95% prediction band" }).focus();
  await page.keyboard.press("Enter");
  assert.deepEqual(await page.evaluate(() => window.polyfitPage.plot.charts[0].series.slice(4).map((s) => s.show)),
    [true, true, false, false]);
  svg = (await download(page, "#save-svg")).text;
  assert.equal(svg.match(/class="band-prediction"/g), null);
  assert.equal(svg.match(/class="band-confidence"/g)?.length, 1);
  assert.doesNotMatch(svg, /95% prediction band/);
  const png = await download(page, "#save-png");
  assert.match(png.name, /\.png$/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("predictions typed and pasted: both fits, the prediction interval, extrapolation said", async () => {
  const { page, errors } = await openPage();
  await runFileToPlot(page, PONTIUS);
  await page.click("#predict-x");
  await page.keyboard.type("1e6");
  await page.waitForFunction(() => document.querySelectorAll("#fit-predictions tbody tr").length === 1);
  // fit_check_tool --statistics Pontius.txt 1e6 gives 0.72957049757..., 0.72957190438..., ± 0.00042515619...
  assert.deepEqual(await tableRows(page, "fit-predictions"), [["1000000", "0.7295705", "0.7295719", "± 4.25e-4", ""]]);
  assert.equal(await page.textContent("#predict-state"), "");
  // A pasted column with a header and a value beyond the data.
  await page.fill("#predict-x", "");
  await page.evaluate(() => {
    const box = document.getElementById("predict-x");
    const paste = new DataTransfer();
    paste.setData("text/plain", "x\n150000\n5e6\n");
    box.focus();
    document.execCommand("insertText", false, paste.getData("text/plain"));
  });
  await page.waitForFunction(() => document.querySelectorAll("#fit-predictions tbody tr").length === 2);
  const rows = await tableRows(page, "fit-predictions");
  assert.deepEqual(rows.map((row) => [row[0], row[4]]), [["150000", ""], ["5000000", "outside"]]);
  assert.match(await page.textContent("#predict-state"),
    /^Not a number, left out: x\. Warning: one x lies outside the data's range \(150000 to 3000000\): that is extrapolation/);
  if (SCREENSHOTS) {
    await page.locator("#fit-statistics").screenshot({ path: path.join(SCREENSHOTS, "statistics-1280.png") });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

/* A CSV text read back: the header's names and the rows' cells. */
function readCsv(text) {
  const [header, ...rows] = text.trimEnd().split("\n");
  return { names: header.split(","), rows: rows.map((row) => row.split(",")) };
}

test("Save CSV and Save coefficients: read back, they hold the points, both fits, the bands and the verdict", async () => {
  const { page, errors } = await openPage();
  await runFileToPlot(page, PONTIUS);
  const csv = await download(page, "#save-csv");
  assert.equal(csv.name, "Pontius-fit-points.csv");
  const { names, rows } = readCsv(csv.text);
  assert.deepEqual(names, ["x", "f", "program_p(x)", "residual", "double_p(x)", "confidence_low", "confidence_high",
    "prediction_low", "prediction_high"]);
  const numbers = (await readFile(PONTIUS, "utf8")).trim().split(/\s+/).map(Number);
  assert.equal(rows.length, numbers[0]);
  rows.forEach((row, k) => {
    const [x, f, program, residual, best, cLow, cHigh, pLow, pHigh] = row.map(Number);
    assert.equal(Math.fround(x), Math.fround(numbers[1 + 2 * k]), `row ${k}`);
    assert.equal(Math.fround(f), Math.fround(numbers[2 + 2 * k]), `row ${k}`);
    assert.ok(Math.abs(Math.fround(f) - program - residual) <= 1e-15, `row ${k}: residual`);
    assert.ok(pLow < cLow && cLow < best && best < cHigh && cHigh < pHigh, `row ${k}: bands`);
  });

  const table = await download(page, "#save-coefficients-csv");
  assert.equal(table.name, "Pontius-fit-coefficients.csv");
  const coefficients = readCsv(table.text);
  assert.deepEqual(coefficients.rows.map((row) => row[0]), ["C[0]", "C[1]", "C[2]", "R²", "residual_sd", "verdict"]);
  assert.equal(coefficients.rows[5][1], "holds");

  const json = JSON.parse((await download(page, "#save-coefficients-json")).text);
  // Pontius's values as stored floats: near its certified 1.57832E-10, not equal.
  assert.equal(Number(coefficients.rows[1][3]), json.double.standard_errors[1]);
  assert.equal(json.verdict, "holds");
  assert.equal(json.degree, 2);
  assert.equal(json.double.standard_errors.length, 3);
  assert.equal(json.double.standard_errors[1].toPrecision(4), "1.578e-10");
  assert.equal(json.program.coefficients.length, 3);
  assert.ok(json.double.r_squared > 0.9999999);
  assert.deepEqual(errors, []);
  await page.close();
});

test("screenshots of the statistics, desktop and phone, light and dark", { skip: !SCREENSHOTS }, async () => {
  for (const [size, viewport] of [["desktop", { width: 1280, height: 800 }], ["phone", { width: 390, height: 844 }]]) {
    for (const scheme of ["light", "dark"]) {
      const { page, errors } = await openPage(viewport, scheme);
      await runFileToPlot(page, PONTIUS);
      await page.fill("#predict-x", "1e6 4e6");
      await page.waitForFunction(() => document.querySelectorAll("#fit-predictions tbody tr").length === 2);
      await page.locator("#fit-plots").screenshot({ path: path.join(SCREENSHOTS, `bands-${size}-${scheme}.png`) });
      await page.locator("#fit-statistics").screenshot({ path: path.join(SCREENSHOTS, `statistics-${size}-${scheme}.png`) });
      // Nothing sticks out sideways.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), viewport.width, `${size} ${scheme}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  }
});
