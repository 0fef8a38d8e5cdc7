// The page for the person at it, in headless Chromium: axe-core's audit at a
// desktop's and a phone's size in light and dark, before and after a fit with
// a warning; the keyboard through every control and back; the verdict in the
// status line and in view; the state of the panel from run to run; the
// Content-Security-Policy kept; a page opened from disk that says why it
// cannot run.
//
// Needs POLYFIT_PAGE_URL (the built page, served); web/tests/run.sh sets it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { openBrowser, runState, screenText, waitForEnd, waitForScreenEnd, openTab } from "./browser.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const YEARS = path.join(REPOSITORY, "tests/data/check/years_2000_2010.txt");
const PAUSE = "Press any key to continue . . . ";
const AXE = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const SIZES = { desktop: { width: 1280, height: 800 }, phone: { width: 390, height: 844 } };

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

/* A fresh tab of `viewport` in `scheme`, where a violation of the page's
   Content-Security-Policy is an error on the console. */
const openPage = (viewport = SIZES.desktop, scheme = "light") => openTab(browser, viewport, {
  scheme,
  prepare: (page) => page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`CSP violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  }),
});

/* Runs the years 2000 ... 2010 at degree 3 (a curve-off verdict) from the file
   picker; resolves once its check has come. */
async function runYears(page) {
  await page.setInputFiles("#pick-file", YEARS);
  await page.waitForSelector('#run-state[data-state="ended"][data-verdict="curve-off"]', { timeout: 60000 });
}

/* axe-core's serious and critical findings on the page, as "rule: where" lines. */
async function axeFindings(page) {
  await page.evaluate(AXE);
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return results.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .flatMap((violation) => violation.nodes.map((node) => `${violation.id}: ${node.target.join(" ")}`));
}

test("axe-core finds nothing serious, desktop and phone, light and dark, before and after a curve-off fit", async () => {
  for (const [size, viewport] of Object.entries(SIZES)) {
    for (const scheme of ["light", "dark"]) {
      const what = `${size}, ${scheme}`;
      const { page, errors } = await openPage(viewport, scheme);
      assert.deepEqual(await axeFindings(page), [], `${what}, before a fit`);
      await runYears(page);
      await page.waitForSelector('#fit-panel[data-state="drawn"]');
      assert.deepEqual(await axeFindings(page), [], `${what}, after the fit`);
      if (process.env.POLYFIT_SCREENSHOTS) {
        const folder = process.env.POLYFIT_SCREENSHOTS;
        await page.screenshot({ path: path.join(folder, `manners-${size}-${scheme}.png`) });
        // The README's picture of a fit with a warning: the whole page.
        if (size === "desktop" && scheme === "light") {
          await page.screenshot({ path: path.join(folder, "web-page-plot.png"), fullPage: true });
        }
      }
      assert.deepEqual(errors, [], what);
      await page.close();
    }
  }
});

/* What has the focus: its id, or its tag and name. */
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (!element || element === document.body) return "body";
  if (element.closest("#terminal")) return "terminal";
  return element.id || `${element.tagName.toLowerCase()}:${element.getAttribute("aria-label") ?? element.textContent.trim()}`;
});

test("Tab goes from the page's start through every control and back; Shift+Tab the other way", async () => {
  const { page, errors } = await openPage();
  await runYears(page);
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  // Every control that works now, in the page's order.
  const controls = await page.evaluate(() => [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex='0']")]
    .filter((element) => !element.disabled && !element.closest("[hidden]") && !element.closest(".xterm-helpers"))
    .map((element) => element.id || `${element.tagName.toLowerCase()}:${element.getAttribute("aria-label") ??
      element.textContent.trim()}`));
  assert.ok(controls.includes("new-run") && controls.includes("run-text") && controls.includes("save-png"));
  assert.ok(controls.some((name) => name.startsWith("button:program's fit")), "the legend's toggles");

  // From the page's start (Tab from its last control leaves the page, the
  // next comes back to its first): the skip link, the terminal, then the rest
  // in the page's order, and round again; Shift+Tab the same way back.
  const expected = ["skip-to-terminal", "terminal", ...controls.filter((name) => name !== "skip-to-terminal")];
  const walk = async (key) => {
    await page.focus("#skip-to-terminal");
    const seen = [];
    for (let i = 0; i < 2 * expected.length + 4; i++) {
      await page.keyboard.press(key);
      const now = await focused(page);
      if (now === "skip-to-terminal") return seen;
      if (now !== "body") seen.push(now);
    }
    assert.fail(`${key} never came back to the page's start: ${seen.join(", ")}`);
  };
  assert.deepEqual(await walk("Tab"), expected.slice(1), "forward");
  assert.deepEqual(await walk("Shift+Tab"), expected.slice(1).reverse(), "backward");

  // Backwards from the terminal: out of it at once, to the skip link.
  await page.focus("#terminal textarea");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(page), "skip-to-terminal");
  // The skip link takes the focus to the terminal, where Enter starts a run.
  await page.keyboard.press("Enter");
  assert.equal(await focused(page), "terminal");
  const before = (await screenText(page)).length;
  await page.keyboard.press("Enter");
  await waitForScreenEnd(page, "points: ", before);
  await page.keyboard.type("1 2 3 0");
  await page.keyboard.press("Enter");
  await waitForScreenEnd(page, PAUSE);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the status line carries the verdict, linked to the fit; in the first screen on a desktop, brought into view on a phone", async () => {
  for (const [size, viewport] of Object.entries(SIZES)) {
    const { page, errors } = await openPage(viewport);
    await runYears(page);
    const state = await runState(page);
    assert.equal(state.text, "The run on years_2000_2010.txt ended with status 0: the report was written in full " +
      "— but single precision did not hold: see the fit.", size);
    // The verdict's words inside the window once the run has ended and its
    // check come: beside the terminal, or scrolled to.
    await page.waitForSelector('#fit-panel[data-state="drawn"]');
    await page.waitForFunction(() => {
      const box = document.getElementById("fit-verdict").getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    }, null, { timeout: 3000 });
    if (size === "desktop") {
      assert.equal(await page.evaluate(() => window.scrollY), 0, "the first screen");
    } else {
      // The link goes back to the verdict from wherever the page is.
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.click("#run-verdict-link");
      assert.equal(await focused(page), "fit-panel");
      const top = await page.evaluate(() => document.getElementById("fit-verdict").getBoundingClientRect().top);
      assert.ok(top >= 0 && top < viewport.height, `the verdict at ${top} px`);
    }
    assert.deepEqual(errors, [], size);
    await page.close();
  }
});

test("the panel is cleared when a run starts; a typed run's fit at its pause; Stop at the pause ends the run whole", async () => {
  const { page, errors } = await openPage();
  await runYears(page);
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  await page.click("#new-run");
  assert.equal(await page.getAttribute("#fit-panel", "data-state"), "waiting", "the fit before is not shown as this run's");
  await page.keyboard.type("3\n0 1\n1 3\n2 5\n1\n");
  await waitForScreenEnd(page, PAUSE);
  await page.waitForSelector('#fit-panel[data-state="drawn"]');
  await page.waitForSelector('#run-state[data-verdict="holds"]');
  assert.deepEqual(await runState(page), {
    state: "paused", status: "", text: "Press any key in the terminal to end the run — the fit holds.",
  });
  await page.click("#stop");
  const state = await waitForEnd(page);
  assert.equal(state.status, "0");
  assert.equal(await page.getAttribute("#fit-panel", "data-state"), "drawn");
  assert.equal(await page.getAttribute("#fit-panel", "data-verdict"), "holds");
  // The focus leaves the Stop button, now disabled, for the next run's button.
  assert.equal(await focused(page), "new-run");
  await page.keyboard.press("Enter");
  await waitForScreenEnd(page, "points: ", 100);
  assert.equal(await focused(page), "terminal", "a run that wants input takes the focus");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a screen reader hears each question and error of a typed run", async () => {
  const { page, errors } = await openPage();
  const said = () => page.textContent("#terminal-said");
  assert.equal(await said(), "Please enter the number of your data points:");
  await page.keyboard.type("3,5\n");
  await page.waitForFunction(() => document.getElementById("terminal-said").textContent.startsWith("Error"));
  assert.equal(await said(), 'Error: expected the number of data points (a whole number from 1 to 2147483647), ' +
    'found "3,5". Please enter the number of your data points:');
  assert.deepEqual(errors, []);
  await page.close();
});

test("a run started from the text box leaves the focus there", async () => {
  const { page, errors } = await openPage();
  await page.fill("#paste-text", "1 2 3 0\n");
  await page.focus("#run-text");
  await page.keyboard.press("Enter");
  await waitForEnd(page);
  assert.equal(await focused(page), "run-text");
  assert.deepEqual(errors, []);
  await page.close();
});

/* The contrast ratio of two colours given as "rgb(r, g, b)". */
function contrast(one, other) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((channel) => {
      const c = Number(channel) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

test("dark and light: the terminal follows the system's scheme; the focus ring stands out 3:1 in both", async () => {
  const { page, errors } = await openPage(SIZES.desktop, "light");
  const background = () => page.evaluate(() => window.polyfitPage.terminal.options.theme.background);
  assert.equal(await background(), "#fbfaf6");
  // The ring of a focused button against the page and the panels it lies on.
  const ring = () => page.evaluate(() => {
    document.getElementById("run-text").focus();
    const colour = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
    return {
      ring: colour("#run-text", "outlineColor"),
      grounds: [colour("body", "backgroundColor"), colour("#file-panel", "backgroundColor"),
        colour("#run-bar", "backgroundColor")],
    };
  });
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    const { ring: colour, grounds } = await ring();
    for (const ground of grounds) {
      assert.ok(contrast(colour, ground) >= 3, `${scheme}: the ring ${colour} on ${ground}`);
    }
  }
  await page.waitForFunction(() => window.polyfitPage.terminal.options.theme.background === "#000000");
  assert.deepEqual(errors, []);
  await page.close();
});

test("dark: the plots keep their light ground, and the boxes for the axes' names on it are light too", async () => {
  const { page, errors } = await openPage(SIZES.desktop, "dark");
  await runYears(page);
  const colours = await page.evaluate(() => {
    const box = getComputedStyle(document.querySelector("#fit-plots input.axis-name"));
    return { ground: getComputedStyle(document.getElementById("fit-plots")).backgroundColor,
      box: box.backgroundColor, text: box.color };
  });
  assert.ok(contrast(colours.ground, "rgb(0, 0, 0)") > 15, `the plots' ground ${colours.ground}`);
  // A dark box on the light ground was the system's dark form control.
  assert.ok(contrast(colours.box, colours.ground) < 1.5, `the box ${colours.box} on ${colours.ground}`);
  assert.ok(contrast(colours.text, colours.box) >= 4.5, `the text ${colours.text} on ${colours.box}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a Content-Security-Policy that allows the page's own scripts and its WebAssembly, and nothing else", async () => {
  const { page, errors } = await openPage();
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
  assert.match(policy, /(^|; )default-src 'self'(;|$)/);
  assert.match(policy, /(^|; )script-src 'self' 'wasm-unsafe-eval'(;|$)/);
  assert.match(policy, /(^|; )object-src 'none'(;|$)/);
  // A script from elsewhere, or written into the page, is refused: the policy is in force.
  const refused = await page.evaluate(() => new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (event) => resolve(event.violatedDirective), { once: true });
    const script = document.createElement("script");
    script.textContent = "window.injected = true";
    document.body.append(script);
  }));
  assert.match(refused, /^script-src/);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  // Only what the test itself caused: the page keeps to the policy.
  assert.deepEqual(errors.filter((error) => !/CSP violation: script-src|Executing inline script violates/.test(error)), []);
  await page.close();
});

test("opened from disk, the page says it must be served, not Starting… forever", async () => {
  const page = await browser.context.newPage();
  const folder = process.env.POLYFIT_PAGE_FOLDER;
  assert.ok(folder, "POLYFIT_PAGE_FOLDER is not set: run the tests through web/tests/run.sh");
  await page.goto(pathToFileURL(path.join(folder, "index.html")).href);
  await page.waitForSelector('#run-state[data-status="error"]', { timeout: 5000 });
  assert.match(await page.textContent("#run-state"), /cannot run from a file on disk.*http\.server/);
  await page.close();
});
