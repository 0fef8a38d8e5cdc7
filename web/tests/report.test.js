// The report of a run on a file: what the screen shows of it and what is saved,
// without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import { Report, cutPoint, formatSize, groupDigits } from "../page/report.js";

const bytes = (text) => new TextEncoder().encode(text);

test("the screen's share of a report ends at a line end when one is near", () => {
  // the bytes, the room, where the cut falls
  const cases = [
    ["abc", 5, 3],
    ["abcde", 5, 5],
    ["ab\ncdefg", 5, 3],
    ["abcd\nefg", 7, 5],
    ["a\nbcdefghij", 8, 8], // the line end is too early: cut at the room
    ["abcdefghij", 4, 4],
    ["abcdefghij", 0, 0],
    ["ab\u00e9cd", 3, 2], // not inside the two bytes of é
    ["a\u20acb", 3, 1], // nor inside the three of €
  ];
  for (const [text, room, cut] of cases) {
    assert.equal(cutPoint(bytes(text), room), cut, `${JSON.stringify(text)} in ${room}`);
  }
});

test("a report keeps every byte; the screen shows its start and its last lines", async () => {
  const report = new Report(12, 16);
  // the two bytes of the first é in two chunks: the decoder joins them
  const chunks = [[0x61, 0x62, 0xc3], [0xa9, 0xc3, 0xa9, 0x0a], bytes("line two\nline three\n"),
    bytes("a long line that the tail cannot hold whole\nC[0]=1\n"), bytes("C[1]=2\n")]
    .map((chunk) => Uint8Array.from(chunk));
  const shown = chunks.map((chunk) => report.add(chunk));
  assert.deepEqual(shown, ["ab", "\u00e9\u00e9\n", "line ", "", ""]);
  assert.equal(report.cut, true);
  const all = bytes("ab\u00e9\u00e9\nline two\nline three\n" +
    "a long line that the tail cannot hold whole\nC[0]=1\nC[1]=2\n");
  assert.deepEqual(new Uint8Array(await report.blob().arrayBuffer()), all);
  assert.equal(report.size, all.length);
  assert.deepEqual(report.ending(), { text: "C[0]=1\nC[1]=2\n", leftOut: all.length - 12 - 14 });
});

test("a report of many megabytes is saved whole and in order, as often as asked", async () => {
  const report = new Report(1000, 100);
  const chunks = [];
  for (let i = 0; i < 12; i++) {
    // chunks of 300,000 bytes and a few odd sizes, each filled with its number
    const chunk = new Uint8Array(i % 4 === 3 ? 7 + i : 300_000).fill(i);
    chunks.push(chunk);
    report.add(chunk);
  }
  const saved = new Uint8Array(await report.blob().arrayBuffer());
  const savedAgain = new Uint8Array(await report.blob().arrayBuffer());
  const expected = new Uint8Array(chunks.reduce((size, chunk) => size + chunk.length, 0));
  chunks.reduce((offset, chunk) => (expected.set(chunk, offset), offset + chunk.length), 0);
  assert.equal(saved.length, expected.length);
  assert.ok(saved.every((byte, at) => byte === expected[at]), "the saved bytes differ");
  assert.deepEqual(savedAgain, saved);
});

/* What the page gets of `text` from a worker that sends its first `sent`
   bytes, in chunks of `chunk`, and keeps the last `tailBytes` of the rest. */
function reportFromWorker(text, { screenLimit, startLimit, tailLimit, sent, tailBytes, chunk }) {
  const all = bytes(text);
  const report = new Report(screenLimit, tailLimit, startLimit);
  const shown = [];
  for (let at = 0; at < Math.min(sent, all.length); at += chunk) {
    shown.push(report.add(all.slice(at, Math.min(at + chunk, sent, all.length))));
  }
  if (all.length > sent) report.grow(all.length);
  const unsent = all.subarray(Math.min(sent, all.length));
  report.end({ size: all.length, tail: unsent.slice(Math.max(0, unsent.length - tailBytes)) });
  return { report, shown: shown.join("") };
}

test("a report whose middle stayed in the worker ends as one that came whole", async () => {
  const text = Array.from({ length: 40 }, (_, k) => `x[${k}]=${k * k}\n`).join("") + "C[0]=1\nC[1]=2\n";
  // the page's limits and the worker's: the screen's, the start's, the tail's;
  // the bytes sent, the bytes of the rest kept, the chunks' size
  const cases = [
    { screenLimit: 1000, startLimit: 1000, tailLimit: 64, sent: 1001, tailBytes: 64, chunk: 50 }, // all came
    { screenLimit: 100, startLimit: 30, tailLimit: 64, sent: 101, tailBytes: 64, chunk: 7 },
    { screenLimit: 100, startLimit: 30, tailLimit: 64, sent: 101, tailBytes: 64, chunk: 500 },
    { screenLimit: 100, startLimit: 30, tailLimit: 40, sent: 101, tailBytes: 40, chunk: 33 },
    { screenLimit: 100, startLimit: 30, tailLimit: 64, sent: 101, tailBytes: 1000, chunk: 33 }, // the rest in the tail
  ];
  for (const limits of cases) {
    const { report, shown } = reportFromWorker(text, limits);
    const whole = new Report(limits.screenLimit, limits.tailLimit, limits.startLimit);
    const all = bytes(text);
    let shownWhole = "";
    for (let at = 0; at < all.length; at += limits.chunk) shownWhole += whole.add(all.slice(at, at + limits.chunk));
    const label = JSON.stringify(limits);
    assert.equal(shown, shownWhole, label);
    assert.equal(report.size, bytes(text).length, label);
    assert.deepEqual(report.ending(), whole.ending(), label);
    const cameWhole = limits.sent >= bytes(text).length || limits.tailBytes >= bytes(text).length - limits.sent;
    const kept = report.blob();
    assert.equal(kept !== null, cameWhole, label);
    if (kept) assert.equal(await kept.text(), text, label);
  }
});

test("a report made again is taken only with the size, start and end that came", async () => {
  const text = Array.from({ length: 40 }, (_, k) => `x[${k}]=${k * k}\n`).join("");
  const limits = { screenLimit: 100, startLimit: 30, tailLimit: 64, sent: 101, tailBytes: 64, chunk: 40 };
  const changed = (at) => text.slice(0, at) + "#" + text.slice(at + 1);
  // the report made again, whether it is taken
  const cases = [
    [text.slice(0, -1), false], // shorter
    [text + "\n", false], // longer
    [changed(3), false], // in the start that came
    [changed(text.length - 5), false], // in the end that came
    [text, true],
  ];
  for (const [again, taken] of cases) {
    const { report } = reportFromWorker(text, limits);
    assert.equal(report.blob(), null);
    assert.equal(await report.takeWhole(new Blob([again])), taken, JSON.stringify(again.slice(-20)));
    assert.equal(report.blob() !== null, taken);
    if (taken) assert.equal(await report.blob().text(), text);
  }
});

test("a report longer than the screen's limit shows only the room for its start", () => {
  // the chunks, the screen's limit, the start's room, the texts shown
  const cases = [
    [["ab\n", "cd\n"], 10, 4, ["ab\n", "cd\n"]], // short enough: all of it
    [["ab\ncd\nef\ngh\n"], 10, 4, ["ab\n"]], // too long at once: the start, to a line end
    [["ab\ncd\n", "ef\ngh\n"], 10, 6, ["ab\ncd\n", ""]], // the start's room already used
    [["ab\n", "cd\nef\ngh\n"], 10, 6, ["ab\n", "cd\n"]], // the rest of the room
  ];
  for (const [chunks, screenLimit, startLimit, shown] of cases) {
    const report = new Report(screenLimit, 16, startLimit);
    assert.deepEqual(chunks.map((chunk) => report.add(bytes(chunk))), shown, chunks.join("|"));
    assert.equal(report.cut, shown.join("") !== chunks.join(""));
  }
});

test("the end of a report that was cut", () => {
  // the chunks, the screen's limit, the tail's, what the end shows, the bytes left out
  const cases = [
    [["C[0]=1\n", "C[1]=2\n"], 100, 16, "", 0], // not cut: nothing to add
    [["0123456789", "abc\ndef"], 8, 16, "89abc\ndef", 0], // the tail reaches the cut
    [["0123456789", "abcdefghijklmnopqrst"], 8, 16, "", 22], // no line end in the tail
    [["0123456789", "abcdefghijklmnopq\n"], 8, 16, "", 20], // its only line end is the last byte
    [["01234567", "89\nab", "cdefghijklmn", "op\nqr", "\n"], 8, 8, "qr\n", 20], // a tail across chunks
  ];
  for (const [chunks, screenLimit, tailLimit, text, leftOut] of cases) {
    const report = new Report(screenLimit, tailLimit);
    for (const chunk of chunks) report.add(bytes(chunk));
    assert.deepEqual(report.ending(), { text, leftOut }, JSON.stringify(chunks));
  }
});

test("sizes read as people write them", () => {
  // bytes, the words
  const cases = [[0, "0 bytes"], [1, "1 byte"], [999, "999 bytes"], [1000, "1.0 kB"], [99_999, "100.0 kB"],
    [98_912_345, "98.9 MB"], [2_500_000_000, "2.50 GB"]];
  for (const [size, words] of cases) assert.equal(formatSize(size), words);
  // a count, with its digits grouped
  const counts = [[0, "0"], [999, "999"], [1000, "1,000"], [99_058_272, "99,058,272"], [123_456, "123,456"]];
  for (const [count, text] of counts) assert.equal(groupDigits(count), text);
});
