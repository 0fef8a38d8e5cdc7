// The data of the report's explanation (web/page/explain-data.js): the worked
// example by hand, and for the classroom's data sets the explanation that the
// native build makes (fit_check_tool --explain, the code the page's module
// runs) against the native program's report: every A, B and C shown as the
// report prints it, each sum's last running sum the stored float.
//
// The native tools are found beside the program that web/tests/run.sh is given
// (POLYFIT_NATIVE, build/polyfit by default).

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import {
  conditionView, explainable, explanationView, FLOAT_LIMIT, identityCheck, MOST_DEGREE, MOST_POINTS, SHOWN_TERMS,
} from "../page/explain-data.js";

const run = promisify(execFile);
const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const NATIVE = process.env.POLYFIT_NATIVE ?? path.join(REPOSITORY, "build/polyfit");
const CHECK_TOOL = path.join(path.dirname(NATIVE), "tests/fit_check_tool");

// polyfit_explain's answer for 3 points (0,1), (1,3), (2,5) at degree 1.
const WORKED = JSON.parse(`{"too_large":false,"n":3,"m":1,"x":[0,1,2],"f":[1,3,5],
  "powers":[[1,1,1],[0,1,2]],"A":[[3,3],[3,5]],"B":[9,13],"C":[1.00000048,2],
  "A_sums":[[[1,2,3],[0,1,3]],[[0,1,3],[0,1,5]]],"B_sums":[[1,4,9],[0,3,13]],
  "inverse":[[0.833333373,-0.5],[-0.5,0.5]],
  "steps":[{"backward":false,"pivot":0,"rotations":0,"matrix":[[1,1,0.333333343,0],[0,2,-1,1]]},
    {"backward":false,"pivot":1,"rotations":0,"matrix":[[1,1,0.333333343,0],[0,1,-0.5,0.5]]},
    {"backward":true,"pivot":1,"rotations":0,"matrix":[[1,0,0.833333373,-0.5],[0,1,-0.5,0.5]]}],
  "failure":""}`);

test("the worked example: tables, sums, the product, every elimination step and A⁻¹", () => {
  const view = explanationView(WORKED);
  assert.deepEqual(view.tabphi, [{ name: "x^0", values: ["1", "1", "1"] }, { name: "x^1", values: ["0", "1", "2"] }]);
  assert.deepEqual(view.tabf, ["1", "3", "5"]);
  assert.deepEqual(view.inverse, [["0.833333", "-0.5"], ["-0.5", "0.5"]]);
  const a01 = view.A[0][1];
  assert.equal(a01.formula, "A[0][1] = Σ x^1 over the 3 points");
  assert.equal(a01.terms, "= 1·0 + 1·1 + 1·2");
  assert.equal(a01.running, "running sums, each rounded to a float: 0, 1, 3");
  assert.equal(a01.value, "3");
  assert.equal(view.A[1][1].formula, "A[1][1] = Σ x^2 over the 3 points");
  assert.equal(view.B[1].formula, "B[1] = Σ f·x^1 over the 3 points");
  assert.equal(view.B[1].terms, "= 1·0 + 3·1 + 5·2");
  assert.equal(view.B[1].value, "13");
  assert.equal(view.C[0].terms, "= 0.833333·9 + (-0.5)·13");
  assert.equal(view.C[0].value, "1");
  assert.equal(view.C[0].exact, "1.00000048");
  assert.deepEqual(view.steps.map((step) => step.heading), [
    "Step 0 of 3: [A | I], as the elimination starts", "Step 1 of 3: Pivot 0", "Step 2 of 3: Pivot 1",
    "Step 3 of 3: Back from pivot 1",
  ]);
  assert.deepEqual(view.steps[0].rows, [["3", "3", "1", "0"], ["3", "5", "0", "1"]]);
  assert.deepEqual(view.steps[1].rows, [["1", "1", "0.333333", "0"], ["0", "2", "-1", "1"]]);
  assert.deepEqual(view.steps[3].rows, [["1", "0", "0.833333", "-0.5"], ["0", "1", "-0.5", "0.5"]]);
  const identity = identityCheck(WORKED);
  assert.ok(identity.worst > 0 && identity.steps <= 16, identity.words);
  assert.match(identity.words, /as small as single precision makes them/);
});

test("sums of more points than are written out, and a pivot found by rotation", () => {
  const many = structuredClone(WORKED);
  many.n = 5;
  many.x = many.powers[1] = [0, 1, 2, 3, 4];
  many.powers[0] = [1, 1, 1, 1, 1];
  many.f = [1, 3, 5, 7, 9];
  many.A_sums[0][1] = [0, 1, 3, 6, 10];
  many.A = [[5, 10], [10, 30]];
  const view = explanationView(many);
  assert.equal(view.A[0][1].terms, `= 1·0 + 1·1 + 1·2 + … (5 terms)`);
  assert.equal(view.A[0][1].running, "running sums, each rounded to a float: 0, 1, 3, …, 10");
  assert.equal(SHOWN_TERMS, 3);

  const rotated = structuredClone(WORKED);
  rotated.steps[0].rotations = 2;
  assert.match(explanationView(rotated).steps[1].what, /^The pivot A\[0\]\[0\] was zero: the rows from 0 down were rotated up 2 times\./);
  const none = { ...structuredClone(WORKED), inverse: null, C: null, steps: [], failure: "distinct" };
  const failed = explanationView(none);
  assert.equal(failed.inverse, null);
  assert.equal(failed.C, null);
  assert.equal(failed.identity, null);
  assert.equal(failed.steps.length, 1);
});

test("the largest run explained", () => {
  // n, m, explained
  const cases = [[1, 0, true], [MOST_POINTS, MOST_DEGREE, true], [MOST_POINTS + 1, 1, false], [3, MOST_DEGREE + 1, false],
    [0, 0, false], [3, -1, false]];
  for (const [n, m, expected] of cases) assert.equal(explainable(n, m), expected, `${n} points, degree ${m}`);
});

test("cond(A) beside 1/ε, tied to the check's verdict", () => {
  // check, condition text, above the limit, words in the sentence
  const cases = [
    [{ verdict: "holds", causes: { condition: 1234, float_limit: FLOAT_LIMIT } }, "1200", false, /below 1\/ε = 1\.7e7.*the fit holds\.$/],
    [{ verdict: "curve-off", causes: { condition: 3e12, float_limit: FLOAT_LIMIT } }, "3e12", true,
      /above 1\/ε = 1\.7e7.*single precision did not hold\.$/],
    [{ verdict: "curve-off", causes: { condition: null, float_limit: FLOAT_LIMIT } }, "above 1e15", true, /above/],
    [null, "not measured", false, /no condition number/],
  ];
  for (const [check, text, above, words] of cases) {
    const view = conditionView(check);
    assert.equal(view.conditionText, text);
    assert.equal(view.above, above);
    assert.match(view.sentence, words);
    assert.equal(view.limitText, "1.7e7");
    assert.ok(view.conditionPlace >= 0 && view.conditionPlace <= 1);
  }
});

/* The report's A rows, B and C as the program prints them. */
function reportFigures(report) {
  const aPart = report.slice(report.indexOf("The A matrix is"), report.indexOf("The B vector is"));
  const A = aPart.split("\n").slice(1).filter((line) => line.trim() !== "").map((line) => line.trim().split(/ {3}/));
  const B = report.match(/^B= (.*)$/m)[1].trim().split(/ {3}/);
  const C = [...report.matchAll(/^C\[\d+\]=(.*)$/gm)].map((match) => match[1]);
  return { A, B, C };
}

const DATA_SETS = ["examples/points.txt", "examples/cooling.txt", "tests/data/check/years_2000_2010.txt",
  "tests/data/nist-strd/Pontius.txt", "tests/data/nist-strd/Wampler1.txt", "tests/data/nist-strd/Filip.txt"];

test("each A and B entry's sum, and each C, as the report prints it", async () => {
  assert.ok(existsSync(CHECK_TOOL), `${CHECK_TOOL} is missing: build the native tests first`);
  for (const name of DATA_SETS) {
    const file = path.join(REPOSITORY, name);
    const explanation = JSON.parse((await run(CHECK_TOOL, ["--explain", file], { maxBuffer: 1 << 26 })).stdout);
    const native = await new Promise((resolve, reject) => {
      const child = execFile(NATIVE, [], { maxBuffer: 1 << 26 }, (error, stdout) => {
        if (error && typeof error.code !== "number") reject(error);
        else resolve(stdout);
      });
      child.stdin.end(readFileSync(file));
    });
    const printed = reportFigures(native);
    const view = explanationView(explanation);
    assert.deepEqual(view.A.map((row) => row.map((sum) => sum.value)), printed.A, `${name}: A`);
    assert.deepEqual(view.B.map((sum) => sum.value), printed.B, `${name}: B`);
    for (const sum of [...view.A.flat(), ...view.B]) assert.ok(Object.is(sum.last, sum.stored), `${name}: ${sum.name}`);
    assert.deepEqual(view.C === null ? [] : view.C.map((product) => product.value), printed.C, `${name}: C`);
    assert.equal(view.steps.length, explanation.inverse === null ? 1 + explanation.steps.length : 2 * (explanation.m + 1));
  }
});
