// The page's own computation of the bands and predictions
// (web/page/fit-statistics.js) against the C++'s predict() on the same check
// (fit_check_tool --statistics, run now), and the files the panel saves.
//
// The native tool is found beside the program that web/tests/run.sh is given
// (POLYFIT_NATIVE, build/polyfit by default): build/tests/fit_check_tool, or
// POLYFIT_CHECK_TOOL.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import {
  bandHalfWidths, coefficientsCsv, coefficientsRecord, parseAbscissas, pointsCsv, predictAt,
} from "../page/fit-statistics.js";

const run = promisify(execFile);
const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const NATIVE_BUILD = path.dirname(process.env.POLYFIT_NATIVE ?? path.join(REPOSITORY, "build/polyfit"));
const CHECK_TOOL = process.env.POLYFIT_CHECK_TOOL ?? path.join(NATIVE_BUILD, "tests/fit_check_tool");

/* The native check with statistics of `file`, and predict() at each of `at`:
   {fit (as the worker hands it over), check, predictions}. */
async function nativeStatistics(file, at) {
  assert.ok(existsSync(CHECK_TOOL), `${CHECK_TOOL} is missing: cmake --build build -j2 --target fit_check_tool`);
  const { stdout } = await run(CHECK_TOOL, ["--statistics", path.join(REPOSITORY, file), ...at.map(String)],
    { maxBuffer: 1 << 26 });
  const { program, check, predictions } = JSON.parse(stdout);
  // The stored floats, as the worker hands them over.
  const text = await readFile(path.join(REPOSITORY, file), "utf8");
  const numbers = text.trim().split(/\s+/).map(Number);
  const n = numbers[0];
  const x = new Float32Array(n);
  const f = new Float32Array(n);
  for (let k = 0; k < n; k++) [x[k], f[k]] = [numbers[1 + 2 * k], numbers[2 + 2 * k]];
  return { fit: { n, m: check.m, x, f, C: new Float32Array(program) }, check, predictions };
}

const close = (a, b, relative) => Math.abs(a - b) <= relative * Math.max(Math.abs(a), Math.abs(b), Number.MIN_VALUE);

test("the bands and predictions agree with the C++'s at points inside and outside the data", async () => {
  // file, abscissas (inside, at the ends, beyond), what the intervals are
  const cases = [
    ["tests/data/nist-strd/Pontius.txt", [0, 150000, 1e6, 2.2e6, 3e6, 5e6], "noisy"],
    ["examples/points.txt", [-3, 0, 1.5, 4, 9], "noisy"],
    ["tests/data/check/temperatures.txt", null, "noisy"],
    ["tests/data/check/years_2000_2010.txt", [1995, 2000, 2004.5, 2010, 2020], "noisy"],
    ["tests/data/nist-strd/Wampler1.txt", [0, 7.5, 21], "exact"],
    ["tests/data/check/three_points_degree2.txt", [0, 1, 5], "none"],
  ];
  for (const [file, given, kind] of cases) {
    const at = given ?? [-10, 0, 10, 25, 40];
    const { fit, check, predictions } = await nativeStatistics(file, at);
    assert.equal(predictions.length, at.length, file);
    for (const expected of predictions) {
      const { x } = expected;
      const bands = bandHalfWidths(check.statistics.chosen, x);
      const got = predictAt(fit, check, x);
      assert.equal(got.extrapolated, expected.extrapolated, `${file} at ${x}`);
      assert.ok(close(got.program, expected.program, 1e-12), `${file} at ${x}: ${got.program} ${expected.program}`);
      assert.ok(close(got.best, expected.best, 1e-12), `${file} at ${x}: ${got.best} ${expected.best}`);
      if (kind === "none") {
        assert.equal(bands, null, file);
        assert.deepEqual([expected.prediction_half_width, expected.confidence_half_width], [null, null], file);
        continue;
      }
      if (kind === "exact") {
        assert.deepEqual(bands, { confidence: 0, prediction: 0 }, `${file} at ${x}`);
      } else {
        assert.ok(bands.confidence > 0 && bands.prediction > bands.confidence, `${file} at ${x}`);
      }
      assert.ok(close(bands.confidence, expected.confidence_half_width, 1e-12),
        `${file} at ${x}: confidence ${bands.confidence} ${expected.confidence_half_width}`);
      assert.ok(close(bands.prediction, expected.prediction_half_width, 1e-12),
        `${file} at ${x}: prediction ${bands.prediction} ${expected.prediction_half_width}`);
      assert.equal(got.prediction, bands.prediction);
    }
  }
});

test("abscissas typed or pasted: numbers in any separation, other words rejected", () => {
  // text, values, rejected words
  const cases = [
    ["2.5", [2.5], []],
    ["1 2\n3\r\n4", [1, 2, 3, 4], []],
    ["x\n1.5\n2e3\n-0.25\n", [1.5, 2000, -0.25], ["x"]],
    ["1, 2; 3", [1, 2, 3], []],
    [".5 +7 1E-3", [0.5, 7, 0.001], []],
    ["  ", [], []],
    ["0x10 1e999 NaN Infinity 12abc", [], ["0x10", "1e999", "NaN", "Infinity", "12abc"]],
  ];
  for (const [text, values, rejected] of cases) {
    const parsed = parseAbscissas(text);
    assert.deepEqual([parsed.values, parsed.rejected], [values, rejected], JSON.stringify(text));
  }
  const many = parseAbscissas(Array.from({ length: 1005 }, (_, k) => k).join("\n"));
  assert.deepEqual([many.values.length, many.more], [1000, 5]);
});

/* A CSV text read back: the header's names and the rows as numbers (null for an empty cell). */
function readCsv(text) {
  const [header, ...rows] = text.trimEnd().split("\n");
  return { names: header.split(","), rows: rows.map((row) => row.split(",").map((c) => (c === "" ? null : Number(c)))) };
}

test("the points' CSV reads back to the stored floats, both fits and bands about the double fit", async () => {
  const { fit, check } = await nativeStatistics("tests/data/nist-strd/Pontius.txt", []);
  const { names, rows } = readCsv(pointsCsv(fit, check));
  assert.deepEqual(names, ["x", "f", "program_p(x)", "residual", "double_p(x)", "confidence_low",
    "confidence_high", "prediction_low", "prediction_high"]);
  assert.equal(rows.length, fit.n);
  rows.forEach(([x, f, program, residual, best, cLow, cHigh, pLow, pHigh], k) => {
    assert.equal(Math.fround(x), fit.x[k]);
    assert.equal(Math.fround(f), fit.f[k]);
    assert.equal(residual, fit.f[k] - program);
    assert.ok(pLow < cLow && cLow < best && best < cHigh && cHigh < pHigh, `row ${k}`);
    const bands = bandHalfWidths(check.statistics.chosen, fit.x[k]);
    assert.ok(close(cHigh - best, bands.confidence, 1e-9) && close(pHigh - best, bands.prediction, 1e-9), `row ${k}`);
  });
  // Without intervals the bands' cells are empty.
  const few = await nativeStatistics("tests/data/check/three_points_degree2.txt", []);
  for (const row of readCsv(pointsCsv(few.fit, few.check)).rows) assert.deepEqual(row.slice(5), [null, null, null, null]);
});

test("the coefficients saved: both fits, standard errors, R² and the verdict, in CSV and JSON", async () => {
  const { fit, check } = await nativeStatistics("tests/data/nist-strd/Pontius.txt", []);
  const record = JSON.parse(JSON.stringify(coefficientsRecord(fit, check)));
  assert.equal(record.verdict, check.verdict);
  assert.deepEqual(record.program.coefficients.map(Math.fround), Array.from(fit.C));
  assert.deepEqual(record.double.coefficients, check.double_fit.coefficients);
  assert.deepEqual(record.double.standard_errors, check.statistics.chosen.coefficients.map((c) => c.standard_error));
  assert.equal(record.double.r_squared, check.double_fit.r_squared);
  const { names, rows } = readCsv(coefficientsCsv(fit, check).replace(/^(C\[\d+\]|R²|residual_sd|verdict),/gm, ","));
  assert.deepEqual(names, ["term", "program", "double", "standard_error", "t_value", "interval_low", "interval_high"]);
  for (let j = 0; j <= fit.m; j++) {
    assert.equal(rows[j][2], record.double.coefficients[j]);
    assert.equal(rows[j][3], record.double.standard_errors[j]);
    assert.ok(rows[j][5] < rows[j][2] && rows[j][2] < rows[j][6]);
  }
  assert.match(coefficientsCsv(fit, check), new RegExp(`\nverdict,${check.verdict},`));
});
