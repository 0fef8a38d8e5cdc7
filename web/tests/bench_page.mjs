// The page on a large file beside the console program on the same file: the
// time of a whole run in each, the time the page then took to check the fit and
// draw its plots, and the longest stretch the page's own thread was blocked
// from the file chosen to the plots drawn. Not a test: it prints figures.
//
//     node web/tests/bench_page.mjs PAGE_FOLDER [--native build/polyfit]
//       [--generator build/bench/generate_points] [--n 1000000] [--m 5] [--rounds 3]
//       [--traced 2] [--cores 0] [--before OTHER_PAGE_FOLDER] [--wait 0]
//
// Each round runs the console program (`polyfit < input > /dev/null`) and the
// page (the file chosen in its file picker, until the run has ended and its
// report can be saved) one right after the other, the order turning from round
// to round; with --before also another build of the page (an earlier commit's
// folder, or the page in one file, polyfit.html, opened from disk), to measure
// the two side by side. Then `traced` more runs of the page under
// Chromium's tracing give the longest task on the page's thread, and the
// longest time a task worked. Then `cores` more runs (Linux only) account for
// every thread of the browser's processes, from /proc: the processor time each
// kind of thread took from the file chosen to the run's end, and the time it
// was ready to run but waited for a core. Every page run chooses its file as
// soon as the page's terminal run has started, while the page may still be
// settling after its load, or with --wait MS that many milliseconds later, as a
// person choosing a file would.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, openSync, closeSync, readdirSync, readFileSync } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { openBrowser } from "./browser.mjs";
import { serve } from "./server.mjs";

const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The names Chromium's tracing gives a task of a thread, older and newer.
const TASK_EVENTS = ["RunTask", "ThreadControllerImpl::RunTask"];

function options() {
  const args = process.argv.slice(2);
  const settings = {
    native: path.join(REPOSITORY, "build/polyfit"),
    generator: path.join(REPOSITORY, "build/bench/generate_points"),
    n: 1000000,
    m: 5,
    rounds: 3,
    traced: 2,
    cores: 0,
    before: "",
    wait: 0,
  };
  const folder = args.shift();
  while (args.length > 0) {
    const name = args.shift().replace(/^--/, "");
    if (!(name in settings) || args.length === 0) usage();
    const value = args.shift();
    settings[name] = typeof settings[name] === "number" ? Number(value) : value;
  }
  if (!folder) usage();
  return { folder, ...settings };
}

function usage() {
  console.log("usage: node bench_page.mjs PAGE_FOLDER [--native PROGRAM] [--generator PROGRAM] " +
    "[--n N] [--m M] [--rounds R] [--traced T] [--cores C] [--before OTHER_PAGE_FOLDER] [--wait MS]");
  process.exit(2);
}

/* The generator of inputs: the benchmarks' build of it, or compiled here. */
function generator(wanted, scratch) {
  if (existsSync(wanted)) return wanted;
  const built = path.join(scratch, "generate_points");
  const compiler = process.env.CXX || "c++";
  const result = spawnSync(compiler, ["-O2", "-std=c++17", "-o", built,
    path.join(REPOSITORY, "bench/generate_points.cpp")], { stdio: "inherit" });
  if (result.status !== 0) throw new Error("could not compile bench/generate_points.cpp");
  return built;
}

/* Runs `command` with `input` on its standard input and `output` as its
   standard output; resolves to its wall time in seconds. */
function timed(command, args, input, output) {
  return new Promise((resolve, reject) => {
    const stdin = openSync(input, "r");
    const stdout = openSync(output, "w");
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: [stdin, stdout, "inherit"] });
    child.on("error", reject);
    child.on("close", (status) => {
      closeSync(stdin);
      closeSync(stdout);
      if (status !== 0) reject(new Error(`${command} ended with status ${status}`));
      else resolve(Number(process.hrtime.bigint() - start) / 1e9);
    });
  });
}

/* Watches the page's main thread from inside: the longest gap between two runs
   of a timer that asks to run every 5 ms, and the longest task the browser
   itself reports. */
function watchMainThread() {
  window.benchWatch = { longestGap: 0, longestTask: 0, start: 0, end: 0 };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.benchWatch.longestGap = Math.max(window.benchWatch.longestGap, now - last);
    last = now;
  }, 5);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.benchWatch.longestTask = Math.max(window.benchWatch.longestTask, entry.duration);
    }
  }).observe({ type: "longtask" });
  // The run starts when the file is chosen (before the page's own listener)
  // and ends when the page says so, its report ready to save (before the fit
  // panel hears of it; the run in the terminal, stopped for it, ends before);
  // the fit is shown when its plots are painted.
  window.addEventListener("change", () => {
    window.benchWatch.start = performance.now();
    window.benchWatch.longestGap = 0;
    window.benchWatch.longestTask = 0;
  }, { capture: true });
  window.addEventListener("polyfit-run-ended", (event) => {
    if (window.benchWatch.start && event.detail.mode === "file") window.benchWatch.end = performance.now();
  }, { capture: true });
  // fit-panel.js stamps the time it took to draw once uPlot has painted.
  const panel = document.getElementById("fit-panel");
  new MutationObserver(() => {
    if (panel.dataset.drawMs && window.benchWatch.end && !window.benchWatch.shown) {
      window.benchWatch.shown = performance.now();
    }
  }).observe(panel, { attributes: true });
}

/* One run of the page on `input`: resolves to its time in seconds, the
   longest blocked stretch and the time from the run's end to the fit's plots
   painted, in milliseconds. */
async function pageRun(context, url, input, wait) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#run-state[data-state="running"]');
  if (wait > 0) await page.waitForTimeout(wait);
  await page.evaluate(watchMainThread);
  await page.setInputFiles("#pick-file", input);
  await page.waitForFunction(() => window.benchWatch.end > 0, null, { timeout: 600000, polling: 100 });
  const status = await page.evaluate(() => document.getElementById("run-state").dataset.status);
  if (status !== "0") throw new Error(`the page's run ended with status ${status}`);
  await page.waitForFunction(() => window.benchWatch.shown > 0, null, { timeout: 600000, polling: 100 });
  const watch = await page.evaluate(() => window.benchWatch);
  await page.close();
  return { seconds: (watch.end - watch.start) / 1000, blocked: Math.max(watch.longestGap, watch.longestTask),
    plot: watch.shown - watch.end };
}

/* One more run of the page on `input`, traced by Chromium itself: resolves to
   the longest task on the page's main thread until the fit was drawn, in
   milliseconds: `wall`, from its start to its end, and `thread`, the longest
   time a task kept the thread working, which leaves out the time it waited
   for a core. */
async function tracedPageRun(context, url, input, wait) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#run-state[data-state="running"]');
  if (wait > 0) await page.waitForTimeout(wait);
  const session = await context.newCDPSession(page);
  const events = [];
  session.on("Tracing.dataCollected", (message) => events.push(...message.value));
  const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
  await session.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline,toplevel", transferMode: "ReportEvents",
  });
  await page.setInputFiles("#pick-file", input);
  await page.waitForSelector('#run-state:has-text("ended with status")', { timeout: 600000 });
  await page.waitForSelector("#fit-panel[data-draw-ms]", { state: "attached", timeout: 600000 });
  await session.send("Tracing.end");
  await complete;
  await page.close();
  const mainThreads = new Set(events.filter((event) => event.name === "thread_name" &&
    event.args.name === "CrRendererMain").map((event) => `${event.pid}:${event.tid}`));
  const tasks = events.filter((event) => TASK_EVENTS.includes(event.name) && event.ph === "X" &&
    mainThreads.has(`${event.pid}:${event.tid}`));
  return {
    wall: Math.max(0, ...tasks.map((task) => task.dur / 1000)),
    thread: Math.max(0, ...tasks.map((task) => (task.tdur ?? task.dur) / 1000)),
  };
}

/* The threads of the browser started on `profile` and of every process under
   it, from /proc: a Map from "pid/tid" to {kind, running, waiting}, `kind` the
   process's type (browser, renderer, gpu-process, utility) and the thread's
   name, the times in milliseconds that the thread has run and has waited,
   ready, for a core. */
function browserThreads(profile) {
  const processes = new Map(); // pid -> {parent, type, isBrowser}
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const parent = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1];
      processes.set(pid, { parent, type: (command.match(/--type=([a-z-]+)/) ?? [, "browser"])[1],
        isBrowser: command.includes(`--user-data-dir=${profile}`) && !command.includes("--type=") });
    } catch {
      // gone since the folder was listed
    }
  }
  const ofBrowser = (pid) => {
    for (let at = processes.get(pid); at; at = processes.get(at.parent)) if (at.isBrowser) return true;
    return false;
  };
  const threads = new Map();
  for (const [pid, { type }] of processes) {
    if (!ofBrowser(pid)) continue;
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
        const [running, waiting] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ").map(Number);
        threads.set(`${pid}/${tid}`, { kind: `${type} ${name}`, running: running / 1e6, waiting: waiting / 1e6 });
      } catch {
        // gone since the folder was listed
      }
    }
  }
  return threads;
}

/* One more run of the page on `input`, its browser's threads accounted for:
   resolves to {seconds, kinds}, `kinds` a Map from a kind of thread to the
   milliseconds {running, waiting} of all its threads from just before the
   file is chosen (Playwright's few milliseconds of choosing it included) to
   the run's end. */
async function accountedPageRun(context, profile, url, input, wait) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#run-state[data-state="running"]');
  if (wait > 0) await page.waitForTimeout(wait);
  await page.evaluate(watchMainThread);
  // Waited for without polling, which would take the page's thread now and then.
  const ended = page.evaluate(() => new Promise((resolve) => {
    window.addEventListener("polyfit-run-ended", (event) => {
      if (event.detail.mode === "file") resolve();
    }, { capture: true });
  }));
  const first = browserThreads(profile);
  await page.setInputFiles("#pick-file", input);
  await ended;
  const last = browserThreads(profile);
  const watch = await page.evaluate(() => window.benchWatch);
  await page.close();
  const kinds = new Map();
  for (const [thread, { kind, running, waiting }] of last) {
    const before = first.get(thread) ?? { running: 0, waiting: 0 };
    const sum = kinds.get(kind) ?? { running: 0, waiting: 0 };
    sum.running += running - before.running;
    sum.waiting += waiting - before.waiting;
    kinds.set(kind, sum);
  }
  return { seconds: (watch.end - watch.start) / 1000, kinds };
}

/* Prints the medians of the accounted runs: each kind of thread that ran at
   least a millisecond in the median, then all threads together. */
function printAccounts(runs) {
  const kinds = [...new Set(runs.flatMap((run) => [...run.kinds.keys()]))];
  const of = (kind, what) => median(runs.map((run) => run.kinds.get(kind)?.[what] ?? 0));
  const rows = kinds.map((kind) => ({ kind, running: of(kind, "running"), waiting: of(kind, "waiting") }))
    .filter((row) => row.running >= 1).sort((a, b) => b.running - a.running);
  const wall = median(runs.map((run) => run.seconds)) * 1000;
  const total = median(runs.map((run) => [...run.kinds.values()].reduce((sum, kind) => sum + kind.running, 0)));
  console.log(`the browser's threads, from the file chosen to the run's end (medians of ${runs.length} runs, ` +
    `the run ${wall.toFixed(0)} ms):`);
  console.log("  processor (ms)  waited for a core (ms)  thread");
  for (const row of rows) {
    console.log(`  ${row.running.toFixed(1).padStart(14)}  ${row.waiting.toFixed(1).padStart(22)}  ${row.kind}`);
  }
  console.log(`  ${total.toFixed(1).padStart(14)}  ${"".padStart(22)}  all, ${(total / wall).toFixed(2)} cores busy on average`);
}

/* Prints one line of the table: times in seconds, the blocked stretch and the
   time to show the fit in ms; the columns of the page before a change where
   there is one. */
function printRow({ label, native, page, ratio, blocked, plot, before, beforeRatio }) {
  const pad = (value, digits, width) => value.toFixed(digits).padStart(width);
  const compared = before === undefined ? "" : `  ${pad(before, 3, 10)}  ${pad(beforeRatio, 2, 12)}`;
  console.log(`${label.padStart(6)}  ${pad(native, 3, 10)}  ${pad(page, 3, 8)}  ${pad(ratio, 2, 11)}` +
    `${compared}  ${pad(blocked, 0, 20)}  ${pad(plot, 0, 14)}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/* Serves `folder` on 127.0.0.1: resolves to {url, close}. A page in one file
   (an .html file) is opened from disk instead. */
async function servePage(folder) {
  if (folder.endsWith(".html")) return { url: pathToFileURL(path.resolve(folder)).href, close() {} };
  const server = await serve(folder);
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close() {
      server.closeAllConnections();
      server.close();
    },
  };
}

async function main() {
  const settings = options();
  const scratch = await mkdtemp(path.join(tmpdir(), "polyfit-bench-page-"));
  const page = await servePage(settings.folder);
  const before = settings.before ? await servePage(settings.before) : null;
  const browser = await openBrowser();
  try {
    const input = path.join(scratch, "points.txt");
    const generated = spawnSync(generator(settings.generator, scratch), [String(settings.n), String(settings.m)],
      { stdio: ["ignore", openSync(input, "w"), "inherit"] });
    if (generated.status !== 0) throw new Error("generate_points failed");
    const report = path.join(scratch, "report.txt");
    await timed(settings.native, [], input, report);
    const megabytes = async (file) => ((await stat(file)).size / 1e6).toFixed(1);
    console.log(`input: generate_points ${settings.n} ${settings.m}, ${await megabytes(input)} MB; ` +
      `report ${await megabytes(report)} MB; the file chosen ` +
      (settings.wait > 0 ? `${settings.wait} ms after the page's run started` : "as soon as the page's run started"));

    const beforeColumns = before ? "  before (s)  before/native" : "";
    console.log(` round  native (s)  page (s)  page/native${beforeColumns}  longest blocked (ms)  fit shown (ms)`);
    const rows = [];
    for (let round = 1; round <= settings.rounds; round++) {
      const times = {};
      const contenders = [
        async () => { times.native = await timed(settings.native, [], input, "/dev/null"); },
        async () => { times.page = await pageRun(browser.context, page.url, input, settings.wait); },
      ];
      if (before) contenders.push(async () => { times.before = await pageRun(browser.context, before.url, input, settings.wait); });
      for (let i = 0; i < contenders.length; i++) await contenders[(round - 1 + i) % contenders.length]();
      const row = { label: String(round), native: times.native, page: times.page.seconds,
        ratio: times.page.seconds / times.native, blocked: times.page.blocked, plot: times.page.plot };
      if (before) Object.assign(row, { before: times.before.seconds, beforeRatio: times.before.seconds / times.native });
      rows.push(row);
      printRow(row);
    }
    const medians = { label: "median" };
    for (const key of Object.keys(rows[0]).filter((key) => key !== "label")) {
      medians[key] = median(rows.map((row) => row[key]));
    }
    printRow(medians);
    console.log(`longest blocked stretch in any round: ${Math.max(...rows.map((r) => r.blocked)).toFixed(0)} ms`);
    for (let round = 1; round <= settings.traced; round++) {
      const task = await tracedPageRun(browser.context, page.url, input, settings.wait);
      console.log(`traced run ${round}: the longest task on the page's thread took ${task.wall.toFixed(0)} ms, ` +
        `the longest working time of a task ${task.thread.toFixed(0)} ms`);
    }
    const accounted = [];
    for (let round = 1; round <= settings.cores; round++) {
      accounted.push(await accountedPageRun(browser.context, browser.profile, page.url, input, settings.wait));
    }
    if (accounted.length > 0) printAccounts(accounted);
  } finally {
    await browser.close();
    page.close();
    before?.close();
    await rm(scratch, { recursive: true, force: true });
  }
}

await main();
