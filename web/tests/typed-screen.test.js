// What a typed run shows of a long stretch of typing and output, and how a
// paste is sliced for the line discipline, without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import { TypedScreen, cutText } from "../page/typed-screen.js";
import { PasteFeed, sliceEnd } from "../page/paste-feed.js";
import { LineDiscipline } from "../page/line-discipline.js";

const bytes = (text) => new TextEncoder().encode(text);

test("a stretch shows whole up to the limit; a longer one its start, then its last lines when the program waits", async () => {
  const screen = new TypedScreen(20, 12);
  assert.equal(screen.echo("3\r\n"), "3\r\n");
  assert.equal(screen.output(bytes("x[0]=")), "x[0]=");
  assert.equal(screen.endStretch(), null, "a short stretch showed whole");
  // A new stretch has the whole limit again.
  assert.equal(screen.echo("1 2\r\n3 4\r\n5 6\r\n"), "1 2\r\n3 4\r\n5 6\r\n");
  assert.equal(screen.output(bytes("ab\ncdefgh")), "ab\n", "cut at a line end");
  assert.equal(screen.cut, true);
  assert.equal(screen.echo("7 8\r\n"), "");
  assert.equal(screen.output(bytes("ij\nkl\nmn\nWhat? ")), "");
  assert.deepEqual(screen.endStretch(), { text: "mn\nWhat? ", leftOut: 12, echoLeftOut: 5 });
  assert.equal(screen.output(bytes("C[0]=1\n")), "C[0]=1\n", "after the end of a stretch the screen shows again");
  // Every byte of output is kept, nothing of the echo.
  const report = new Uint8Array(await screen.blob().arrayBuffer());
  assert.equal(new TextDecoder().decode(report), "x[0]=ab\ncdefghij\nkl\nmn\nWhat? C[0]=1\n");
  screen.output(bytes("more"));
  assert.equal(new TextDecoder().decode(await screen.blob().arrayBuffer()), "x[0]=ab\ncdefghij\nkl\nmn\nWhat? C[0]=1\nmore");
});

test("the end of a stretch shows all of its tail when nothing was dropped before it", () => {
  const screen = new TypedScreen(4, 100);
  assert.equal(screen.output(bytes("abcdefg\nh")), "abcd");
  assert.deepEqual(screen.endStretch(), { text: "efg\nh", leftOut: 0, echoLeftOut: 0 });
});

test("echo and slices are cut where a key or a character stays whole", () => {
  // the text, the room, where the echo is cut
  const echoCases = [
    ["abc", 5, 3],
    ["ab\ncdefg", 5, 3],
    ["a\nbcdefghij", 8, 8],
    ["ab\u{1F600}c", 3, 2], // not inside the surrogate pair
    ["abc", 0, 0],
  ];
  for (const [text, room, cut] of echoCases) assert.equal(cutText(text, room), cut, JSON.stringify(text));
  // the text, the slice's start and size, where the slice ends
  const sliceCases = [
    ["12\r34\r56", 0, 5, 3], // after the last Enter in it
    ["12\n34\n56", 3, 4, 6],
    ["123456", 0, 4, 4],
    ["12\x1b[D456", 0, 4, 2], // not inside an arrow key's sequence
    ["12\u{1F600}45", 0, 3, 2], // nor inside a surrogate pair
    ["123", 0, 8, 3],
  ];
  for (const [text, start, size, end] of sliceCases) {
    assert.equal(sliceEnd(text, start, size), end, JSON.stringify([text, start, size]));
  }
});

test("a paste fed in slices gives the line discipline the lines it would have given whole", () => {
  let text = "";
  for (let i = 0; i < 500; i++) text += `${i}.5 -${i}e-3${i % 7 === 0 ? "\r\n" : i % 3 ? "\n" : "\r"}`;
  text += "2\x1b[D\b\b7\r";
  const whole = new LineDiscipline().feed(text).filter((action) => action.line).map((action) => action.line);
  for (const size of [16, 23, 64, 1000]) {
    const feed = new PasteFeed(size);
    feed.add(text.slice(0, 1234));
    feed.add(text.slice(1234));
    const discipline = new LineDiscipline();
    const lines = [];
    while (!feed.empty) {
      for (const action of discipline.feed(feed.take())) if (action.line) lines.push(action.line);
    }
    assert.deepEqual(lines, whole, `slices of ${size}`);
  }
  const feed = new PasteFeed(10);
  feed.add("1 2 3\n4 5 6\n");
  feed.clear();
  assert.equal(feed.empty, true);
  assert.equal(feed.take(), "");
});
