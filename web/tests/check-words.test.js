// The words of the check (web/page/check-words.js) against the console's: for
// each file of the table the native build's check of it (fit_check_tool, run
// now, so that the cases follow the C++ as it is) must come out in the same
// words, byte for byte; and the number layout they share, figure().
//
// The native tool is found beside the program that web/tests/run.sh is given
// (POLYFIT_NATIVE, build/polyfit by default): build/tests/fit_check_tool, or
// POLYFIT_CHECK_TOOL.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import {
  checkWords, figure, FALLBACK_LINE, mapBackLine, trialButtonLabel, trialInput, wordsAsText,
} from "../page/check-words.js";

const run = promisify(execFile);
const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const NATIVE_BUILD = path.dirname(process.env.POLYFIT_NATIVE ?? path.join(REPOSITORY, "build/polyfit"));
const CHECK_TOOL = process.env.POLYFIT_CHECK_TOOL ?? path.join(NATIVE_BUILD, "tests/fit_check_tool");

/* The native check of the points file `file`: {x, f, m, program, check}. */
async function nativeCheck(file) {
  assert.ok(existsSync(CHECK_TOOL), `${CHECK_TOOL} is missing: cmake -S . -B build -DPOLYFIT_BUILD_TESTS=ON && ` +
    "cmake --build build -j2 --target fit_check_tool generate_points");
  const { stdout } = await run(CHECK_TOOL, [file], { maxBuffer: 1 << 28 });
  return JSON.parse(stdout);
}

const data = (name) => path.join(REPOSITORY, name);

test("the words of each check are the console's, byte for byte, with the verdict each file must get", async () => {
  // file, verdict, what the advice must say (a pattern, or null for the fallback line; undefined: no advice)
  const cases = [
    ["tests/data/check/exact_cubic.txt", "curve-off", /^With t = \(x - 500\)\/500 in place of x, /],
    ["tests/data/check/offset_mean.txt", "holds", undefined],
    ["tests/data/check/temperatures.txt", "holds", undefined],
    ["tests/data/check/years_2000_2010.txt", "curve-off", /^With t = \(x - 2005\)\/5 in place of x, /],
    ["tests/data/nist-strd/Wampler1.txt", "curve-off", null],
    ["tests/data/nist-strd/Wampler2.txt", "curve-off", null],
    ["tests/data/nist-strd/Pontius.txt", "holds", undefined],
    ["examples/points.txt", "holds", undefined],
    ["tests/data/check/worked_example.txt", "holds", undefined],
    ["tests/data/check/three_points_degree2.txt", "holds", undefined],
    ["tests/data/check/sin3x_degree60.txt", "curve-off", /^At degree \d+ the program's own fit holds/],
    ["tests/data/check/sin3x_degree100.txt", "curve-off", /^At degree \d+ the program's own fit holds/],
    ["tests/data/check/huge_value.txt", "cannot-say", undefined],
  ];
  for (const [file, verdict, advice] of cases) {
    const { check } = await nativeCheck(data(file));
    const words = checkWords(check);
    assert.equal(check.verdict, verdict, file);
    assert.equal(wordsAsText(words, check.verdict), check.text, file);
    if (advice === undefined) {
      assert.deepEqual([words.advice, words.fallback], [[], null], file);
    } else if (advice === null) {
      assert.deepEqual([words.advice, words.fallback], [[], FALLBACK_LINE], file);
    } else {
      assert.equal(words.advice.length, 1, file);
      assert.match(words.advice[0].line, advice, file);
      assert.equal(words.advice[0].trial.verdict, "holds", file);
    }
  }
  // Coefficients off by just over what the rule allows: the ratio reads as more
  // than 1 ("1.01 times", not "1 times"), in both languages.
  const scratch = await mkdtemp(path.join(tmpdir(), "polyfit-check-words-"));
  try {
    const file = path.join(scratch, "cubic.txt");
    const { stdout } = await run(path.join(NATIVE_BUILD, "bench/generate_points"), ["20000", "3"],
      { maxBuffer: 1 << 24 });
    await writeFile(file, stdout);
    const { check: off } = await nativeCheck(file);
    assert.equal(off.verdict, "coefficients-off");
    assert.ok(off.measures.coefficient_ratio > 1 && off.measures.coefficient_ratio < 1.05);
    assert.equal(wordsAsText(checkWords(off), off.verdict), off.text);
    assert.match(checkWords(off).verdict, /, 1\.01 times the difference the rule allows\./);
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
  // The R² below 0 is named, not a failure of the check.
  const { check } = await nativeCheck(data("tests/data/check/sin3x_degree100.txt"));
  assert.match(checkWords(check).verdict, /worse than the mean of the values \(R\^2 = -\d/);
});

test("a million points: the running sums are the cause, nothing tried helps", async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), "polyfit-check-words-"));
  try {
    // A noisy quintic on [-1, 1], its noise from a small congruential generator.
    const lines = ["1000000"];
    let state = 12345;
    for (let k = 0; k < 1000000; k++) {
      state = (state * 1103515245 + 12345) % 2147483648;
      const t = -1 + (2 * k) / 999999;
      const f = 3 - t + 2 * t * t - 0.5 * t ** 5 + 0.02 * (state / 2147483648 - 0.5);
      lines.push(`${Math.fround(t)} ${Math.fround(f)}`);
    }
    lines.push("5", "");
    const file = path.join(scratch, "million.txt");
    await writeFile(file, lines.join("\n"));
    const { check } = await nativeCheck(file);
    const words = checkWords(check);
    assert.equal(check.verdict, "curve-off");
    assert.equal(check.causes.cause, "sums_over_n");
    assert.equal(wordsAsText(words, check.verdict), check.text);
    assert.match(words.cause, /^Cause: the running sums over the 1000000 points\./);
    assert.equal(words.fallback, FALLBACK_LINE);
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
});

test("figure(): significant digits, halves away from zero, fixed from 1e-5 to below 1e7", () => {
  // value, digits, text
  const cases = [
    [0, 3, "0"],
    [-0, 3, "0"],
    [NaN, 3, "NaN"],
    [Infinity, 3, "infinity"],
    [-Infinity, 3, "-infinity"],
    [2.5, 1, "3"], // a half, exact in binary: away from zero
    [-2.5, 1, "-3"],
    [0.125, 2, "0.13"],
    [-0.125, 2, "-0.13"],
    [1.005, 3, "1"], // 1.00499999999999989... in binary: down
    [0.15, 1, "0.1"], // 0.1499999999999999944...
    [0.35, 1, "0.3"], // 0.34999999999999997779...
    [0.45, 1, "0.5"], // 0.4500000000000000111...
    [999.5, 3, "1000"], // carried into a new digit
    [9.9996, 4, "10"],
    [-9.9996e-6, 4, "-0.00001"],
    [1e-5, 3, "0.00001"], // the lower boundary: still fixed
    [9.99e-6, 3, "9.99e-6"], // below it
    [9.996e-6, 3, "0.00001"], // rounded up onto it
    [9999999, 7, "9999999"], // the upper boundary: fixed below 1e7
    [9999999.5, 7, "1e7"], // rounded onto 1e7
    [1e7, 3, "1e7"],
    [16777216, 2, "1.7e7"],
    [-16777216, 2, "-1.7e7"],
    [1.23e-7, 3, "1.23e-7"],
    [3.4e38, 2, "3.4e38"],
    [2005, 7, "2005"],
    [1234567, 3, "1230000"],
    [0.000123456, 3, "0.000123"],
    [21100.4, 3, "21100"],
    [1.9300000000000002e-10, 3, "1.93e-10"],
    [-1.6123, 3, "-1.61"],
    [5e-324, 3, "4.94e-324"],
  ];
  for (const [value, digits, text] of cases) assert.equal(figure(value, digits), text, `${value} to ${digits}`);
});

test("a trial's input: the changed points as floats in digits that read back to them, and its words", () => {
  const fit = { n: 3, m: 2, x: Float32Array.of(2000, 2005, 2010), f: Float32Array.of(1000.1, 1000.3, 1000.2) };
  // trial, input, the button's label, the line that maps the report back
  const cases = [
    [{ kind: "scale_abscissas", center: 2005, half_width: 5, offset: 0, degree: 2 },
      "3\n-1 1000.0999755859375\n0 1000.2999877929688\n1 1000.2000122070312\n2\n",
      "Run with t = (x - 2005)/5", "The report is in t = (x - 2005)/5: p(x) = q((x - 2005)/5)."],
    [{ kind: "shift_values", center: 0, half_width: 1, offset: 1000, degree: 2 },
      "3\n2000 0.0999755859375\n2005 0.29998779296875\n2010 0.20001220703125\n2\n",
      "Run with g = f - 1000", "The report is for g = f - 1000: p(x) = q(x) + 1000."],
    [{ kind: "scale_and_shift", center: 2005, half_width: 5, offset: 1000, degree: 2 },
      "3\n-1 0.0999755859375\n0 0.29998779296875\n1 0.20001220703125\n2\n",
      "Run with t = (x - 2005)/5 and g = f - 1000",
      "The report is in t = (x - 2005)/5 for g = f - 1000: p(x) = q((x - 2005)/5) + 1000."],
    [{ kind: "lower_degree", center: 0, half_width: 1, offset: 0, degree: 1 },
      "3\n2000 1000.0999755859375\n2005 1000.2999877929688\n2010 1000.2000122070312\n1\n",
      "Run at degree 1", "The report is the fit at degree 1 of the same points."],
    [{ kind: "scale_abscissas", center: -3, half_width: 1, offset: 0, degree: 2 }, null,
      "Run with t = x + 3", "The report is in t = x + 3: p(x) = q(x + 3)."],
    [{ kind: "shift_values", center: 0, half_width: 1, offset: -250, degree: 2 }, null,
      "Run with g = f + 250", "The report is for g = f + 250: p(x) = q(x) - 250."],
  ];
  for (const [trial, input, label, back] of cases) {
    if (input !== null) {
      const text = trialInput(fit, trial);
      assert.equal(text, input, trial.kind);
      // Every number reads back to the float the program would have made of the change.
      const numbers = text.trim().split(/\s+/).map(Number);
      for (const value of numbers) assert.equal(Math.fround(value), value, `${trial.kind}: ${value}`);
    }
    assert.equal(trialButtonLabel(trial), label);
    assert.equal(mapBackLine(trial), back);
  }
});
