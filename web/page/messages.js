// @ts-check
// The messages between the page (app.js) and the worker of a run (worker.js),
// declared once. The page uses the constants; the worker, a classic script that
// cannot import a module, names the same types in its JSDoc, and the type check
// (web/jsconfig.json, `tsc --checkJs`) holds both to these declarations.
//
// A worker's first message is "program", the compiled modules of both builds
// (null for one the browser could not compile). A run: the page sends "run"; at a terminal then "input" for typed lines (one,
// or the many lines of a slice of a paste) and "eof" for Ctrl-D on an empty
// line. The worker answers with "output" as the program writes; at a terminal
// also "taken" once the program has taken the whole of an "input" message, and
// "waiting" when it waits for typing with nothing left to take (the page holds
// a long paste back by them, and shows the end of a long stretch of output once
// the program waits). A typed run that fits hands its fit over in "fit" before
// its closing pause, then says "pause"; the page may then ask for the fit's
// check with "check", and ends the pause with "key". The run's end is "done",
// with the exit status and, for a file run that fitted, the fit; a file run's
// check follows "done" by itself. "check" from the worker carries the check;
// "error" says that the module itself failed. The check's degree table, which
// takes longest to make, comes apart in "degrees" (its "statistics.degrees" is
// null until then): when the page asks for it with "degrees", or at once after
// a check made at the pause.
//
// A file run with a degree is first read as a table of two columns, by the
// console program's table reader (src/inputs/table_reader.h): before any output the
// worker answers "table" with what the reader made of the file, and runs the
// program on the input made of it where the file is a table, on the file itself
// where it is not; with tableOnly, a file that is no table ends the run as
// `polyfit --degree M FILE` does, with the reader's error and status 1.
//
// Right after a fit, before "done" in a file run, the worker sends
// "explanation" with the numbers behind the fit's report (src/analysis/fit_explanation.h).
//
// A file run's report comes in "output" only up to its first `sentBytes`
// bytes; of a longer one the worker then tells the size in "progress" now and
// then, and "done" carries its size and its last bytes, up to `tailBytes` of
// those not sent. The same run made again with `saving` sends no output: its
// whole report comes as a Blob in "report", before "done".

/**
 * The numbers of a whole fit, as the program stored them.
 * @typedef {object} Fit
 * @property {number} n the number of points
 * @property {number} m the degree
 * @property {Float32Array} x
 * @property {Float32Array} f
 * @property {Float32Array} C the coefficients, lowest power first
 * @property {{x: string, f: string}} [axisNames] the page's own: the names of a table's header
 */

/**
 * The double-precision check of a fit (src/analysis/check_fit_json.cpp), parsed; the
 * page reads it where it needs it.
 * @typedef {{verdict: string} & Record<string, any>} Check
 */

/**
 * The numbers behind a fit's report (src/analysis/fit_explanation.h), parsed; the
 * explanation's data (explain-data.js) reads it.
 * @typedef {{too_large: boolean} & Record<string, any>} Explanation
 */

/**
 * What the table reader made of a file (web/entry.cpp, polyfit_read_table).
 * points is 0 where the file is no table; error then says why, at error_line
 * and error_column, and looks_like_table whether a header or a row of two
 * columns came before the error. highest_degree is that of the table's points:
 * one less than their distinct abscissas.
 * @typedef {object} TableRead
 * @property {number} points
 * @property {string} separator " ", ",", ";" or a tab
 * @property {boolean} has_header
 * @property {string} x_name
 * @property {string} f_name
 * @property {string} error
 * @property {number} error_line
 * @property {number} error_column
 * @property {boolean} looks_like_table
 * @property {number} highest_degree
 */

/**
 * From the page to the worker.
 * @typedef {{type: "program", terminal: WebAssembly.Module, file: WebAssembly.Module | null}
 *   | {type: "run", mode: "terminal"}
 *   | {type: "run", mode: "file", file: Blob, degree?: number, tableOnly?: boolean, sentBytes: number,
 *      tailBytes: number, saving: boolean}
 *   | {type: "input", text: string} | {type: "eof"} | {type: "key"} | {type: "check"} | {type: "degrees"}} ToWorker
 */

/**
 * From the worker to the page. A "table" message's input is the program's input
 * made of the table (empty where the file is no table).
 * @typedef {{type: "output", bytes: Uint8Array} | {type: "fit", fit: Fit} | {type: "pause"}
 *   | {type: "table", table: TableRead, input: Uint8Array}
 *   | {type: "progress", size: number} | {type: "report", report: Blob}
 *   | {type: "done", status: number, fit: Fit | null, report: {size: number, tail: Uint8Array} | null}
 *   | {type: "check", check: Check} | {type: "degrees", degrees: Record<string, any>}
 *   | {type: "taken"} | {type: "waiting"} | {type: "error", message: string}
 *   | {type: "explanation", explanation: Explanation}} ToPage
 */

/** The messages' types. */
export const MESSAGE = Object.freeze({
  PROGRAM: /** @type {"program"} */ ("program"),
  RUN: /** @type {"run"} */ ("run"),
  INPUT: /** @type {"input"} */ ("input"),
  EOF: /** @type {"eof"} */ ("eof"),
  KEY: /** @type {"key"} */ ("key"),
  CHECK: /** @type {"check"} */ ("check"),
  DEGREES: /** @type {"degrees"} */ ("degrees"),
  OUTPUT: /** @type {"output"} */ ("output"),
  FIT: /** @type {"fit"} */ ("fit"),
  PAUSE: /** @type {"pause"} */ ("pause"),
  PROGRESS: /** @type {"progress"} */ ("progress"),
  REPORT: /** @type {"report"} */ ("report"),
  DONE: /** @type {"done"} */ ("done"),
  TAKEN: /** @type {"taken"} */ ("taken"),
  WAITING: /** @type {"waiting"} */ ("waiting"),
  ERROR: /** @type {"error"} */ ("error"),
  TABLE: /** @type {"table"} */ ("table"),
  EXPLANATION: /** @type {"explanation"} */ ("explanation"),
});
