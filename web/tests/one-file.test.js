// The page with no network: polyfit.html opened from disk, the folder edition
// once its host has gone, and the links that carry points. Every request the
// browser makes outside the page's own file is refused (and counted).
//
// Needs POLYFIT_ONE_FILE (build-web/polyfit.html), POLYFIT_PAGE_URL (the
// folder, served) and POLYFIT_NATIVE (the console program built natively);
// web/tests/run.sh sets them.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import {
  collectErrors, nativeProgram, openBrowser, pageUrl, runNative, runState, saveReport, waitForEnd,
  waitForScreenEnd, writePoints, typeKeys, answer, WORKED_EXAMPLE_ANSWERS,
} from "./browser.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = path.join(REPOSITORY, "tests/fixtures");
const POINTS = path.join(REPOSITORY, "examples/points.txt");
const PAUSE = "Press any key to continue . . . ";
const NEW_RUN = "Press Enter for a new run, or give it a file.\n";
const WORKED_EXAMPLE = readFileSync(path.join(FIXTURES, "worked_example.screen"), "utf8");

function oneFileUrl() {
  const file = process.env.POLYFIT_ONE_FILE;
  if (!file) throw new Error("POLYFIT_ONE_FILE is not set: run the tests through web/tests/run.sh");
  return pathToFileURL(path.resolve(file)).href;
}

let scratch;
let nativeReport;
before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), "polyfit-one-file-test-"));
  const output = path.join(scratch, "points.native.txt");
  assert.equal(await runNative(nativeProgram(), POINTS, output), 0);
  nativeReport = await readFile(output);
});
after(async () => {
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

/* A fresh browser whose requests are all refused but those for `allowed`
   (a URL without its fragment; none when null); `refused` lists the others. */
async function offlineBrowser(allowed) {
  const browser = await openBrowser({ width: 1280, height: 1060 });
  const refused = [];
  await browser.context.route(() => true, (route) => {
    const url = route.request().url();
    if (allowed !== null && url.split("#")[0] === allowed) return route.continue();
    refused.push(url);
    return route.abort();
  });
  return { ...browser, refused };
}

/* The worked example typed key by key: its screen, then the key that ends the pause. */
async function typeWorkedExample(page) {
  await answer(page, WORKED_EXAMPLE_ANSWERS);
  const screen = await waitForScreenEnd(page, PAUSE);
  assert.ok(screen.endsWith(WORKED_EXAMPLE + PAUSE), screen);
  await typeKeys(page, "q");
  assert.equal((await waitForEnd(page)).status, "0");
}

/* Runs examples/points.txt as a file: its saved report is the native
   program's, and its fit is drawn. */
async function runPointsFile(page) {
  // The end of this run, not of the one before: the state line still says
  // "ended" until the new run has started.
  const ended = page.evaluate(() => new Promise((resolve) => {
    document.addEventListener("polyfit-run-started", () => {
      document.addEventListener("polyfit-run-ended", (event) => resolve(String(event.detail.status)), { once: true });
    }, { once: true });
  }));
  await page.setInputFiles("#pick-file", POINTS);
  assert.equal(await ended, "0");
  assert.equal((await waitForEnd(page)).status, "0");
  assert.deepEqual(await readFile((await saveReport(page)).file), nativeReport);
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
}

test("polyfit.html from disk with no network: the worked example typed, points.txt as a file, its fit drawn",
  async () => {
    const url = oneFileUrl();
    const browser = await offlineBrowser(url);
    try {
      const page = await browser.context.newPage();
      const errors = collectErrors(page);
      await page.goto(url);
      await typeWorkedExample(page);
      await runPointsFile(page);
      await runPointsFile(page);
      assert.deepEqual(errors, []);
      assert.deepEqual(browser.refused, []);
    } finally {
      await browser.close();
    }
  });

test("the folder edition, its host gone once loaded: a typed run and two file runs", async () => {
  const browser = await offlineBrowser(null);
  await browser.context.unrouteAll();
  try {
    const page = await browser.context.newPage();
    await page.goto(pageUrl());
    await waitForScreenEnd(page, "points: ");
    const requestsAfterLoad = [];
    await browser.context.route(() => true, (route) => {
      requestsAfterLoad.push(route.request().url());
      return route.abort();
    });
    await browser.context.setOffline(true);
    const errors = collectErrors(page);
    await typeWorkedExample(page);
    await runPointsFile(page);
    await runPointsFile(page);
    assert.deepEqual(errors, []);
    assert.deepEqual(requestsAfterLoad, []);
  } finally {
    await browser.close();
  }
});

test("Copy link: the link runs the same fit in a fresh page from disk; a changed or foreign one is refused in one line",
  async () => {
    const url = oneFileUrl();
    const browser = await offlineBrowser(url);
    try {
      const page = await browser.context.newPage();
      await page.goto(url);
      await waitForScreenEnd(page, "points: ");
      await runPointsFile(page);
      await page.click("#copy-link");
      await page.waitForFunction(() => location.hash.length > 1);
      assert.match(await page.textContent("#link-state"), /^The link to these points is/);
      const link = page.url();
      const fragment = new URL(link).hash.slice(1);
      assert.match(fragment, /^p1\.[0-9a-f]{8}\.[\w-]+$/);

      const opened = await browser.context.newPage();
      const errors = collectErrors(opened);
      await opened.goto(link);
      assert.deepEqual(await waitForEnd(opened), {
        state: "ended", status: "0",
        text: "The run on the linked points ended with status 0: the report was written in full — the fit holds.",
      });
      assert.deepEqual(await readFile((await saveReport(opened)).file), nativeReport);
      await opened.waitForSelector('#fit-panel[data-state="drawn"]');
      assert.deepEqual(errors, []);

      // One character of the data changed (a middle one: all its bits count),
      // the check value changed, the data cut short, and fragments of no link.
      const middle = fragment.length - 10;
      const damaged = "This link's points are damaged (the link was cut short or changed): nothing was run.";
      const foreign = "This link carries no points this page can read: nothing was run.";
      const cases = [
        ["one byte of the data changed",
          fragment.slice(0, middle) + (fragment[middle] === "A" ? "g" : "A") + fragment.slice(middle + 1), damaged],
        ["the check value changed", fragment.replace(/^p1\.(.)/, (_, digit) => `p1.${digit === "0" ? "1" : "0"}`),
          damaged],
        ["the data cut short", fragment.slice(0, -12), damaged],
        ["not base64url", fragment.replace(/\.([\w-]{4})/, ".*$1"), damaged],
        ["another version", fragment.replace(/^p1\./, "p9."), foreign],
        ["someone else's fragment", "page=2&points=1,2,3", foreign],
      ];
      for (const [what, bad, line] of cases) {
        const tab = await browser.context.newPage();
        const tabErrors = collectErrors(tab);
        await tab.goto(`${url}#${bad}`);
        assert.deepEqual(await waitForEnd(tab), { state: "ended", status: "error", text: line }, what);
        assert.equal(await waitForScreenEnd(tab, `${line}\n`), `${line}\n`, what);
        assert.equal(await tab.getAttribute("#fit-panel", "data-state"), "waiting", what);
        assert.deepEqual(tabErrors, [], what);
        await tab.close();
      }
      assert.deepEqual(browser.refused, []);
    } finally {
      await browser.close();
    }
  });

test("Copy link refuses points that a link cannot carry, and says why", async () => {
  const url = oneFileUrl();
  const browser = await offlineBrowser(url);
  try {
    const page = await browser.context.newPage();
    await page.goto(url);
    await waitForScreenEnd(page, "points: ");
    const many = path.join(scratch, "many.txt");
    await writePoints(many, 20000, 2);
    await page.setInputFiles("#pick-file", many);
    assert.equal((await waitForEnd(page)).status, "0");
    await page.click("#copy-link");
    await page.waitForFunction(() => document.getElementById("link-state").textContent !== "");
    assert.match(await page.textContent("#link-state"),
      /^No link: these points take \d+ kB in a link, more than the 32 kB a link may carry\./);
    assert.equal(new URL(page.url()).hash, "");
    assert.equal((await runState(page)).status, "0");
  } finally {
    await browser.close();
  }
});

/* Runs `use({page, errors, browser})` on polyfit.html opened from disk, every
   other request refused, once its first run waits for typing. */
async function onOneFile(use) {
  const url = oneFileUrl();
  const browser = await offlineBrowser(url);
  try {
    const page = await browser.context.newPage();
    const errors = collectErrors(page);
    await page.goto(url);
    await page.waitForSelector('#run-state[data-state="running"]');
    await use({ page, errors, browser });
  } finally {
    await browser.close();
  }
}

test("polyfit.html from disk with no network: the examples menu runs a set from inside the file", () =>
  onOneFile(async ({ page, errors, browser }) => {
    for (const file of ["points.txt", "Wampler1.txt"]) {
      await page.selectOption("#example-choice", file);
      await page.click("#run-example");
      await page.waitForFunction((name) => document.getElementById("run-state").dataset.state === "ended" &&
        document.getElementById("run-state").textContent.includes(name), file, { timeout: 60000 });
      assert.equal(await page.$eval("#run-state", (line) => line.dataset.status), "0", file);
    }
    assert.deepEqual(errors, []);
    assert.deepEqual(browser.refused, []);
  }));

test("Copy link stands only beside a run that has a fit", () =>
  onOneFile(async ({ page }) => {
    assert.equal(await page.isVisible("#copy-link"), false, "before any fit");
    await runPointsFile(page);
    assert.equal(await page.isVisible("#copy-link"), true, "after a fit");
  }));
