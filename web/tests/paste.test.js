// Long pastes into the page's terminal, in headless Chromium: offered as a file
// run first, or typed in a slice at a time with the page answering throughout;
// the screen shows their start and end, and the report saved at the pause is
// the native program's output byte for byte. And the paste box and Enter after
// Stop.
//
// Needs POLYFIT_PAGE_URL and POLYFIT_NATIVE; web/tests/run.sh sets both.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  nativeProgram, openBrowser, pasteIntoTerminal, runNative, runState, saveReport, screenText, sha256, waitForEnd, waitForScreenEnd, writePoints, openTab,
} from "./browser.mjs";

const PAUSE = "Press any key to continue . . . ";
const NEW_RUN = "Press Enter for a new run, or give it a file.\n";
const LONGEST_TASK_MS = 200;
// The names Chromium's tracing gives a task of a thread, older and newer.
const TASK_EVENTS = ["RunTask", "ThreadControllerImpl::RunTask"];

let browser;
let scratch;
before(async () => {
  browser = await openBrowser();
  scratch = await mkdtemp(path.join(tmpdir(), "polyfit-paste-test-"));
});
after(async () => {
  await browser?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

const openPage = () => openTab(browser);

/* Watches the page's main thread from inside: the longest gap between two
   runs of a timer asked to run every 5 ms, and the longest task the browser
   reports. Both count time the thread waited for a core on a busy machine. */
function watchMainThread() {
  window.pasteWatch = { longestGap: 0, longestTask: 0 };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.pasteWatch.longestGap = Math.max(window.pasteWatch.longestGap, now - last);
    last = now;
  }, 5);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.pasteWatch.longestTask = Math.max(window.pasteWatch.longestTask, entry.duration);
    }
  }).observe({ type: "longtask" });
}

/* Starts Chromium's tracing of `page`; the function it resolves to ends it and
   resolves to the longest time a task kept the page's main thread working, in
   ms (the time it waited for a core left out, so that a busy machine does not
   lengthen it), and the same from the task's start to its end. */
async function traceMainThread(page) {
  const session = await browser.context.newCDPSession(page);
  const events = [];
  session.on("Tracing.dataCollected", (message) => events.push(...message.value));
  await session.send("Tracing.start", { categories: "toplevel,__metadata", transferMode: "ReportEvents" });
  return async () => {
    const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
    await session.send("Tracing.end");
    await complete;
    await session.detach();
    const mainThreads = new Set(events.filter((event) => event.name === "thread_name" &&
      event.args.name === "CrRendererMain").map((event) => `${event.pid}:${event.tid}`));
    const tasks = events.filter((event) => TASK_EVENTS.includes(event.name) && event.ph === "X" &&
      mainThreads.has(`${event.pid}:${event.tid}`));
    assert.ok(tasks.length > 0, "the trace holds the page's tasks");
    return {
      thread: Math.max(...tasks.map((task) => (task.tdur ?? task.dur) / 1000)),
      wall: Math.max(...tasks.map((task) => task.dur / 1000)),
    };
  };
}

test("long pastes into the terminal: offered as a file run, or typed in with the page answering; " +
  "the start and end on the screen, the saved report the native program's", async (t) => {
  // points, the choice offered (none for a paste that xterm.js takes itself)
  const cases = [
    [20_000, null],
    [100_000, "typing"],
    [100_000, "file"],
    [1_000_000, "typing"],
  ];
  for (const [n, choice] of cases) {
    const what = `${n} points, ${choice ?? "no offer"}`;
    const input = path.join(scratch, `points-${n}.txt`);
    await writePoints(input, n, 5);
    const native = path.join(scratch, `points-${n}.native.txt`);
    assert.equal(await runNative(nativeProgram(), input, native), 0);
    const nativeReport = await readFile(native, "latin1");
    const text = await readFile(input, "utf8");

    const { page, errors } = await openPage();
    // The text is handed to the page before the watch begins: taking in
    // megabytes from the test is no work of the page's.
    await page.evaluate((text) => {
      window.textToPaste = text;
    }, text);
    await page.evaluate(watchMainThread);
    const endTrace = await traceMainThread(page);
    const started = Date.now();
    await page.focus("#terminal textarea");
    await pasteIntoTerminal(page, null);
    if (choice === null) {
      assert.equal(await page.isHidden("#paste-offer"), true, what);
    } else {
      await page.waitForSelector("#paste-offer", { state: "visible" });
      const words = await page.textContent("#paste-offer-words");
      assert.match(words, new RegExp(`^You pasted [\\d.]+ million characters \\(${(n + 2).toLocaleString("en")} lines\\)`), what);
      assert.equal(await page.evaluate(() => document.activeElement.id), "paste-as-file", what);
      await page.click(choice === "file" ? "#paste-as-file" : "#paste-as-typing");
      assert.equal(await page.isHidden("#paste-offer"), true, what);
    }

    let screen;
    if (choice === "file") {
      assert.equal((await waitForEnd(page, 300_000)).status, "0", what);
      screen = await waitForScreenEnd(page, NEW_RUN);
      assert.ok(screen.includes("polyfit < the pasted text\n"), what);
    } else {
      await page.waitForSelector('#run-state[data-state="paused"]', { timeout: 600_000 });
      const lastLines = nativeReport.slice(nativeReport.lastIndexOf("The A matrix is"));
      screen = await waitForScreenEnd(page, lastLines + PAUSE);
      assert.ok(screen.startsWith("This program finds the polynomial"), what);
      assert.ok(screen.length < 250_000, `${what}: the screen holds ${screen.length} characters`);
      assert.match(screen, /\n\[… here the screen leaves out the rest of a long stretch of typing and output; /);
      assert.match(screen, /\n\[… [\d.]+ [kM]B of output and [\d,]+ characters of typing left out here; the saved report\.txt has every byte of the output\]\n/);
      assert.equal(await page.isVisible("#save"), true, `${what}: the report is offered at the pause`);
    }
    const seconds = (Date.now() - started) / 1000;
    await page.waitForSelector('#fit-panel[data-state="drawn"]', { timeout: 60_000 });
    const traced = await endTrace();
    const watched = await page.evaluate(() => window.pasteWatch);
    const saved = await saveReport(page);
    assert.equal(await sha256(saved.file), await sha256(native), what);
    if (choice !== "file") {
      await page.focus("#terminal textarea");
      await page.keyboard.press("Enter");
      assert.equal((await waitForEnd(page)).status, "0", what);
    }
    t.diagnostic(`${what}: ${seconds.toFixed(1)} s to the report's end; longest task ${traced.thread.toFixed(0)} ms ` +
      `of the thread's work (${traced.wall.toFixed(0)} ms from start to end), longest timer gap ` +
      `${watched.longestGap.toFixed(0)} ms, longest task reported ${watched.longestTask.toFixed(0)} ms`);
    assert.ok(traced.thread <= LONGEST_TASK_MS, `${what}: a task kept the page busy for ${traced.thread} ms`);
    assert.deepEqual(errors, [], what);
    await page.close();
  }
});

test("the paste box's example is no data: an empty box is not run, and says why", async () => {
  const { page, errors } = await openPage();
  assert.match(await page.getAttribute("#paste-text", "placeholder"), /^For example/);
  for (const empty of ["", "  \n\t\n"]) {
    await page.fill("#paste-text", empty);
    await page.click("#run-text");
    assert.equal(await page.isVisible("#paste-text-empty"), true, JSON.stringify(empty));
    assert.equal((await runState(page)).state, "running", "the terminal's run goes on");
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), "paste-text");
  await page.fill("#paste-text", "1 2 3 0\n");
  await page.click("#run-text");
  assert.equal((await waitForEnd(page)).status, "0");
  assert.equal(await page.isHidden("#paste-text-empty"), true);
  assert.ok((await screenText(page)).includes("polyfit < the pasted text\n"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("after Stop, Enter starts a new run though no control has the focus", async () => {
  const { page, errors } = await openPage();
  await page.click("#stop");
  await waitForScreenEnd(page, `[stopped]\n${NEW_RUN}`);
  // A browser that does not focus a clicked button leaves the focus on the page.
  await page.evaluate(() => document.activeElement.blur());
  const before = (await screenText(page)).length;
  await page.keyboard.press("Enter");
  await waitForScreenEnd(page, "points: ", before);
  assert.equal((await runState(page)).state, "running");
  assert.deepEqual(errors, []);
  await page.close();
});
