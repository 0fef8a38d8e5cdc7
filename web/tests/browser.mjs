// Debian's Chromium, headless, driven by playwright-core (which downloads
// nothing): a fresh profile for each browser, helpers to read and drive the
// page, and the native program's runs to compare with.

import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, createReadStream, createWriteStream, openSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const CHROMIUM = process.env.POLYFIT_CHROMIUM || "/usr/bin/chromium";
const ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/* The page's address, from POLYFIT_PAGE_URL (set by run.sh). */
export function pageUrl() {
  const url = process.env.POLYFIT_PAGE_URL;
  if (!url) throw new Error("POLYFIT_PAGE_URL is not set: run the tests through web/tests/run.sh");
  return url;
}

/* Starts Chromium on a fresh profile; resolves to {context, profile, close}
   (`profile` the profile's folder). `viewport` is the window's size in CSS
   pixels. */
export async function openBrowser(viewport = { width: 1280, height: 800 }) {
  const profile = await mkdtemp(path.join(tmpdir(), "polyfit-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport,
    acceptDownloads: true,
  });
  return {
    context,
    profile,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/* Collects what the browser reports as an error on `page`: console errors,
   uncaught exceptions and failed requests. */
export function collectErrors(page) {
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => errors.push(`exception: ${error.message}`));
  page.on("requestfailed", (request) => {
    // A download that Playwright takes over counts as aborted; it is no fault.
    if (!request.url().startsWith("blob:")) errors.push(`request failed: ${request.url()}`);
  });
  return errors;
}

/* The terminal's screen as text: every row of the buffer down to the cursor's,
   a wrapped row joined to the one before it, with the spaces the program wrote
   at line ends (cells never written are not spaces). */
export function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.polyfitPage.terminal.buffer.active;
    const last = buffer.baseY + buffer.cursorY;
    let text = "";
    for (let row = 0; row <= last; row++) {
      const line = buffer.getLine(row);
      if (row > 0 && !line.isWrapped) text += "\n";
      text += line.translateToString(true);
    }
    return text;
  });
}

/* Waits until the screen ends with `text`, written after the screen was
   `sinceLength` characters long; returns the screen. */
export async function waitForScreenEnd(page, text, sinceLength = 0, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const screen = await screenText(page);
    if (screen.endsWith(text) && screen.length - text.length >= sinceLength) return screen;
    if (Date.now() > deadline) {
      throw new Error(`the screen does not end with ${JSON.stringify(text)}:\n${screen}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/* The run's state as the page shows it below the terminal. */
/* A fresh tab of `browser` with the page open and its first run waiting for
   typing: at `viewport` (the browser's own size where none is given), in the
   colour `scheme` ("light" or "dark") where one is given, after `prepare(page)`,
   which may add scripts to run before the page's own. Resolves to {page,
   errors}, the errors collected from the start. */
export async function openTab(browser, viewport, { scheme, prepare } = {}) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  if (scheme) await page.emulateMedia({ colorScheme: scheme });
  const errors = collectErrors(page);
  if (prepare) await prepare(page);
  await page.goto(pageUrl());
  await waitForScreenEnd(page, "points: ");
  return { page, errors };
}

/* Types `keys` one at a time into the terminal: "\n" is Enter, "\b"
   Backspace, "\x04" Ctrl-D, "\x03" Ctrl-C, "\x1b[D" the left arrow. */
export async function typeKeys(page, keys) {
  const named = { "\n": "Enter", "\b": "Backspace", "\x04": "Control+d", "\x03": "Control+c" };
  for (let i = 0; i < keys.length; i++) {
    if (keys.startsWith("\x1b[D", i)) {
      await page.keyboard.press("ArrowLeft");
      i += 2;
    } else if (named[keys[i]]) {
      await page.keyboard.press(named[keys[i]]);
    } else {
      await page.keyboard.type(keys[i]);
    }
  }
}

/* Answers each question once it is on the screen: `answers` holds pairs of
   the end of a question and the keys to type. */
export async function answer(page, answers) {
  let typedAt = 0;
  for (const [question, keys] of answers) {
    await waitForScreenEnd(page, question, typedAt);
    typedAt = (await screenText(page)).length;
    await typeKeys(page, keys);
  }
}

/* The worked example's answers, typed at its questions: the points (0, 1),
   (1, 3), (2, 5) and the degree 1. */
export const WORKED_EXAMPLE_ANSWERS = [
  ["points: ", "3\n"],
  ["x[0]=", "0\n"], ["f(x[0])=", "1\n"],
  ["x[1]=", "1\n"], ["f(x[1])=", "3\n"],
  ["x[2]=", "2\n"], ["f(x[2])=", "5\n"],
  ["data? ", "1\n"],
];

/* Runs the page on `file` (a path, or {name, text}) from the file picker and
   waits for the run's end. */
export async function runFile(page, file, timeout = 120000) {
  const name = typeof file === "string" ? path.basename(file) : file.name;
  const files = typeof file === "string" ? file : { name, mimeType: "text/plain", buffer: Buffer.from(file.text) };
  await page.setInputFiles("#pick-file", files);
  await page.waitForSelector(`#run-state:has-text("The run on ${name} ended")`, { timeout });
}

export function runState(page) {
  return page.evaluate(() => {
    const line = document.getElementById("run-state");
    return { state: line.dataset.state, status: line.dataset.status, text: line.textContent };
  });
}

/* Waits until the run has ended; returns its state. */
export async function waitForEnd(page, timeout = 20000) {
  await page.waitForSelector('#run-state[data-state="ended"]', { timeout });
  return runState(page);
}

/* Runs `program` with the file `input` as its standard input and the file
   `output` as its standard output; resolves to its exit status once it has
   ended (the program writes the file itself, so it is complete by then). */
export function runNative(program, input, output) {
  return new Promise((resolve, reject) => {
    const stdin = openSync(input, "r");
    const stdout = openSync(output, "w");
    const child = spawn(program, [], { stdio: [stdin, stdout, "inherit"] });
    const closeFiles = () => {
      closeSync(stdin);
      closeSync(stdout);
    };
    child.on("error", (error) => {
      closeFiles();
      reject(error);
    });
    child.on("close", (status) => {
      closeFiles();
      resolve(status);
    });
  });
}

/* The console program built natively, from POLYFIT_NATIVE (set by run.sh). */
export function nativeProgram() {
  const program = process.env.POLYFIT_NATIVE;
  if (!program) throw new Error("POLYFIT_NATIVE is not set: run the tests through web/tests/run.sh");
  return program;
}

/* The SHA-256 of the file `file`, in hex. */
export async function sha256(file) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return hash.digest("hex");
}

/* Saves the report of the run (ended, or at its pause) through the page's save link;
   resolves to the path of the saved file and the name the page suggested. */
export async function saveReport(page) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
  return { file: await download.path(), name: download.suggestedFilename() };
}

/* Pastes `text` into the terminal, as the browser does on Ctrl-V; null pastes
   the page's window.textToPaste. */
export function pasteIntoTerminal(page, text) {
  return page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData("text/plain", text ?? window.textToPaste);
    const target = document.querySelector("#terminal textarea");
    target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

/* Writes a file of `n` points of a noisy parabola over [-1, 1] and the degree
   `m`, the same every time. */
export async function writePoints(file, n, m) {
  const out = createWriteStream(file);
  let state = 12345;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  let text = `${n}\n`;
  for (let i = 0; i < n; i++) {
    const x = -1 + (2 * i) / (n - 1);
    text += `${x.toFixed(6)} ${(0.5 - 2 * x + 3 * x * x + 0.01 * (random() - 0.5)).toFixed(6)}\n`;
    if (text.length > 1 << 16) {
      if (!out.write(text)) await new Promise((resolve) => out.once("drain", resolve));
      text = "";
    }
  }
  out.end(`${text}${m}\n`);
  await new Promise((resolve) => out.once("finish", resolve));
}
