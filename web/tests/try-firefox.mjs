// Tries the page in Debian's Firefox by hand (playwright-core drives only
// Chromium here): through Firefox's WebDriver BiDi port it opens a page (the
// one file from disk, or the folder's URL), waits for the first run, runs a
// pasted text, and prints the state line, the fit panel's verdict and the
// report's polynomial; it saves a screenshot as /tmp/ff-run.png. Not part of
// the tests: Node 20 needs --experimental-websocket.
//
//     node --experimental-websocket web/tests/try-firefox.mjs URL "$(cat POINTS)"
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
const profile = mkdtempSync(path.join(tmpdir(), "ff-"));
const ff = spawn("firefox-esr", ["--headless", "--no-remote", "--profile", profile, "--remote-debugging-port=9333"], { stdio: ["ignore", "pipe", "pipe"] });
let ready;
const up = new Promise((resolve) => (ready = resolve));
ff.stderr.on("data", (d) => { if (String(d).includes("WebDriver BiDi listening")) ready(); });
await up;
const ws = new WebSocket("ws://127.0.0.1:9333/session");
await new Promise((r) => ws.addEventListener("open", r));
let id = 0; const waiting = new Map();
ws.addEventListener("message", (e) => { const m = JSON.parse(e.data); if (m.id && waiting.has(m.id)) { waiting.get(m.id)(m); waiting.delete(m.id); } });
const send = (method, params) => new Promise((r) => { const n = ++id; waiting.set(n, r); ws.send(JSON.stringify({ id: n, method, params })); });
await send("session.new", { capabilities: {} });
const tree = await send("browsingContext.getTree", {});
const context = tree.result.contexts[0].context;
await send("browsingContext.navigate", { context, url: process.argv[2], wait: "complete" });
const evaluate = async (expression) => (await send("script.evaluate", { expression, target: { context }, awaitPromise: true })).result?.result?.value;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = async (expression, what) => { for (let i = 0; i < 300; i++) { if (await evaluate(expression)) return; await sleep(200); } throw new Error("timed out: " + what); };
await waitFor(`document.getElementById("run-state").textContent.startsWith("Running")`, "the first run");
console.log("state:", await evaluate(`document.getElementById("run-state").textContent`));
await evaluate(`(() => { const box = document.getElementById("paste-text"); box.value = ${JSON.stringify(process.argv[3])}; document.getElementById("run-text").click(); return true; })()`);
await waitFor(`document.getElementById("run-state").dataset.state === "ended" && document.getElementById("run-state").textContent.includes("pasted")`, "the pasted run's end");
await waitFor(`document.getElementById("fit-panel").dataset.state === "drawn"`, "the fit drawn");
console.log("state:", await evaluate(`document.getElementById("run-state").textContent`));
console.log("verdict:", await evaluate(`document.getElementById("fit-panel").dataset.verdict`));
console.log("last report line:", await evaluate(`(() => { const t = window.polyfitPage.terminal; const b = t.buffer.active; const lines = []; for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true)); return lines.filter((l) => l.includes("*x^")).pop(); })()`));
await send("browsingContext.captureScreenshot", { context }).then((m) => import("node:fs").then((fs) => fs.writeFileSync("/tmp/ff-run.png", Buffer.from(m.result.data, "base64"))));
await send("session.end", {});
ff.kill();
process.exit(0);
