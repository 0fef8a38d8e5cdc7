// The text behind the table of points, without a browser: the rows of a made
// input, the table as the reader reads it, pasted cells, a fit's points as text,
// and the cell that a reader's error points to.

import { test } from "node:test";
import assert from "node:assert/strict";
import { cellOfError, countDistinct, pastedCells, pointText, rowsOfFit, rowsOfInput, tableText } from "../page/points-text.js";

test("the rows of a made input are its lines between the count and the degree, as written", () => {
  // the made input, its rows
  const cases = [
    ["1\n0 1\n0\n", [["0", "1"]]],
    ["3\n0.0 0.00\n-1.5e3 +2\n.5 7.\n2\n", [["0.0", "0.00"], ["-1.5e3", "+2"], [".5", "7."]]],
    ["2\n3 0.5\n1 0.9\n12\n", [["3", "0.5"], ["1", "0.9"]]], // the degree is no row, however written
  ];
  for (const [input, rows] of cases) assert.deepEqual(rowsOfInput(input), rows, input);
});

test("the table as the reader reads it: tab-separated rows, the names quoted in a header", () => {
  // rows, names, the text, the line of the first row
  const cases = [
    [[["0", "1"], ["2,5", "3"]], null, "0\t1\n2,5\t3\n", 1],
    [[["0", "1"]], { x: "t (s)", f: "distance, m" }, '"t (s)"\t"distance, m"\n0\t1\n', 2],
    // a quote, a comment's # and a tab in a name; a line end and a tab in a cell
    [[["1\t2", "3\n4"]], { x: 'say "x"', f: "#\tf" }, '"say ""x"""\t"# f"\n1 2\t3 4\n', 2],
    [[["", ""], ["", "5"]], null, "\t\n\t5\n", 1], // an empty row stays a line of its own
  ];
  for (const [rows, names, text, firstRowLine] of cases) {
    assert.deepEqual(tableText(rows, names), { text, firstRowLine }, JSON.stringify(rows));
  }
});

test("a spreadsheet's pasted cells: rows by line ends, cells by tabs", () => {
  // the clipboard's text, the cells
  const cases = [
    ["1\t2\n3\t4\n", [["1", "2"], ["3", "4"]]],
    ["1\t2\r\n3\t4\r\n", [["1", "2"], ["3", "4"]]],
    ["1\t2\r3\t4", [["1", "2"], ["3", "4"]]],
    ["7\n8\n", [["7"], ["8"]]], // one column
    [" 1 \t\t3\n", [["1", "", "3"]]], // blank space dropped; an empty cell kept
    ["1\t2\n\n3\t4\n", [["1", "2"], [""], ["3", "4"]]], // an empty line is an empty row
    ["\n", [[""]]],
  ];
  for (const [text, cells] of cases) assert.deepEqual(pastedCells(text), cells, JSON.stringify(text));
});

test("a fit's stored points as text that reads back as the same floats", () => {
  const values = [0, -0, 0.1, 1 / 3, -2.5, 1e-45, 3.4028234663852886e38, 16777217, Infinity, -Infinity]
    .map(Math.fround);
  const texts = values.map(pointText);
  assert.deepEqual(texts.slice(0, 5), ["0", "-0", "0.1", "0.33333334", "-2.5"]);
  assert.deepEqual(texts.slice(-2), ["1e39", "-1e39"]); // numbers the program reads as infinities
  for (const [k, text] of texts.entries()) {
    assert.match(text, /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/, "the program's grammar of a number");
    assert.ok(Object.is(Math.fround(Number(text)), values[k]), `${text} reads back as ${values[k]}`);
  }
  const fit = { n: 2, x: Float32Array.of(0.1, 2), f: Float32Array.of(-0, 7.25) };
  assert.deepEqual(rowsOfFit(fit), [["0.1", "-0"], ["2", "7.25"]]);
});

test("the cell that a reader's error points to, by its line and column", () => {
  const rows = [["0", "1"], ["", "2"], ["x", ""], ["é1", "zz"]];
  // the line of the first row, the error's line and column, the cell
  const cases = [
    [1, 1, 1, { row: 0, column: 0 }],
    [1, 2, 1, { row: 1, column: 0 }], // an empty x: the error stands at the tab
    [1, 3, 1, { row: 2, column: 0 }],
    [1, 3, 3, { row: 2, column: 1 }], // an empty f: at the end of the line
    [1, 4, 4, { row: 3, column: 1 }], // the column counts characters, not bytes
    [1, 4, 2, { row: 3, column: 0 }],
    [2, 2, 1, { row: 0, column: 0 }], // below a header
    [2, 1, 1, null], // the header itself
    [1, 5, 1, null], // the end of the table
  ];
  for (const [firstRowLine, line, column, cell] of cases) {
    assert.deepEqual(cellOfError(rows, firstRowLine, line, column), cell, `line ${line}, column ${column}`);
  }
});

test("the different abscissas of a fit are counted as the program counts them, +0 and -0 as one", () => {
  // the values, how many different ones
  const cases = [
    [[], 0],
    [[0], 1],
    [[-0, 0, -0], 1],
    [[1, 1, 1], 1],
    [[0.1, 0.1 + 1e-9, 0.2], 2], // 0.1 + 1e-9 is the same float as 0.1
    [[-1, 1, -0, Infinity, -Infinity, 3.4e38], 6],
    [[1.4e-45, -1.4e-45, 0], 3], // the smallest subnormals are no zero
    [[-2, -1, -0, 0, 0, 1e-30, 1, 1, 8], 6], // ascending, counted in one pass
    [[-2, -1, -0, 0, 0, 1e-30, 1, 1, 8, 1], 6], // the same but for its last value
  ];
  for (const [values, count] of cases) assert.equal(countDistinct(new Float32Array(values)), count, String(values));
  // A view into a larger buffer counts its own values only.
  assert.equal(countDistinct(new Float32Array([5, 1, 2, 2, 7]).subarray(1, 4)), 2);
  // Many values, with repeats that collide in the table: as a sort counts them.
  let seed = 7;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
  const values = new Float32Array(200000);
  for (let k = 0; k < values.length; k++) values[k] = (next() % 5000) * 0.25 - (next() % 3 === 0 ? 0 : 600);
  const sorted = Float64Array.from(values).sort();
  let expected = 1;
  for (let k = 1; k < sorted.length; k++) if (sorted[k] !== sorted[k - 1]) expected++;
  assert.equal(countDistinct(values), expected);
  assert.equal(countDistinct(Float32Array.from(sorted)), expected);
});
