// The page's line discipline, without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import { LineDiscipline, splitKeys } from "../page/line-discipline.js";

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
    ["a C1 control echoes as its code point and goes into the line", ["\x9b6n\r"], "<U+009B>6n\r\n",
      ["line:\x9b6n\n"]],
    ["Backspace takes a C1 control's echo whole", ["1\x85\x7f\r"], "1<U+0085>" + BACK.repeat(8) + "\r\n",
      ["line:1\n"]],
    ["the first and the last C1 control", ["\x80\x9f\r"], "<U+0080><U+009F>\r\n", ["line:\x80\x9f\n"]],
    ["Escape and a C1 control", ["\x1b\x9b2J\r"], "^[<U+009B>2J\r\n", ["line:\x1b\x9b2J\n"]],
    ["the characters around the C1 range echo as typed", ["~\xa0é\r"], "~\xa0é\r\n", ["line:~\xa0é\n"]],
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

test("nothing pasted reaches the screen as a control: the terminal neither answers, clears nor moves", () => {
  // Pastes that a terminal would obey if they were echoed as they are: queries
  // that make it answer as if typed, and sequences that clear, reset, move the
  // cursor, set the title or open a string, in 7-bit (ESC) and 8-bit (C1) form.
  const pastes = [
    "\x1b[6n", "\x9b6n", "\x1b[c", "\x9bc", "\x1b[>c", "\x1bZ", "\x9a", "\x1b[18t",
    "\x1b[2J\x1b[H", "\x9b2J\x9bH", "\x1bc", "\x1b[3J", "\x1b[?1049h", "\x1b[1;1H\x1b[K",
    "\x1b]0;title\x07", "\x9d0;title\x9c", "\x1bP$qm\x1b\\", "\x90$qm\x9c", "\x1b]52;c;?\x07",
    "\x1b[?25l", "\x8d\x8d", "\x1bM", "\x84\x85\x88", "\x1b[", "\x1b", "\x9b",
  ];
  // The discipline's own controls: a line end, and one column erased.
  const own = /\r\n|[\b]\x1b\[X/g;
  for (const paste of pastes) {
    for (const data of [paste, `3 ${paste} 4\r`, `${paste}\x7f\x7f\x7f\x15\r`]) {
      const { echo } = typeInto([data]);
      assert.doesNotMatch(echo.replace(own, ""), /[\x00-\x1f\x7f-\x9f]/, JSON.stringify(data));
    }
  }
});
