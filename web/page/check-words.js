// The check of a fit in plain words: the verdict, its measured cause and the
// changes that were tried and held. The same words as the console's
// (src/analysis/check_words.cpp), so that the lines, joined with line ends and followed
// by "verdict: WORD", are the check's own "text" byte for byte. Also the
// program's input for a change that held, and how its report maps back. No DOM
// here, so that it runs without a browser.
//
// `check` is the parsed JSON of the check (src/analysis/check_fit_json.cpp). JSON has no
// infinities or NaNs: a number that is not finite comes as null, and each use
// below says what it takes a null for.

export const VERDICTS = ["holds", "coefficients-off", "curve-off", "cannot-say"];

/* The change kinds the page can run in the terminal with a changed input. */
export const RUNNABLE_TRIALS = ["scale_abscissas", "shift_values", "scale_and_shift", "lower_degree"];

/* The verdict in the few words that the status line under the terminal adds
   to the run's status, and the words that link to the fit panel (null for a
   fit that holds); `verdict` null: the run came without a check. */
export function statusVerdictWords(verdict) {
  switch (verdict) {
    case "holds":
      return { words: "the fit holds", link: null };
    case "coefficients-off":
      return { words: "the curve holds, but its coefficients are off", link: "see the fit" };
    case "curve-off":
      return { words: "but single precision did not hold", link: "see the fit" };
    case "cannot-say":
      return { words: "the check cannot say whether single precision held", link: "see the fit" };
    default:
      return { words: "the fit could not be checked", link: "see the fit" };
  }
}

export const FALLBACK_LINE =
  "No change tried here makes the program's fit hold: use the double-precision coefficients.";

/* `value` to `digits` significant digits, halves rounded away from zero, in
   fixed notation from 1e-5 up to 1e7 and as 1.7e7 outside it, trailing zeros
   dropped. The rounding is decided on the exact decimal expansion of the
   double (to 61 digits), as the console does. */
export function figure(value, digits = 3) {
  if (Number.isNaN(value)) return "NaN";
  if (!Number.isFinite(value)) return value > 0 ? "infinity" : "-infinity";
  if (value === 0) return "0";
  const exact = Math.abs(value).toExponential(60);
  const [head, tail] = exact.split("e");
  const mantissa = head.replace(".", "");
  let exponent = Number(tail);
  const kept = mantissa.slice(0, digits).split("");
  if (mantissa[digits] >= "5") {
    let i = digits - 1;
    while (i >= 0 && kept[i] === "9") kept[i--] = "0";
    if (i < 0) {
      kept.unshift("1");
      kept.pop();
      exponent++;
    } else {
      kept[i] = String(Number(kept[i]) + 1);
    }
  }
  const digitsText = kept.join("");
  const sign = value < 0 ? "-" : "";
  const strip = (text) => (text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text);
  if (exponent < -5 || exponent >= 7) {
    let text = digitsText.slice(0, 1);
    if (digitsText.length > 1) text += "." + digitsText.slice(1);
    return `${sign}${strip(text)}e${exponent}`;
  }
  let text;
  if (exponent < 0) text = "0." + "0".repeat(-exponent - 1) + digitsText;
  else if (exponent + 1 >= digitsText.length) text = digitsText + "0".repeat(exponent + 1 - digitsText.length);
  else text = digitsText.slice(0, exponent + 1) + "." + digitsText.slice(exponent + 1);
  return sign + strip(text);
}

/* A number of the JSON as figure() takes it: null, a number that was not
   finite, as `whenNull` (the sign the field can have there). */
const fromJson = (value, whenNull = Infinity) => (value === null || value === undefined ? whenNull : value);

/* "x - 2005" or "x + 3". */
export function shifted(name, by) {
  if (by === 0) return name;
  return `${name}${by > 0 ? " - " : " + "}${figure(Math.abs(by), 7)}`;
}

/* "t = (x - 2005)/5", the change of variable of a trial. */
export function scaledVariable(trial) {
  const shift = shifted("x", trial.center);
  if (trial.half_width === 1) return `t = ${shift}`;
  const top = trial.center === 0 ? shift : `(${shift})`;
  return `t = ${top}/${figure(trial.half_width, 7)}`;
}

/* A condition number, or where it lies beyond what double precision measures
   (null: not finite). */
const conditionWords = (condition) => (condition !== null && Number.isFinite(condition) ? figure(condition, 2) : "above 1e15");

function failureWords(failure, m) {
  switch (failure) {
    case "bad_size":
      return `degree ${m} needs more points`;
    case "non_finite_input":
      return "some abscissa or value is infinite or not a number in single precision" +
        " (beyond about 3.4e38 a float is infinite)";
    case "too_few_abscissas":
      return `there are too few distinct abscissas for degree ${m}`;
    case "numerically_singular":
      return `degree ${m} is too high for a polynomial in powers of x: even in double precision these` +
        " points cannot fix its coefficients";
    case "out_of_memory":
      return "there was not enough memory for the double-precision fit";
    default:
      return "";
  }
}

/* A ratio above 1 in two significant digits, or in as many more (up to six) as
   it takes not to read as 1: "1.01 times" where two digits would say "1 times". */
function ratioFigure(ratio) {
  let text = figure(ratio, 2);
  for (let digits = 3; text === "1" && digits <= 6; digits++) text = figure(ratio, digits);
  return text;
}

function verdictLine(check) {
  const measures = check.measures;
  switch (check.verdict) {
    case "holds":
      return "The program's fit holds: its curve and every coefficient agree with the exact" +
        " least-squares fit within the data's noise.";
    case "coefficients-off": {
      const worst = measures.coefficients[measures.worst_coefficient];
      return "The program's curve is as good as the best, but its coefficients are off: C[" +
        `${measures.worst_coefficient}] is ${figure(worst.program, 6)} where the least-squares value is ` +
        `${figure(worst.best, 6)}, ${ratioFigure(fromJson(measures.coefficient_ratio))}` +
        " times the difference the rule allows. Copy the double-precision coefficients instead.";
    }
    case "curve-off": {
      // A null RMS of the program's residuals is taken for NaN: a curve that is
      // not finite somewhere, which is how non-finite coefficients show.
      const noCurve = check.program.rms === null;
      if (check.double_fit.failure !== "none" || noCurve) {
        if (noCurve) {
          return "The program's fit has gone wrong: its coefficients are not all finite, so it has no curve.";
        }
        return "The program's fit has gone wrong: its curve fits worse than the mean of the values (R^2 = " +
          `${figure(fromJson(check.program.r_squared, -Infinity), 3)}).`;
      }
      return `The program's fit has gone wrong: its curve stands ${figure(fromJson(measures.curve_excess), 3)}` +
        " (RMS over the points) from the least-squares curve, " +
        `${figure(fromJson(measures.curve_ratio), 2)} times what the rule allows; its residuals' RMS is ` +
        `${figure(fromJson(check.program.rms), 3)} against ${figure(fromJson(check.double_fit.rms), 3)} at best.`;
    }
    case "cannot-say":
      return `Cannot say whether the program's fit holds: ${failureWords(check.double_fit.failure, check.m)}.`;
    default:
      return "";
  }
}

function causeLine(check) {
  const causes = check.causes;
  const limit = "; a float holds about 1.7e7";
  switch (causes?.cause) {
    case "abscissa_scale":
      return `Cause: x runs from ${figure(check.x_low, 6)} to ${figure(check.x_high, 6)}, far from zero or wide` +
        " against its range, so the normal matrix A has condition number " +
        `${conditionWords(causes.condition)}${limit}. For x scaled to [-1, 1] it would be ` +
        `${conditionWords(causes.scaled_condition)}.`;
    case "value_offset":
      return `Cause: the values share an offset (mean ${figure(fromJson(causes.value_offset), 6)}) large against` +
        ` their spread (${figure(fromJson(causes.value_spread), 3)}): single precision spends its digits on the offset.`;
    case "degree":
      return `Cause: degree ${check.m} is high for a polynomial in powers of x: even for x scaled to [-1, 1] the` +
        ` normal matrix has condition number ${conditionWords(causes.scaled_condition)}${limit}.`;
    case "sums_over_n":
      return `Cause: the running sums over the ${check.n} points. In single precision they are off by up to ` +
        `${figure(fromJson(causes.sum_error), 2)} of their size (one rounding is 6e-8); the exact sums, rounded` +
        " once to float, would give a fit that holds.";
    case "inversion":
      return `Cause: the inversion of A in single precision: A has condition number ${conditionWords(causes.condition)}` +
        `${limit}. The program's own A and B, solved exactly, would give a fit that holds.`;
    default:
      return null;
  }
}

/* The words of a trial that held. */
export function trialLine(trial) {
  const checked = "the program's own fit holds (checked on these points)";
  switch (trial.kind) {
    case "scale_abscissas":
      return `With ${scaledVariable(trial)} in place of x, ${checked}.`;
    case "shift_values":
      return `With ${shifted("f", trial.offset)} in place of f, ${checked}.`;
    case "scale_and_shift":
      return `With ${scaledVariable(trial)} in place of x and ${shifted("f", trial.offset)} in place of f, ${checked}.`;
    case "lower_degree":
      return `At degree ${trial.degree} ${checked}; a lower degree is another model, so judge whether it fits well enough.`;
    default:
      return "";
  }
}

/* The words of a check: {verdict, cause (a line or null), advice: [{line,
   trial}] for each change that held, fallback (a line or null: nothing that
   was tried held on a fit that is off)}. */
export function checkWords(check) {
  const advice = (check.trials ?? [])
    .filter((trial) => trial.verdict === "holds")
    .map((trial) => ({ line: trialLine(trial), trial }));
  const off = check.verdict === "curve-off" || check.verdict === "coefficients-off";
  return {
    verdict: verdictLine(check),
    cause: causeLine(check),
    advice,
    fallback: off && advice.length === 0 ? FALLBACK_LINE : null,
  };
}

/* The words as the console writes them: each line, then "verdict: WORD". */
export function wordsAsText(words, verdict) {
  const lines = [words.verdict];
  if (words.cause !== null) lines.push(words.cause);
  for (const { line } of words.advice) lines.push(line);
  if (words.fallback !== null) lines.push(words.fallback);
  return `${lines.join("\n")}\nverdict: ${verdict}\n`;
}

/* The program's input for a trial on the fit's points (`fit` the worker's {n,
   m, x, f}): n, each changed pair, the degree. A changed number is rounded to
   a float as the program stores it, and written in the shortest digits that
   read back to that float. */
export function trialInput(fit, trial) {
  const scales = trial.kind === "scale_abscissas" || trial.kind === "scale_and_shift";
  const shifts = trial.kind === "shift_values" || trial.kind === "scale_and_shift";
  const degree = trial.kind === "lower_degree" ? trial.degree : fit.m;
  const lines = [String(fit.n)];
  for (let k = 0; k < fit.n; k++) {
    const t = scales ? Math.fround((fit.x[k] - trial.center) / trial.half_width) : fit.x[k];
    const g = shifts ? Math.fround(fit.f[k] - trial.offset) : fit.f[k];
    lines.push(`${String(t)} ${String(g)}`);
  }
  lines.push(String(degree));
  return lines.join("\n") + "\n";
}

/* The label of the button that runs a trial. */
export function trialButtonLabel(trial) {
  switch (trial.kind) {
    case "scale_abscissas":
      return `Run with ${scaledVariable(trial)}`;
    case "shift_values":
      return `Run with ${shifted("g = f", trial.offset)}`;
    case "scale_and_shift":
      return `Run with ${scaledVariable(trial)} and ${shifted("g = f", trial.offset)}`;
    case "lower_degree":
      return `Run at degree ${trial.degree}`;
    default:
      return "";
  }
}

/* How the report of a trial's run maps back to the points as given: p is the
   polynomial in x for f, q the one the report prints. */
export function mapBackLine(trial) {
  const t = trial.center === 0 ? shifted("x", trial.center) : `(${shifted("x", trial.center)})`;
  const argument = trial.half_width === 1 ? shifted("x", trial.center) : `${t}/${figure(trial.half_width, 7)}`;
  const plus = trial.offset === 0 ? "" : `${trial.offset > 0 ? " + " : " - "}${figure(Math.abs(trial.offset), 7)}`;
  switch (trial.kind) {
    case "scale_abscissas":
      return `The report is in ${scaledVariable(trial)}: p(x) = q(${argument}).`;
    case "shift_values":
      return `The report is for ${shifted("g = f", trial.offset)}: p(x) = q(x)${plus}.`;
    case "scale_and_shift":
      return `The report is in ${scaledVariable(trial)} for ${shifted("g = f", trial.offset)}: ` +
        `p(x) = q(${argument})${plus}.`;
    case "lower_degree":
      return `The report is the fit at degree ${trial.degree} of the same points.`;
    default:
      return "";
  }
}
