// The text behind the page's table of points (points-panel.js), without the
// page: the rows of the program's input made of a table, the table's rows and
// names as a table of two columns for the table reader, a spreadsheet's pasted
// cells, the points of a fit as text, the cell that a reader's error points to,
// and how many different abscissas a fit has.

import { floatText } from "./plot-data.js";

/* The rows [x, f] of the program's input made by the table reader: the count,
   one line "x f" for each row, then the degree. */
export function rowsOfInput(input) {
  const lines = input.split("\n");
  const count = Number(lines[0]);
  const rows = [];
  for (let k = 1; k <= count; k++) {
    const space = lines[k].indexOf(" ");
    rows.push([lines[k].slice(0, space), lines[k].slice(space + 1)]);
  }
  return rows;
}

/* A header's name as a field of a tab-separated line: in double quotes, a
   quote inside doubled, so that no tab, comma or # in it splits or ends it. */
const quotedName = (name) => `"${name.replace(/"/g, '""')}"`;

/* The table as the reader reads it: a header of the two names, where there are
   names, then one line for each row, its two cells separated by a tab (with a
   tab a decimal comma may stand for the point). A cell's line ends and tabs
   become spaces, so that each row stays one line of two fields. Returns the
   text and the line of the first row. */
export function tableText(rows, names) {
  const flat = (cell) => cell.replace(/[\t\r\n]/g, " ");
  const lines = rows.map(([x, f]) => `${flat(x)}\t${flat(f)}`);
  if (!names) return { text: lines.join("\n") + "\n", firstRowLine: 1 };
  const header = `${quotedName(flat(names.x))}\t${quotedName(flat(names.f))}`;
  return { text: [header, ...lines].join("\n") + "\n", firstRowLine: 2 };
}

/* A spreadsheet's cells as pasted: rows of tab-separated cells, one row a
   line; the line end after the last row ends it. */
export function pastedCells(text) {
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines.map((line) => line.split("\t").map((cell) => cell.trim()));
}

/* A stored float as text that the program reads back as the same float: the
   sign of a zero kept, an infinity as a number beyond the floats' range. */
export function pointText(value) {
  if (Object.is(value, -0)) return "-0";
  if (value === Infinity) return "1e39";
  if (value === -Infinity) return "-1e39";
  return floatText(value);
}

/* The rows [x, f] of a fit's stored points. */
export function rowsOfFit(fit) {
  const rows = [];
  for (let k = 0; k < fit.n; k++) rows.push([pointText(fit.x[k]), pointText(fit.f[k])]);
  return rows;
}

/* The cell that the reader's error at `line`, `column` of tableText(rows, …)
   points to: {row, column: 0 for x, 1 for f}, or null where the line is not
   a row (the header, or the end of the table). */
export function cellOfError(rows, firstRowLine, line, column) {
  const row = line - firstRowLine;
  if (row < 0 || row >= rows.length) return null;
  const xLength = [...rows[row][0].replace(/[\t\r\n]/g, " ")].length;
  return { row, column: column <= xLength + 1 ? 0 : 1 };
}

/* How many different values the Float32Array `values` holds, +0 and -0 as one,
   as the program counts abscissas: their bit patterns in an open-addressing
   table at most half full, so that a million points take a few milliseconds
   on the page's thread (sorting a copy took 40 to 200 ms). Each NaN pattern
   counts once; the program reads no NaN. Abscissas in ascending order, as
   measurements usually come, are counted in one pass without the table. */
export function countDistinct(values) {
  let ascending = 1;
  while (ascending < values.length && values[ascending - 1] <= values[ascending]) ascending++;
  if (ascending >= values.length) {
    let count = values.length > 0 ? 1 : 0;
    for (let k = 1; k < values.length; k++) if (values[k] !== values[k - 1]) count++;
    return count;
  }
  const bits = new Int32Array(values.buffer, values.byteOffset, values.length);
  let shift = 31; // the table has 2^(32 - shift) slots, at least twice the values
  while (1 << (32 - shift) < 2 * bits.length) shift--;
  const mask = (1 << (32 - shift)) - 1;
  const slots = new Int32Array(mask + 1); // 0: empty; a zero is counted apart
  let zero = 0;
  let count = 0;
  for (let k = 0; k < bits.length; k++) {
    const pattern = bits[k];
    if ((pattern & 0x7fffffff) === 0) {
      zero = 1;
      continue;
    }
    let slot = Math.imul(pattern, 0x9e3779b1) >>> shift;
    while (slots[slot] !== 0 && slots[slot] !== pattern) slot = (slot + 1) & mask;
    if (slots[slot] === 0) {
      slots[slot] = pattern;
      count++;
    }
  }
  return count + zero;
}
