// Tables of two columns in the page, in headless Chromium: pasted, from a file,
// and from the page's table of points, each run at the chosen degree with the
// report that the console program writes for the input made of it.
//
// Needs POLYFIT_PAGE_URL (the built page, served) and POLYFIT_NATIVE (the
// console program built natively); web/tests/run.sh sets both.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { closeSync, openSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openBrowser, runState, screenText, waitForScreenEnd, openTab } from "./browser.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const NEW_RUN = "Press Enter for a new run, or give it a file.\n";

let browser;
let scratch;
before(async () => {
  browser = await openBrowser();
  scratch = await mkdtemp(path.join(tmpdir(), "polyfit-table-test-"));
});
after(async () => {
  await browser?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

/* A fresh tab that counts the runs that have ended, so that a run is not
   taken for the one before. */
const openPage = (viewport) => openTab(browser, viewport, {
  prepare: (page) => page.addInitScript(() => {
    window.runsEnded = 0;
    document.addEventListener("polyfit-run-ended", () => window.runsEnded++);
  }),
});

/* Runs the native program with `args`, the file `input` (or nothing) as its
   standard input; resolves to {status, output}. */
function runNative(args, input = null) {
  const program = process.env.POLYFIT_NATIVE;
  if (!program) throw new Error("POLYFIT_NATIVE is not set: run the tests through web/tests/run.sh");
  return new Promise((resolve, reject) => {
    const stdin = input === null ? "ignore" : openSync(input, "r");
    const child = spawn(program, args, { stdio: [stdin, "pipe", "inherit"] });
    const chunks = [];
    child.stdout.on("data", (chunk) => chunks.push(chunk));
    child.on("error", reject);
    child.on("close", (status) => {
      if (typeof stdin === "number") closeSync(stdin);
      resolve({ status, output: Buffer.concat(chunks) });
    });
  });
}

/* Clicks `selector` and resolves to the bytes of the download it starts. */
async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
  return { bytes: await readFile(await file.path()), name: file.suggestedFilename() };
}

/* Sets the degree field as a person does: types it, then leaves the field. */
async function setDegree(page, degree) {
  await page.fill("#degree", String(degree));
  await page.press("#degree", "Tab");
}

/* Does `action`, which starts a run, and waits for that run's end, its check
   included; returns its state. */
async function run(page, action) {
  const ended = await page.evaluate(() => window.runsEnded);
  await action();
  await page.waitForFunction((before) => window.runsEnded > before &&
    document.getElementById("run-state").dataset.state === "ended", ended);
  return runState(page);
}

/* The table of points as it stands: its column headings and its cells. */
function pointsTable(page) {
  return page.evaluate(() => {
    const table = document.getElementById("points-table");
    return {
      headings: [...table.tHead.rows[0].cells].slice(1, 3).map((cell) => cell.textContent),
      rows: [...table.tBodies[0].rows].map((row) => [...row.querySelectorAll("input")].map((field) => field.value)),
    };
  });
}

test("tables pasted or given as files run at the chosen degree, as the console program runs them", async () => {
  const { page, errors } = await openPage();
  const csv = await readFile(path.join(REPOSITORY, "examples/points.csv"), "utf8");
  const semicolons = "Zeit;Weg\r\n0,5;1,25\r\n1,0;2,5\r\n# a comment\r\n1,5;4,0\r\n2,0;6,75\r\n2,5;9,0\r\n";
  // how the table comes (paste or file), its text, the degree, what the page
  // says of it, the axes' names, the table's rows
  const cases = [
    ["paste", "3 0.5\n1 0.9\n2 1.4\n0 2.1\n4 2.5\n", 1, "5 points from 2 columns", ["x", "f(x)"],
      [["3", "0.5"], ["1", "0.9"], ["2", "1.4"], ["0", "2.1"], ["4", "2.5"]]],
    ["file", csv, 2, "8 points from 2 columns (x = t (s), f = distance (m))", ["t (s)", "distance (m)"], null],
    ["paste", semicolons, 3, "5 points from 2 columns (x = Zeit, f = Weg)", ["Zeit", "Weg"],
      [["0.5", "1.25"], ["1.0", "2.5"], ["1.5", "4.0"], ["2.0", "6.75"], ["2.5", "9.0"]]],
    ["paste", "x\ty\n1\t2\n2\t4\n3\t6.5\n", 2, "3 points from 2 columns (x = x, f = y)", ["x", "y"], null],
  ];
  for (const [how, text, degree, words, axes, rows] of cases) {
    const file = path.join(scratch, `table-${degree}.csv`);
    await writeFile(file, text);
    await setDegree(page, degree);
    const name = how === "paste" ? "the pasted text" : path.basename(file);
    const before = (await screenText(page)).length;
    const state = await run(page, async () => {
      if (how === "paste") {
        await page.fill("#paste-text", text);
        await page.click("#run-text");
      } else {
        await page.setInputFiles("#pick-file", file);
      }
    });
    assert.equal(state.status, "0", words);
    assert.match(state.text, new RegExp(`^The run on ${name} ended`));
    const screen = await waitForScreenEnd(page, NEW_RUN, before);
    assert.ok(screen.slice(before - 1).includes(`\npolyfit --degree ${degree} < ${name}\n[${words}]\n`), screen);
    assert.equal(await page.textContent("#table-found"), `${words}, fitted at degree ${degree}.`);

    // The report, the made input, and the console program on both.
    const report = await download(page, "#save");
    const input = await download(page, "#save-input");
    assert.equal(input.name, "input.txt");
    const made = path.join(scratch, "input.txt");
    await writeFile(made, input.bytes);
    const fromInput = await runNative([], made);
    const fromTable = await runNative(["--degree", String(degree), file]);
    assert.equal(fromInput.status, 0);
    assert.deepEqual(report.bytes, fromInput.output, words);
    assert.deepEqual(report.bytes, fromTable.output, words);

    await page.waitForSelector('#fit-panel[data-state="drawn"]');
    assert.deepEqual(await page.evaluate(() => window.polyfitPage.plot.charts[0].axes.map((axis) => (typeof axis.label === "function" ? axis.label() : axis.label))), axes);
    const table = await pointsTable(page);
    if (rows) assert.deepEqual(table.rows, rows);
    assert.equal(table.rows.length, Number(words.split(" ")[0]));
  }

  // examples/points.csv at degree 2 is the worked braking car of points.txt.
  const points = await runNative([], path.join(REPOSITORY, "examples/points.txt"));
  await setDegree(page, 2);
  await run(page, () => page.setInputFiles("#pick-file", path.join(REPOSITORY, "examples/points.csv")));
  assert.deepEqual((await download(page, "#save")).bytes, points.output);
  assert.deepEqual((await pointsTable(page)).headings, ["x (t (s))", "f (distance (m))"]);

  // Another degree, and Enter in its field fits the same file again; so does the button.
  for (const [degree, how] of [[3, "Enter"], [0, "button"]]) {
    await page.fill("#degree", String(degree));
    await run(page, () => (how === "Enter" ? page.press("#degree", "Enter") : page.click("#rerun-table")));
    const native = await runNative(["--degree", String(degree), path.join(REPOSITORY, "examples/points.csv")]);
    assert.deepEqual((await download(page, "#save")).bytes, native.output, how);
    assert.equal(await page.textContent("#table-found"),
      `8 points from 2 columns (x = t (s), f = distance (m)), fitted at degree ${degree}.`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("the program's own input is no table; a text that looks like one says where it is not", async () => {
  const { page, errors } = await openPage();
  // the text, the status, the reader's line shown before the program's own error (or null)
  const cases = [
    ["3\n0 1\n1 3\n2 5\n1\n", "0", null],
    ["1 2 3 0\n", "0", null],
    ["0.1 0.049\n0.2 0.196\n0.3 abc\n", "1",
      '[read as a table of two columns: Error: line 3, column 5: expected a number in the second column, found "abc".]'],
    ["x,y\n0.1,0.049\n0.2\n", "1",
      "[read as a table of two columns: Error: line 3, column 4: expected a second column, found the end of the line.]"],
  ];
  for (const [text, status, line] of cases) {
    const before = (await screenText(page)).length;
    await page.fill("#paste-text", text);
    assert.equal((await run(page, () => page.click("#run-text"))).status, status, text);
    const screen = (await waitForScreenEnd(page, NEW_RUN, before)).slice(before - 1);
    assert.ok(screen.includes("\npolyfit < the pasted text\n"), screen);
    assert.equal(screen.includes("[read as a table"), line !== null, screen);
    if (line) assert.ok(screen.includes(`\n${line}\nThis program finds`), screen);
    const file = path.join(scratch, "text.txt");
    await writeFile(file, text);
    assert.deepEqual((await download(page, "#save")).bytes, (await runNative([], file)).output, text);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("files beyond the first look at a file's start: the program's own input and a table, as the console program reads them", async () => {
  // The page looks at a file's first 65,536 bytes (and the one after) to tell
  // the program's own input from a table. Here a CR-LF line end straddles that
  // look's end: the CR its last byte, the LF the one after.
  const n = 10000;
  let own = `${n}\r\n`;
  let k = 0;
  while (own.length < 65000) own += `${k} ${k++ % 7}\r\n`;
  const lead = `${k++} `;
  own += `${lead}1.${"0".repeat(65535 - own.length - lead.length - 2)}\r\n`;
  assert.equal(own.slice(65535, 65537), "\r\n");
  while (k < n) own += `${k} ${k++ % 7}\r\n`;
  own += "2\r\n";
  let table = "t,v\r\n";
  for (let i = 0; i < 100000; i++) table += `${i / 1000},${((i * 37) % 1000) / 100}\r\n`;
  const { page, errors } = await openPage();
  await setDegree(page, 2);
  // the file, its text, the console program's arguments
  for (const [name, text, args] of [["own.txt", own, []], ["table.csv", table, ["--degree", "2"]]]) {
    const file = path.join(scratch, name);
    await writeFile(file, text);
    assert.equal((await run(page, () => page.setInputFiles("#pick-file", file))).status, "0", name);
    assert.deepEqual((await download(page, "#save")).bytes, (await runNative(args, file)).output, name);
  }
  assert.equal(await page.textContent("#table-found"), "100,000 points from 2 columns (x = t, f = v), fitted at degree 2.");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a value mended in the table of points, and the fit run again; a wrong one is pointed to", async () => {
  const { page, errors } = await openPage();
  const csv = path.join(REPOSITORY, "examples/points.csv");
  await setDegree(page, 2);
  await run(page, () => page.setInputFiles("#pick-file", csv));

  // A wrong value: the reader's error, status 1, and the cell marked and in focus.
  await page.fill('[aria-label="f of point 4"]', "18,1O");
  assert.equal((await run(page, () => page.click("#run-points"))).status, "1");
  await waitForScreenEnd(page, 'Error: line 5, column 5: expected a number in the second column, found "18,1O".\n' +
    "\n[status 1: bad input, or the input ended]\n" + NEW_RUN);
  assert.equal(await page.getAttribute('[aria-label="f of point 4"]', "aria-invalid"), "true");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "f of point 4");
  assert.match(await page.textContent("#points-state"), /^Point 4, f: expected a number/);

  // Mended, and run again.
  await page.fill('[aria-label="f of point 4"]', "18.5");
  assert.equal(await page.getAttribute('[aria-label="f of point 4"]', "aria-invalid"), null);
  assert.equal((await run(page, () => page.click("#run-points"))).status, "0");
  const mended = path.join(scratch, "mended.csv");
  await writeFile(mended, (await readFile(csv, "utf8")).replace("1.5,18.10", "1.5,18.5"));
  const native = await runNative(["--degree", "2", mended]);
  assert.deepEqual((await download(page, "#save")).bytes, native.output);
  assert.equal(await page.textContent("#table-found"),
    "8 points from 2 columns (x = t (s), f = distance (m)), fitted at degree 2.");
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  assert.deepEqual(await page.evaluate(() => window.polyfitPage.plot.charts[0].axes.map((axis) => (typeof axis.label === "function" ? axis.label() : axis.label))),
    ["t (s)", "distance (m)"]);

  // A point deleted and one added by keyboard, cells pasted from a spreadsheet.
  await page.focus('[aria-label="Delete point 8"]');
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Delete point 7");
  await page.focus('[aria-label="x of point 7"]');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "3.0\t29.21\r\n3.5\t31.4\r\n4.0\t33.0\r\n");
    document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  const table = await pointsTable(page);
  assert.equal(table.rows.length, 9);
  assert.deepEqual(table.rows.slice(6), [["3.0", "29.21"], ["3.5", "31.4"], ["4.0", "33.0"]]);
  await page.focus("#add-point");
  await page.keyboard.press("Enter");
  await page.keyboard.type("4.5");
  await page.keyboard.press("Tab");
  await page.keyboard.type("34");
  await page.keyboard.press("Enter"); // the next row's f: a new row, left empty
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "f of point 11");
  await setDegree(page, 3);
  assert.equal((await run(page, () => page.click("#run-points"))).status, "0");
  const edited = path.join(scratch, "edited.csv");
  await writeFile(edited, (await readFile(csv, "utf8")).replace("1.5,18.10", "1.5,18.5") + "4.0,33.0\n4.5,34\n");
  assert.deepEqual((await download(page, "#save")).bytes, (await runNative(["--degree", "3", edited])).output);
  assert.equal((await pointsTable(page)).rows.length, 10); // the empty row was no point
  assert.deepEqual(errors, []);
  await page.close();
});

test("the table holds a typed run's points; a file of more points than it holds leaves it as it was", async () => {
  const { page, errors } = await openPage();
  for (const [question, keys] of [["points: ", "2"], ["x[0]=", "0.1"], ["f(x[0])=", "-0"], ["x[1]=", "1e-3"],
    ["f(x[1])=", "3"], ["data? ", "1"]]) {
    await waitForScreenEnd(page, question);
    await page.keyboard.type(keys);
    await page.keyboard.press("Enter");
  }
  await waitForScreenEnd(page, "Press any key to continue . . . ");
  assert.deepEqual((await pointsTable(page)).rows, [["0.1", "-0"], ["0.001", "3"]]);
  assert.equal(await page.inputValue("#degree"), "1");
  assert.equal(await page.textContent("#table-found"), "2 points of the last run, fitted at degree 1.");
  assert.equal(await page.isDisabled("#save-input"), true, "a typed run made no input of a table");
  await page.keyboard.press("q");
  await page.waitForSelector('#run-state[data-state="ended"]');

  const many = path.join(scratch, "many.txt");
  let text = "";
  for (let k = 0; k < 6000; k++) text += `${k} ${(k * 0.5) % 7}\n`;
  await writeFile(many, text);
  assert.equal((await run(page, () => page.setInputFiles("#pick-file", many))).status, "0");
  assert.deepEqual((await pointsTable(page)).rows, [["0.1", "-0"], ["0.001", "3"]]);
  assert.equal(await page.textContent("#points-state"), "The last run had 6,000 points; the table holds at most " +
    "5,000, so it keeps the points it had. The run used the file as it is.");
  assert.deepEqual((await download(page, "#save")).bytes, (await runNative(["--degree", "1", many])).output);
  assert.deepEqual(errors, []);
  await page.close();
});
