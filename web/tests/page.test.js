// The page in headless Chromium, as a person uses it: typing at the terminal,
// one answer once its question is on the screen, and running files.
//
// Needs POLYFIT_PAGE_URL (the built page, served) and POLYFIT_NATIVE (the
// console program built natively); web/tests/run.sh sets both.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm, stat, truncate } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  collectErrors, nativeProgram, openBrowser, pageUrl, pasteIntoTerminal, runNative, runState,
  saveReport, screenText, sha256, waitForEnd, waitForScreenEnd, writePoints, openTab, typeKeys, answer,
  WORKED_EXAMPLE_ANSWERS,
} from "./browser.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = path.join(REPOSITORY, "tests/fixtures");
const PAUSE = "Press any key to continue . . . ";
const BANNER = "This program finds the polynomial which fits best to a given set of data points.\n";
const DEGREE_PROMPT = "What is the degree of the polynomial that you would like to fit to this data? ";

// The worked example at a Unix terminal, each answer typed after its question, as
// the pty test sees it: the dialogue, then the report.
const WORKED_EXAMPLE = readFileSync(path.join(FIXTURES, "worked_example.screen"), "utf8");
const WORKED_EXAMPLE_SCREEN = WORKED_EXAMPLE.slice(0, WORKED_EXAMPLE.indexOf("tabphi(0)"));
const WORKED_EXAMPLE_REPORT = WORKED_EXAMPLE.slice(WORKED_EXAMPLE.indexOf("tabphi(0)"));

// The page's lines after a run, the last of them the same after every run.
const NEW_RUN = "Press Enter for a new run, or give it a file.\n";
const ended = (status, words) => `\n[status ${status}: ${words}]\n${NEW_RUN}`;

let browser;
let scratch;
before(async () => {
  browser = await openBrowser();
  scratch = await mkdtemp(path.join(tmpdir(), "polyfit-page-test-"));
});
after(async () => {
  await browser?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

const openPage = (viewport) => openTab(browser, viewport);

test("the worked example, typed, gives the terminal's screen; the pause, then a second run", async () => {
  const { page, errors } = await openPage({ width: 1280, height: 1060 }); // room for all of it
  await answer(page, WORKED_EXAMPLE_ANSWERS);
  assert.equal(await waitForScreenEnd(page, PAUSE), WORKED_EXAMPLE_SCREEN + WORKED_EXAMPLE_REPORT + PAUSE);
  assert.equal((await runState(page)).state, "paused");
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal((await runState(page)).state, "paused", "the pause waits for a key");

  await typeKeys(page, "q");
  assert.deepEqual(await waitForEnd(page), {
    state: "ended", status: "0", text: "The run ended with status 0: the report was written in full — the fit holds.",
  });
  const firstRun = WORKED_EXAMPLE_SCREEN + WORKED_EXAMPLE_REPORT + PAUSE + "\n" +
    ended(0, "the report was written in full");
  // (The terminal takes in what is written a moment later than the page's
  // state changes, so the tests wait for the screen's last line.)
  assert.equal(await waitForScreenEnd(page, NEW_RUN), firstRun);
  if (process.env.POLYFIT_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.POLYFIT_SCREENSHOTS, "web-page.png") });
  }

  // Enter starts a fresh run below the first; values typed ahead on one line
  // stand side by side, as at a terminal.
  await typeKeys(page, "\n");
  await answer(page, [["points: ", "1 2 3 0\n"]]);
  await waitForScreenEnd(page, PAUSE);
  await typeKeys(page, " ");
  await waitForEnd(page);
  assert.equal(await waitForScreenEnd(page, NEW_RUN, firstRun.length), firstRun + BANNER +
    "\nPlease enter the number of your data points: 1 2 3 0\n\nPlease enter your data points:\n" +
    `x[0]=   f(x[0])=${DEGREE_PROMPT}tabphi(0)= 1   \n\ntabf= 3   \n\nThe A matrix is\n\n1   \n\n` +
    "The B vector is\n\nB= 3   \n\nC[0]=3\n\n\nThe function which best fits the data is \n\n(3)\n\n" +
    PAUSE + "\n" + ended(0, "the report was written in full"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("slips at the terminal: asked again, Backspace, arrow keys, Ctrl-D, Ctrl-C", async () => {
  // what is typed, what the screen then ends with (after the banner), the run's status
  const cases = [
    [
      "a refused value is asked for again; Ctrl-D at a point's question ends the input",
      [["points: ", "2\n"], ["x[0]=", "3,5\n"], ["x[0]=", "1\n"], ["f(x[0])=", "\x04"]],
      "points: 2\n\nPlease enter your data points:\nx[0]=3,5\n" +
        'Error: expected a number for x[0], found "3,5". The decimal separator is a point: 3.5.\nx[0]=1\n   f(x[0])=\n' +
        "Error: expected a number for f(x[0]), but the input ended.\n" + PAUSE,
      "1",
    ],
    [
      "Backspace edits the line before Enter sends it",
      [["points: ", "25\b\b1\n"], ["x[0]=", "2\b3\n"], ["f(x[0])=", "1\b\b\b4\n"], ["data? ", "0\n"]],
      "points: 1\n\nPlease enter your data points:\nx[0]=3\n   f(x[0])=4\n" + DEGREE_PROMPT +
        "0\ntabphi(0)= 1   \n\ntabf= 4   \n\nThe A matrix is\n\n1   \n\nThe B vector is\n\nB= 4   \n\n" +
        "C[0]=4\n\n\nThe function which best fits the data is \n\n(4)\n\n" + PAUSE,
      "0",
    ],
    [
      "an arrow key does not edit: the program says so",
      [["points: ", "1\n"], ["x[0]=", "2\x1b[D\n"], ["x[0]=", "\x04"]],
      "points: 1\n\nPlease enter your data points:\nx[0]=2^[[D\n" +
        'Error: expected a number for x[0], found "2\\x1B[D". Arrow keys do not edit the line here; ' +
        "Backspace does.\nx[0]=\nError: expected a number for x[0], but the input ended.\n" + PAUSE,
      "1",
    ],
    [
      "a degree that is not a whole number, or that the points cannot support, is asked for again",
      [["points: ", "1\n"], ["x[0]=", "2\n"], ["f(x[0])=", "3\n"], ["data? ", "1.5\n"], ["data? ", "1\n"],
        ["data? ", "0\n"]],
      "x[0]=2\n   f(x[0])=3\n" + DEGREE_PROMPT + "1.5\nError: expected the degree of the polynomial " +
        '(a whole number from 0 to 2147483647), found "1.5".\n' + DEGREE_PROMPT +
        "1\nError: no polynomial of degree 1 can be fitted to these points: it needs at least 2 distinct " +
        "abscissas, and there is only 1. The highest degree they allow is 0.\n" + DEGREE_PROMPT +
        "0\ntabphi(0)= 1   \n\ntabf= 3   \n\nThe A matrix is\n\n1   \n\nThe B vector is\n\nB= 3   \n\n" +
        "C[0]=3\n\n\nThe function which best fits the data is \n\n(3)\n\n" + PAUSE,
      "0",
    ],
  ];
  for (const [what, answers, screenEnd, status] of cases) {
    const { page, errors } = await openPage();
    await answer(page, answers);
    const screen = await waitForScreenEnd(page, PAUSE);
    assert.ok(screen.startsWith(BANNER) && screen.endsWith(screenEnd), `${what}:\n${screen}`);
    await typeKeys(page, "x");
    assert.equal((await waitForEnd(page)).status, status, what);
    assert.deepEqual(errors, [], what);
    await page.close();
  }
});

test("Backspace goes back over a line that wrapped on a narrow screen", async () => {
  const { page, errors } = await openPage({ width: 390, height: 844 });
  const columns = await page.evaluate(() => window.polyfitPage.terminal.cols);
  assert.ok(columns < 60, `a phone's width gives ${columns} columns`);
  const prompt = "Please enter the number of your data points: ";
  const wide = "1".repeat(columns * 2 - prompt.length + 3); // the answer runs onto a third row
  await answer(page, [["points: ", wide + "\b".repeat(wide.length) + "1\n"], ["x[0]=", "\x04"]]);
  const screen = await waitForScreenEnd(page, PAUSE);
  assert.ok(screen.startsWith(BANNER + "\n" + prompt + "1\n\nPlease enter your data points:\nx[0]=\n"), screen);
  await typeKeys(page, "\n");
  await waitForEnd(page);
  if (process.env.POLYFIT_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.POLYFIT_SCREENSHOTS, "web-page-phone.png") });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a pasted block of lines is taken line by line", async () => {
  const { page, errors } = await openPage();
  await pasteIntoTerminal(page, "3\n0 1\n1 3\r\n2 5\n1\n");
  const screen = await waitForScreenEnd(page, PAUSE);
  assert.equal(screen, BANNER + "\nPlease enter the number of your data points: 3\n0 1\n1 3\n2 5\n1\n\n" +
    "Please enter your data points:\nx[0]=   f(x[0])=x[1]=   f(x[1])=x[2]=   f(x[2])=" + DEGREE_PROMPT +
    WORKED_EXAMPLE_REPORT + PAUSE);
  await typeKeys(page, "\n");
  await waitForEnd(page);
  assert.deepEqual(errors, []);
  await page.close();
});

test("pasted control sequences are echoed escaped: the terminal neither answers, clears nor moves", async () => {
  const { page, errors } = await openPage();
  // The 8-bit and 7-bit forms of a cursor-position query, of a device query,
  // of clearing the screen and homing the cursor, and a full reset.
  await pasteIntoTerminal(page, "\x9b6n\x9bc\x9b2J\x9bH\x1b[6n\x1b[2J\x1bc\n");
  const prompt = "Please enter the number of your data points: ";
  await waitForScreenEnd(page, "\n" + prompt);
  // An answer of the terminal would come as typed input, after the paste.
  await answer(page, [[prompt, "1 2 3 0\n"]]);
  const screen = await waitForScreenEnd(page, PAUSE);
  assert.ok(screen.startsWith(BANNER + "\n" + prompt +
    "<U+009B>6n<U+009B>c<U+009B>2J<U+009B>H^[[6n^[[2J^[c\n" +
    "Error: expected the number of data points (a whole number from 1 to 2147483647), found " +
    '"\\xC2\\x9B6n\\xC2\\x9Bc\\xC2\\x9B2J\\xC2\\x9BH\\x1B[6n\\x1B[2J\\x1Bc". Arrow keys do not edit the ' +
    "line here; Backspace does.\n" + prompt + "1 2 3 0\n\n"), screen);
  assert.equal(await page.evaluate(() => window.polyfitPage.terminal.buffer.active.baseY), 0, "nothing scrolled");
  await typeKeys(page, "\n");
  assert.equal((await waitForEnd(page)).status, "0");
  assert.deepEqual(errors, []);
  await page.close();
});

test("Ctrl-C ends the run at once; Enter or the button starts a new one", async () => {
  const { page, errors } = await openPage();
  await answer(page, [["points: ", "2\n"]]);
  // With text selected, Ctrl-C copies it and the run goes on.
  await page.evaluate(() => window.polyfitPage.terminal.selectAll());
  await typeKeys(page, "\x03");
  assert.equal((await runState(page)).state, "running");
  await page.evaluate(() => window.polyfitPage.terminal.clearSelection());
  await answer(page, [["x[0]=", "12\x03"]]);
  const state = await waitForEnd(page);
  assert.deepEqual([state.state, state.status], ["ended", "stopped"]);
  await waitForScreenEnd(page, "x[0]=12^C\n\n[stopped with Ctrl-C]\n" + NEW_RUN);
  await typeKeys(page, "7"); // no run: nothing happens
  assert.equal((await runState(page)).state, "ended");
  await page.click("#new-run");
  const screen = await waitForScreenEnd(page, "points: ");
  assert.ok(screen.endsWith("give it a file.\n" + BANNER + "\nPlease enter the number of your data points: "));
  assert.equal((await runState(page)).state, "running");
  // The button took the focus; typing in the terminal goes on as before.
  await page.click("#terminal");
  await answer(page, [["points: ", "\x04"]]);
  await waitForScreenEnd(page, PAUSE);
  await typeKeys(page, "\n");
  assert.equal((await waitForEnd(page)).status, "1");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a key pressed once the pause is on the screen ends the run, however late the worker says so", async () => {
  // The worker's 'pause' message, which follows the pause's words, is held
  // back for half a second, as a busy machine may hold back the worker.
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    const PageWorker = window.Worker;
    window.Worker = class extends PageWorker {
      set onmessage(handler) {
        super.onmessage = (event) => {
          if (event.data.type === "pause") setTimeout(() => handler(event), 500);
          else handler(event);
        };
      }
    };
  });
  const errors = collectErrors(page);
  await page.goto(pageUrl());
  await answer(page, [["points: ", "1 2 3 0\n"], [PAUSE, "q"]]);
  assert.equal((await waitForEnd(page)).status, "0");
  assert.ok((await waitForScreenEnd(page, NEW_RUN)).endsWith("(3)\n\n" + PAUSE + "\n" +
    ended(0, "the report was written in full")));
  await new Promise((resolve) => setTimeout(resolve, 600)); // the held message comes to nothing
  assert.equal((await runState(page)).state, "ended");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a module that cannot be loaded is reported, and Enter tries again", async () => {
  const page = await browser.context.newPage();
  const errors = collectErrors(page);
  const missing = (route) => route.fulfill({ status: 404, body: "not found" });
  await browser.context.route("**/*.wasm", missing);
  try {
    await page.goto(pageUrl());
    const state = await waitForEnd(page);
    assert.deepEqual([state.state, state.status], ["ended", "error"]);
    assert.match(await waitForScreenEnd(page, "Press Enter to try again.\n"),
      /^The page could not run the program: .*wasm.*\nPress Enter to try again\.\n$/);
  } finally {
    await browser.context.unroute("**/*.wasm", missing); // the other tests load the module
  }
  await typeKeys(page, "\n");
  await answer(page, [["points: ", "1 2 3 0\n"]]);
  await waitForScreenEnd(page, PAUSE);
  await typeKeys(page, "\n");
  assert.equal((await waitForEnd(page)).status, "0");
  assert.deepEqual(errors.filter((error) => !/wasm|404/.test(error)), []);
  await page.close();
});

test("examples/points.txt as a file: its saved report is the native program's output", async () => {
  const { page, errors } = await openPage();
  const input = path.join(REPOSITORY, "examples/points.txt");
  const native = path.join(scratch, "points.native.txt");
  assert.equal(await runNative(nativeProgram(), input, native), 0);

  await page.setInputFiles("#pick-file", input);
  const state = await waitForEnd(page);
  assert.deepEqual(state, {
    state: "ended", status: "0",
    text: "The run on points.txt ended with status 0: the report was written in full — the fit holds.",
  });
  const saved = await saveReport(page);
  assert.equal(saved.name, "report.txt");
  assert.deepEqual(await readFile(saved.file), await readFile(native));
  const report = await readFile(native, "latin1");
  assert.ok((await waitForScreenEnd(page, NEW_RUN)).includes(
    "polyfit < points.txt\n" + report + ended(0, "the report was written in full")));
  assert.deepEqual(errors, []);
  await page.close();
});

test("files dropped on the page end as the pipe fixtures do, one run after another", async () => {
  const { page, errors } = await openPage();
  const names = (await readdir(FIXTURES)).filter((name) => name.endsWith(".in")).sort();
  assert.ok(names.length > 0);
  for (const name of names) {
    const input = await readFile(path.join(FIXTURES, name));
    const base = name.slice(0, -3);
    const expected = await readFile(path.join(FIXTURES, base + ".out"));
    const status = (await readFile(path.join(FIXTURES, base + ".status"), "utf8")).trim();
    await page.evaluate(({ name, bytes }) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], name));
      document.body.dispatchEvent(new DragEvent("dragenter", { dataTransfer: data, bubbles: true }));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    }, { name, bytes: [...input] });
    await page.waitForSelector(`#run-state:has-text("The run on ${name} ended")`);
    assert.equal((await runState(page)).status, status, name);
    assert.deepEqual(await readFile((await saveReport(page)).file), expected, name);
    assert.equal(await page.isHidden("#drop-cover"), true);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a file's name is shown, never obeyed, by the terminal", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["1 2 3 0\n"], "clear\x1b[2J\x1b[Hscreen\x07.txt"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await waitForEnd(page);
  const screen = await waitForScreenEnd(page, NEW_RUN);
  assert.ok(screen.startsWith(BANNER), screen);
  assert.ok(screen.includes("\npolyfit < clear?[2J?[Hscreen?.txt\n" + BANNER), screen);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a long report is made again for saving, and not saved once its file has changed", async () => {
  const { page, errors } = await openPage();
  const input = path.join(scratch, "changing.txt");
  await writePoints(input, 20_000, 3);
  const native = path.join(scratch, "changing.native.txt");
  assert.equal(await runNative(nativeProgram(), input, native), 0);
  assert.ok((await stat(native)).size > 200_000, "the report is longer than the screen shows");
  const downloads = [];
  page.on("download", (download) => downloads.push(download));

  // Saved twice: made again once, then the same bytes again.
  await page.setInputFiles("#pick-file", input);
  assert.equal((await waitForEnd(page)).status, "0");
  for (let time = 1; time <= 2; time++) {
    const saved = await saveReport(page);
    assert.equal(await sha256(saved.file), await sha256(native), `save ${time}`);
  }
  assert.equal(await page.textContent("#save"), "Save report.txt");

  // The file is changed after its run: its report is not saved, and the page says why.
  // (A run at the terminal first, so that the file's run is seen to end anew.)
  await page.click("#new-run");
  await page.waitForSelector('#run-state[data-state="running"]');
  await page.setInputFiles("#pick-file", input);
  assert.equal((await waitForEnd(page)).status, "0");
  await writePoints(input, 20_001, 3);
  const before = downloads.length;
  await page.click("#save");
  const why = "[report.txt was not saved: changing.txt has changed since the run; run it again to save its report]\n";
  await waitForScreenEnd(page, why);
  assert.equal(await page.textContent("#terminal-said"), why.trim());
  assert.equal(downloads.length, before);
  assert.equal(await page.textContent("#save"), "Save report.txt");
  assert.deepEqual(errors, []);
  await page.close();
});

test("text pasted into the box runs as a file", async () => {
  const { page, errors } = await openPage();
  await page.fill("#paste-text", await readFile(path.join(FIXTURES, "worked_example.in"), "utf8"));
  await page.click("#run-text");
  assert.equal((await waitForEnd(page)).status, "0");
  const saved = await saveReport(page);
  assert.deepEqual(await readFile(saved.file), await readFile(path.join(FIXTURES, "worked_example.out")));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a file changed while its run reads it ends the run as an unreadable pipe does", async () => {
  // Ten million points, 200 MB: the browser is still reading the file when it
  // is cut short, once the run has begun. Chromium ends a changed file's stream
  // early with no error; the run must not take that for the input's end.
  const { page, errors } = await openPage();
  const input = path.join(scratch, "changing.txt");
  await writePoints(input, 10_000_000, 1);
  await page.setInputFiles("#pick-file", input);
  await page.waitForSelector('#run-state:has-text("Running on changing.txt")');
  await truncate(input, 1000);
  const state = await waitForEnd(page, 180000);
  assert.equal(state.status, "1");
  const screen = await waitForScreenEnd(page, NEW_RUN);
  assert.match(screen.slice(-1000), /\nError: expected [^\n]*, but the input could not be read\.\n/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a million points: start and end on the screen, all of it saved; the page answers during a run", async () => {
  const { page, errors } = await openPage();
  const input = path.join(scratch, "million.txt");
  await writePoints(input, 1_000_000, 5);
  await page.setInputFiles("#pick-file", input);
  const state = await waitForEnd(page, 180000);
  assert.equal(state.status, "0");
  const native = path.join(scratch, "million.native.txt");
  assert.equal(await runNative(nativeProgram(), input, native), 0);
  const nativeSize = (await stat(native)).size;
  const screen = await waitForScreenEnd(page, NEW_RUN);
  assert.ok(screen.includes("save report.txt for all of it]\n"));
  assert.ok(screen.length < 120000, `the screen holds ${screen.length} characters`);
  // The screen ends with the report's last lines, from the A matrix on.
  const nativeEnd = (await readFile(native, "latin1")).slice(-4000);
  const lastLines = nativeEnd.slice(nativeEnd.indexOf("The A matrix is"));
  const total = nativeSize.toLocaleString("en");
  assert.match(screen.slice(-5000), new RegExp(`\\[… [\\d.]+ MB left out here, of ${total} bytes in all; ` +
    "the saved report.txt has every byte\\]\\n"));
  assert.ok(screen.endsWith(lastLines + ended(0, "the report was written in full")), screen.slice(-5000));
  const saved = await saveReport(page);
  assert.equal(await sha256(saved.file), await sha256(native));

  // A longer file. During its run keys typed into the text box are read back:
  // a key that shows in the box while the run still goes on was answered
  // during the run.
  const longer = path.join(scratch, "longer.txt");
  await writePoints(longer, 3_000_000, 5);
  await page.focus("#paste-text");
  const shownBefore = (await screenText(page)).length;
  await page.setInputFiles("#pick-file", longer);
  await page.waitForSelector('#run-state:has-text("Running on longer.txt")');
  assert.equal(await page.isHidden("#save"), true, "a new run offers no report yet");
  const running = async () => (await runState(page)).text.startsWith("Running on longer.txt");
  // The screen, held while the run starts, shows the report's start while the
  // run goes on.
  const cutNote = "[… here the screen shows only the start of the report";
  for (const deadline = Date.now() + 60000; !(await screenText(page)).slice(shownBefore).includes(cutNote);) {
    assert.ok(Date.now() < deadline, "the report's start was not shown");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.ok(await running(), "the report's start was shown only at the run's end");
  assert.ok((await screenText(page)).slice(shownBefore).includes("polyfit < longer.txt\n"));
  let answered = 0;
  let typed = "";
  while (answered < 3 && (await running())) {
    await page.keyboard.type("x");
    typed += "x";
    const shown = await page.inputValue("#paste-text");
    if (shown === typed && (await running())) answered++;
  }
  assert.ok(answered > 0, "no key was answered during the run");

  // Then the Stop button ends the run, and Ctrl-C the next one: nothing is
  // offered for saving.
  await page.click("#stop");
  assert.deepEqual(await runState(page), { state: "ended", status: "stopped", text: "The run was stopped." });
  await waitForScreenEnd(page, `\n[stopped]\n${NEW_RUN}`);
  assert.equal(await page.isHidden("#save"), true);
  await page.setInputFiles("#pick-file", longer);
  await page.waitForSelector('#run-state:has-text("Running on longer.txt")');
  await page.focus("#terminal textarea");
  await typeKeys(page, "\x03");
  assert.deepEqual(await runState(page),
    { state: "ended", status: "stopped", text: "The run was stopped with Ctrl-C." });
  await waitForScreenEnd(page, `\n[stopped with Ctrl-C]\n${NEW_RUN}`);
  assert.equal(await page.isHidden("#save"), true);
  assert.deepEqual(errors, []);
  await page.close();
});
