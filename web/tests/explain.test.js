// The report, explained (web/page/explain-panel.js), in headless Chromium: the
// worked example typed at the terminal, its elimination stepped through by
// buttons and keys, A⁻¹; every A and B entry of examples/points.txt against
// the saved report; the examples menu running each set; presentation mode at
// 1280×720 (screenshots into POLYFIT_SCREENSHOTS when it is set).
//
// Needs POLYFIT_PAGE_URL and POLYFIT_NATIVE; web/tests/run.sh sets both.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { openBrowser, saveReport, waitForEnd, waitForScreenEnd, openTab } from "./browser.mjs";
import { EXAMPLES } from "../page/explain-panel.js";

const PAUSE = "Press any key to continue . . . ";

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

/* A fresh tab of `viewport`'s size, once the first question is on the screen. */
const openPage = (viewport = { width: 1280, height: 800 }) => openTab(browser, viewport);

/* Types the worked example, 3 points (0,1), (1,3), (2,5) at degree 1, each
   answer once its question is on the screen; resolves at the closing pause. */
async function typeWorkedExample(page) {
  const answers = [["points: ", "3"], ["x[0]=", "0"], ["f(x[0])=", "1"], ["x[1]=", "1"], ["f(x[1])=", "3"],
    ["x[2]=", "2"], ["f(x[2])=", "5"], ["to this data? ", "1"]];
  await page.locator("#terminal").click();
  for (const [question, answer] of answers) {
    await waitForScreenEnd(page, question);
    await page.keyboard.type(answer);
    await page.keyboard.press("Enter");
  }
  await waitForScreenEnd(page, PAUSE);
}

/* The texts of a table's body, row by row. */
const tableTexts = (page, selector) => page.$$eval(`${selector} tbody tr`, (rows) =>
  rows.map((row) => [...row.cells].map((cell) => cell.textContent.trim())));

test("the worked example at the terminal: each elimination step, A⁻¹, C as A⁻¹B, by buttons and by keys", async () => {
  const { page, errors } = await openPage();
  await typeWorkedExample(page);
  await page.waitForSelector('#explain-panel[data-state="shown"]');
  assert.deepEqual(await tableTexts(page, "#explain-inverse"), [["0.833333", "-0.5"], ["-0.5", "0.5"]]);
  const rowNames = await page.$$eval("#explain-shown table:first-of-type tbody th", (cells) =>
    cells.map((cell) => cell.getAttribute("aria-label") ?? cell.textContent));
  assert.equal((await page.textContent("#explain-shown tbody th")).trim(), "x0"); // x with a raised 0
  assert.ok(rowNames.length >= 2);
  assert.match(await page.textContent("#explain-products"), /C\[0\] = Σ A⁻¹\[0\]\[j\]·B\[j\] = 0\.833333·9 \+ \(-0\.5\)·13 = 1/);

  // Every step by the Forward button, then back by the keyboard.
  const seen = [];
  for (;;) {
    seen.push({ heading: await page.textContent("#step-heading"), rows: await tableTexts(page, "#step-matrix") });
    if (await page.isDisabled("#step-forward")) break;
    await page.click("#step-forward");
  }
  assert.deepEqual(seen.map((step) => step.heading), ["Step 0 of 3: [A | I], as the elimination starts",
    "Step 1 of 3: Pivot 0", "Step 2 of 3: Pivot 1", "Step 3 of 3: Back from pivot 1"]);
  assert.deepEqual(seen.map((step) => step.rows), [
    [["3", "3", "1", "0"], ["3", "5", "0", "1"]],
    [["1", "1", "0.333333", "0"], ["0", "2", "-1", "1"]],
    [["1", "1", "0.333333", "0"], ["0", "1", "-0.5", "0.5"]],
    [["1", "0", "0.833333", "-0.5"], ["0", "1", "-0.5", "0.5"]],
  ]);
  // The last step disabled Forward, whose focus went to the steps' group.
  assert.equal(await page.evaluate(() => document.activeElement?.id), "explain-steps");
  await page.keyboard.press("ArrowLeft");
  assert.match(await page.textContent("#step-heading"), /^Step 2 of 3/);
  await page.keyboard.press("Home");
  assert.match(await page.textContent("#step-heading"), /^Step 0 of 3/);
  await page.keyboard.press("End");
  assert.match(await page.textContent("#step-heading"), /^Step 3 of 3/);

  // The check's numbers: A·A⁻¹ near I, cond(A) beside 1/ε, tied to the verdict.
  await page.waitForSelector("#condition-sentence");
  assert.match(await page.textContent("#explain-identity-words"), /ε = 1\.2e-7/);
  assert.match(await page.textContent("#condition-sentence"), /below 1\/ε = 1\.7e7.*the fit holds\.$/);
  // The pause still ends with a key: the explanation was made within it.
  await page.locator("#terminal").click();
  await page.keyboard.press("x");
  await waitForEnd(page);
  assert.deepEqual(errors, []);
  await page.close();
});

test("examples/points.txt: each A and B entry, on hover and on focus, is the sum the report prints", async () => {
  const { page, errors } = await openPage();
  await page.selectOption("#example-choice", "points.txt");
  await page.click("#run-example");
  await waitForEnd(page);
  await page.waitForSelector('#explain-panel[data-state="shown"]');
  const report = await readFile((await saveReport(page)).file, "utf8");
  const aPart = report.slice(report.indexOf("The A matrix is"), report.indexOf("The B vector is"));
  const printedA = aPart.split("\n").slice(1).filter((line) => line.trim()).map((line) => line.trim().split(/ {3}/));
  const printedB = report.match(/^B= (.*)$/m)[1].trim().split(/ {3}/);
  const order = printedB.length;
  for (let i = 0; i < order; i++) {
    for (let j = 0; j <= order; j++) {
      const name = j < order ? `A[${i}][${j}]` : `B[${i}]`;
      const printed = j < order ? printedA[i][j] : printedB[i];
      const entry = page.locator(`button.sum-entry[data-entry="${name}"]`);
      assert.equal((await entry.textContent()).trim(), printed, name);
      // Hover for one half, keyboard focus for the other.
      if ((i + j) % 2 === 0) await entry.hover();
      else await entry.focus();
      const tip = await page.waitForSelector(`#sum-tip[data-entry="${name}"]:not([hidden])`);
      const words = await tip.textContent();
      assert.ok(words.includes(`${name} = Σ ${j < order ? `x^${i + j}` : `f·x^${i}`} over the 8 points`), words);
      assert.ok(words.includes(`= ${printed} as the report prints it`), words);
      assert.match(words, /\+ … \(8 terms\)/);
      const described = await entry.evaluate((button) =>
        document.getElementById(button.getAttribute("aria-describedby")).textContent);
      assert.ok(described.includes(`= ${printed} as the report prints it`), described);
    }
  }
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#sum-tip"), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the examples menu runs each set as a file run, with a line for each", async () => {
  const { page, errors } = await openPage();
  for (const example of EXAMPLES) {
    await page.selectOption("#example-choice", example.file);
    assert.equal(await page.textContent("#example-line"), example.line);
    await page.click("#run-example");
    await page.waitForFunction((file) => document.getElementById("run-state").dataset.state === "ended" &&
      document.getElementById("run-state").textContent.includes(file), example.file, { timeout: 60000 });
    const state = await page.$eval("#run-state", (line) => line.dataset.status);
    assert.equal(state, "0", `${example.file} runs to a whole report`);
    await page.waitForSelector('#explain-panel[data-state="shown"]', { timeout: 60000 });
    const heading = await page.textContent("#explain-state");
    assert.match(heading, /^The report of \d+ points at degree \d+, explained below\.$/, example.file);
  }
  // Filip, the last, is beyond single precision: cond(A) stands above 1/ε.
  await page.waitForSelector('#explain-condition[data-above="true"]', { timeout: 60000 });
  assert.deepEqual(errors, []);
  await page.close();
});

test("presentation mode at 1280×720: the terminal and the explanation side by side, in large type", async () => {
  for (const scheme of ["light", "dark"]) {
    const { page, errors } = await openPage({ width: 1280, height: 720 });
    await page.emulateMedia({ colorScheme: scheme });
    await page.selectOption("#example-choice", "points.txt");
    await page.click("#run-example");
    await waitForEnd(page);
    await page.waitForSelector('#explain-panel[data-state="shown"]');
    await page.click("#present");
    assert.equal(await page.getAttribute("#present", "aria-pressed"), "true");
    await page.waitForFunction(() => window.polyfitPage.terminal.options.fontSize === 22);
    const boxes = await page.evaluate(() => Object.fromEntries(["terminal", "explain-panel"].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return [id, { left: box.left, right: box.right, top: box.top, width: box.width }];
    })));
    assert.ok(boxes.terminal.right <= boxes["explain-panel"].left, JSON.stringify(boxes));
    assert.ok(boxes.terminal.width > 500 && boxes["explain-panel"].width > 500, JSON.stringify(boxes));
    assert.ok(boxes.terminal.top < 100 && boxes["explain-panel"].top < 100, JSON.stringify(boxes));
    const size = await page.$eval("#explain-panel", (panel) => parseFloat(getComputedStyle(panel).fontSize));
    assert.ok(size >= 22, `the explanation's type: ${size}px`);
    if (process.env.POLYFIT_SCREENSHOTS) {
      await page.screenshot({ path: path.join(process.env.POLYFIT_SCREENSHOTS, `presenting-${scheme}.png`) });
      await page.hover('button.sum-entry[data-entry="A[1][2]"]');
      await page.screenshot({ path: path.join(process.env.POLYFIT_SCREENSHOTS, `presenting-${scheme}-sum.png`) });
    }
    await page.click("#present");
    assert.equal(await page.evaluate(() => document.body.classList.contains("presenting")), false);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
