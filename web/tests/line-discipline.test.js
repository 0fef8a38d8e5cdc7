// The page's line discipline and the report's screen limit, without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import { LineDiscipline, splitKeys } from "../page/line-discipline.js";
import { Report, cutPoint, formatSize } from "../page/report.js";

/* Feeds each string to a fresh discipline; returns the echo, joined, and the
   other actions as words: "line:<text>", "eof", "interrupt". */
function typeInto(feeds) {
  const discipline = new LineDiscipline();
  let echo = "";
  const events = [];
  for (const data of feeds) {
    for (const action of discipline.feed(data)) {
      if (action.echo !== undefined) echo += action.echo;
      else if (action.line !== undefined) events.push("line:" + action.line);
      else if (action.eof) events.push("eof");
      else if (action.interrupt) events.push("interrupt");
    }
  }
  return { echo, events };
}

const BACK = "\b\x1b[X"; // one column erased

test("keys become lines, echoes and ends of input as at a terminal", () => {
  // what happens, the strings from the terminal, the echo, the other actions
  const cases = [
    ["a typed answer", ["1", "2", "\r"], "12\r\n", ["line:12\n"]],
    ["Enter alone", ["\r"], "\r\n", ["line:\n"]],
    ["Backspace edits the line", ["1", "2", "\x7f", "3", "\r"], "12" + BACK + "3\r\n", ["line:13\n"]],
    ["Ctrl-H is Backspace too", ["9\b7\r"], "9" + BACK + "7\r\n", ["line:7\n"]],
    ["Backspace on an empty line does nothing", ["\x7f\x7f5\r"], "5\r\n", ["line:5\n"]],
    ["Ctrl-U erases the line", ["3,5", "\x15", "4\r"], "3,5" + BACK.repeat(3) + "4\r\n", ["line:4\n"]],
    ["a pasted block, line by line", ["3\r0 1\r1 3\r"], "3\r\n0 1\r\n1 3\r\n",
      ["line:3\n", "line:0 1\n", "line:1 3\n"]],
    ["CR-LF is one Enter, also split between two strings", ["1\r\n2\r", "\n3\n"], "1\r\n2\r\n3\r\n",
      ["line:1\n", "line:2\n", "line:3\n"]],
    ["two Enters are two lines", ["\r\r"], "\r\n\r\n", ["line:\n", "line:\n"]],
    ["Ctrl-D on an empty line ends the input", ["\x04"], "", ["eof"]],
    ["Ctrl-D after a finished line", ["7\r\x04"], "7\r\n", ["line:7\n", "eof"]],
    ["Ctrl-D within a line does nothing", ["7\x04\r"], "7\r\n", ["line:7\n"]],
    ["Ctrl-C interrupts and drops the line", ["12\x03"], "12^C\r\n", ["interrupt"]],
    ["an arrow key goes into the line, shown in caret notation", ["2", "\x1b[D", "\r"], "2^[[D\r\n",
      ["line:2\x1b[D\n"]],
    ["Backspace takes an escape sequence whole", ["2\x1b[15~\x7f\r"], "2^[[15~" + BACK.repeat(6) + "\r\n",
      ["line:2\n"]],
    ["application-mode arrows and a lone Escape", ["\x1bOA\x1b\r"], "^[OA^[\r\n", ["line:\x1bOA\x1b\n"]],
    ["a tab separates like a space", ["1\t2\x7f\x7f\r"], "1 2" + BACK + BACK + "\r\n", ["line:1\n"]],
    ["other control characters do nothing", ["\x01\x02\x1a5\x00\r"], "5\r\n", ["line:5\n"]],
    ["a wide character takes two columns", ["数\x7f\r"], "数" + BACK + BACK + "\r\n", ["line:\n"]],
    ["a character outside the BMP is one key", ["1😀\x7f\r"], "1😀" + BACK + BACK + "\r\n", ["line:1\n"]],
  ];
  for (const [what, feeds, echo, events] of cases) {
    assert.deepEqual(typeInto(feeds), { echo, events }, what);
  }
});

test("a line begun before a reset is gone after it", () => {
  const discipline = new LineDiscipline();
  discipline.feed("12\r");
  discipline.feed("34");
  discipline.reset();
  assert.deepEqual(discipline.feed("\n5\r"), [{ echo: "\r\n" }, { line: "\n" }, { echo: "5\r\n" }, { line: "5\n" }]);
});

test("escape sequences are split whole, also when cut short", () => {
  // the string from the terminal, its keys
  const cases = [
    ["\x1b[1;5C", ["\x1b[1;5C"]],
    ["a\x1b[Ab", ["a", "\x1b[A", "b"]],
    ["\x1b[12", ["\x1b[12"]],
    ["\x1bO", ["\x1bO"]],
    ["\x1b", ["\x1b"]],
    ["\x1bx\x1b\r", ["\x1bx", "\x1b", "\r"]],
    ["\ud83d", ["\ud83d"]],
  ];
  for (const [data, keys] of cases) assert.deepEqual(splitKeys(data), keys, JSON.stringify(data));
});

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
});
