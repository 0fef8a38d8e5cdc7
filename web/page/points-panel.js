// The points beside the paste box: what the table reader made of the last file
// or paste that was a table ("12 points from 2 columns (x = time, f = distance)"),
// the degree at which a table is fitted, the input made of it to save or copy,
// and an editable table of the last run's points, from which the program runs
// again once a value is mended.
//
// It listens for the page's events: "polyfit-run-started" {name},
// "polyfit-table-read" {table, input, name} (what the table reader made of a
// run's file, before the run) and "polyfit-fit-ready" {fit, name} (a run's
// points, where they came from no table). The page runs the table's points
// through onPointsRun().

import { offer } from "./download.js";
import { groupDigits } from "./report.js";
import { cellOfError, countDistinct, pastedCells, rowsOfFit, rowsOfInput, tableText } from "./points-text.js";

// The most rows the table holds: beyond, it keeps what it had and says why.
export const MOST_ROWS = 5000;
// The name of a run from the table, as the terminal shows it.
export const TABLE_RUN_NAME = "the table of points";

const element = (id) => document.getElementById(id);
const found = element("table-found");
const degreeField = /** @type {HTMLInputElement} */ (element("degree"));
const degreeMost = element("degree-most");
const saveInput = /** @type {HTMLButtonElement} */ (element("save-input"));
const copyInput = /** @type {HTMLButtonElement} */ (element("copy-input"));
const inputState = element("input-state");
const rerun = /** @type {HTMLButtonElement} */ (element("rerun-table"));
const pointsState = element("points-state");
const body = /** @type {HTMLTableElement} */ (element("points-table")).tBodies[0];
const xHeading = element("points-x");
const fHeading = element("points-f");

const panel = {
  degree: 1, // the last whole degree the field held
  names: null, // {x, f}: the header's names of the table the rows came from
  input: null, // the program's input made of the last table, as bytes
  runName: null, // the name of the run under way
  fromTable: false, // the run under way came from a table
  tableRun: null, // {rows, firstRowLine}: what a run from the table sent
  runs: 0, // the runs started, so that work left for later knows its run
};

let runPoints = null; // the page's function: (text, name, degree) => void

/* Lets the page run the table: `handler(text, name, degree)` runs `text`, a
   table of two columns, at `degree`, as a table only. */
export function onPointsRun(handler) {
  runPoints = handler;
}

/* Keeps a whole degree typed into the field, or puts the last one back. */
function takeDegree() {
  const value = Number(degreeField.value);
  if (degreeField.value.trim() !== "" && Number.isInteger(value) && value >= 0 && value <= 2147483647) {
    panel.degree = value;
  } else {
    degreeField.value = String(panel.degree);
    inputState.textContent = `The degree is a whole number, 0 or more: ${panel.degree} is kept.`;
  }
}

/* The degree at which a table is fitted: a whole number, 0 or more, as the
   field holds it now (its change may not have been told yet). */
export function chosenDegree() {
  takeDegree();
  return panel.degree;
}

degreeField.addEventListener("change", takeDegree);

/* Says the highest degree that the points allow, or nothing when unknown. */
function showHighest(highest) {
  degreeMost.textContent = highest >= 0 ? `at most ${highest} for these points` : "";
}

/* Words for a table's points and its names, as the reader found them. */
function tableWords(table) {
  const points = `${groupDigits(table.points)} point${table.points === 1 ? "" : "s"}`;
  const names = table.has_header ? ` (x = ${table.x_name}, f = ${table.f_name})` : "";
  return `${points} from 2 columns${names}`;
}

/* One row of the table: its number, its two cells and its Delete button. */
function makeRow(x, f) {
  const row = document.createElement("tr");
  const number = document.createElement("th");
  number.scope = "row";
  const cells = [x, f].map((value, column) => {
    const cell = document.createElement("td");
    const field = document.createElement("input");
    field.type = "text";
    field.inputMode = "decimal";
    field.autocomplete = "off";
    field.spellcheck = false;
    field.value = value;
    field.dataset.column = String(column);
    cell.append(field);
    return cell;
  });
  const remove = document.createElement("td");
  const button = document.createElement("button");
  button.type = "button";
  button.className = "delete-point";
  button.textContent = "×";
  remove.append(button);
  row.append(number, ...cells, remove);
  return row;
}

/* Numbers the rows and names their controls for a screen reader. */
function labelRows() {
  [...body.rows].forEach((row, index) => {
    const k = index + 1;
    row.cells[0].textContent = String(k);
    const [x, f] = row.querySelectorAll("input");
    x.setAttribute("aria-label", `x of point ${k}`);
    f.setAttribute("aria-label", `f of point ${k}`);
    row.querySelector("button").setAttribute("aria-label", `Delete point ${k}`);
  });
  pointsState.textContent = body.rows.length === 0
    ? "No points yet: add them here, paste cells from a spreadsheet, or run a file or a text."
    : `${groupDigits(body.rows.length)} point${body.rows.length === 1 ? "" : "s"}.`;
}

/* The table's rows as text, as they are now. */
const currentRows = () => [...body.rows].map((row) => [...row.querySelectorAll("input")].map((field) => field.value));

/* Says that a run of `count` points is more than the table holds; it keeps
   what it had. */
function tooMany(count) {
  labelRows();
  pointsState.textContent = `The last run had ${groupDigits(count)} points; the table holds ` +
    `at most ${groupDigits(MOST_ROWS)}, so it keeps the points it had. The run used the file as it is.`;
}

/* Puts `rows` into the table, with the header's `names` (or none), unless
   there are more than MOST_ROWS: then the table keeps what it had. The rows
   are made only for a run that fits (`count` says how many there are). */
function fill(count, makeRows, names) {
  if (count > MOST_ROWS) {
    tooMany(count);
    return;
  }
  const rows = makeRows();
  panel.names = names;
  xHeading.textContent = names ? `x (${names.x})` : "x";
  fHeading.textContent = names ? `f (${names.f})` : "f";
  body.replaceChildren(...rows.map(([x, f]) => makeRow(x, f)));
  labelRows();
}

/* Marks no cell as wrong. */
function clearMarks() {
  for (const field of body.querySelectorAll('input[aria-invalid="true"]')) field.removeAttribute("aria-invalid");
}

document.addEventListener("polyfit-run-started", (event) => {
  panel.runs++;
  panel.runName = event.detail.name;
  panel.fromTable = false;
  if (panel.runName !== TABLE_RUN_NAME) panel.tableRun = null;
});

document.addEventListener("polyfit-table-read", (event) => {
  const { table, input, degree } = event.detail;
  const tableRun = panel.tableRun;
  panel.tableRun = null;
  if (table.points === 0) {
    if (!tableRun) return;
    // A run from the table that the reader refused: the cell it points to.
    const cell = cellOfError(tableRun.rows, tableRun.firstRowLine, table.error_line, table.error_column);
    pointsState.textContent = cell
      ? `Point ${cell.row + 1}, ${cell.column === 0 ? "x" : "f"}: ${table.error.replace(/^Error: line \d+, column \d+: /, "")}`
      : table.error;
    if (cell) {
      const field = body.rows[cell.row].querySelectorAll("input")[cell.column];
      field.setAttribute("aria-invalid", "true");
      field.focus();
    }
    return;
  }
  panel.fromTable = true;
  panel.input = input;
  found.textContent = `${tableWords(table)}, fitted at degree ${degree}.`;
  showHighest(table.highest_degree);
  saveInput.disabled = false;
  copyInput.disabled = false;
  rerun.disabled = false;
  inputState.textContent = "";
  clearMarks();
  fill(table.points, () => rowsOfInput(new TextDecoder().decode(input)),
    table.has_header ? { x: table.x_name, f: table.f_name } : null);
});

// A run's points that came from no table: those the program stored.
document.addEventListener("polyfit-fit-ready", (event) => {
  const { fit } = event.detail;
  if (panel.fromTable) return;
  found.textContent = `${groupDigits(fit.n)} point${fit.n === 1 ? "" : "s"} of the last run, ` +
    `fitted at degree ${fit.m}.`;
  showHighest(-1);
  panel.degree = fit.m;
  degreeField.value = String(fit.m);
  panel.input = null;
  saveInput.disabled = true;
  copyInput.disabled = true;
  rerun.disabled = true;
  clearMarks();
  // Counting the distinct abscissas of a million points takes tens of
  // milliseconds: in a task of its own, once the page has shown the run's end.
  const run = panel.runs;
  setTimeout(() => {
    if (panel.runs !== run) return;
    showHighest(countDistinct(fit.x) - 1);
    fill(fit.n, () => rowsOfFit(fit), null);
  }, 0);
});

saveInput.addEventListener("click", () => {
  if (panel.input) offer(new Blob([panel.input]), "input.txt");
});

copyInput.addEventListener("click", async () => {
  if (!panel.input) return;
  try {
    await navigator.clipboard.writeText(new TextDecoder().decode(panel.input));
    inputState.textContent = "The program's input is copied.";
  } catch (error) {
    inputState.textContent = "The clipboard could not be reached: save input.txt instead.";
  }
});

element("add-point").addEventListener("click", () => {
  body.append(makeRow("", ""));
  labelRows();
  body.rows[body.rows.length - 1].querySelector("input").focus();
});

element("run-points").addEventListener("click", () => {
  const rows = currentRows();
  if (!rows.some(([x, f]) => x.trim() !== "" || f.trim() !== "")) {
    pointsState.textContent = "No points to run on: add a point first.";
    element("add-point").focus();
    return;
  }
  clearMarks();
  const { text, firstRowLine } = tableText(rows, panel.names);
  panel.tableRun = { rows, firstRowLine };
  runPoints?.(text, TABLE_RUN_NAME, panel.degree);
});

body.addEventListener("click", (event) => {
  const button = event.target instanceof Element ? event.target.closest("button") : null;
  if (!button) return;
  const row = button.closest("tr");
  const next = row.nextElementSibling ?? row.previousElementSibling;
  row.remove();
  labelRows();
  (next?.querySelector("button") ?? element("add-point")).focus();
});

// Enter in a cell goes to the same cell of the next row, a new row after the last.
body.addEventListener("keydown", (event) => {
  const field = event.target;
  if (event.key !== "Enter" || !(field instanceof HTMLInputElement)) return;
  event.preventDefault();
  const row = field.closest("tr");
  if (!row.nextElementSibling) {
    body.append(makeRow("", ""));
    labelRows();
  }
  row.nextElementSibling.querySelectorAll("input")[Number(field.dataset.column)].focus();
});

body.addEventListener("input", (event) => {
  if (event.target instanceof HTMLInputElement) event.target.removeAttribute("aria-invalid");
});

// Cells pasted from a spreadsheet fill the table from the cell pasted into,
// rows added as they are needed; a third column and beyond are left out.
body.addEventListener("paste", (event) => {
  const field = event.target;
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (!(field instanceof HTMLInputElement) || !/[\t\r\n]/.test(text)) return;
  event.preventDefault();
  const cells = pastedCells(text);
  const first = [...body.rows].indexOf(field.closest("tr"));
  const column = Number(field.dataset.column);
  const room = MOST_ROWS - first;
  cells.slice(0, room).forEach((line, i) => {
    if (!body.rows[first + i]) body.append(makeRow("", ""));
    const fields = body.rows[first + i].querySelectorAll("input");
    line.slice(0, 2 - column).forEach((value, j) => {
      fields[column + j].value = value;
      fields[column + j].removeAttribute("aria-invalid");
    });
  });
  labelRows();
  const left = cells.length - Math.max(0, room);
  if (left > 0) {
    pointsState.textContent += ` ${groupDigits(left)} pasted rows were left out: the table holds at most ` +
      `${groupDigits(MOST_ROWS)}.`;
  }
});

labelRows();
