#!/usr/bin/env python3
"""The verdict on the program's fit against the exact least-squares fit, worked out
in rational arithmetic, over many generated data sets.

For each set the values are rounded to floats here, so that this script and the
tool see the same stored numbers; `fit_check_tool --batch` gives the report's own
coefficients C (exactly, as hex floats) and the verdict of judge_fit. Here, in
exact arithmetic:

  RSS_exact    the least residual sum of squares of a polynomial of degree m,
  RSS_program  the residual sum of squares of C,
  s^2          RSS_exact / (n - m - 1), 0 when n = m + 1,
  res^2        the mean over the points of the squared float spacing at |f_k|,
  a^2          max(s^2 / 16, 16 res^2), the square of the curve's allowance.

The curve holds when RSS_program - RSS_exact <= n a^2. Then the verdict must not be
curve-off; when it does not hold the verdict must be curve-off (or cannot-say, when
the check has no double fit to judge by): holds and coefficients-off both say that
the curve is as good as the best. The check computes in double, so a set whose
excess lies within MARGIN of n a^2 is not judged; those are counted.

  test_verdict_property.py TOOL [--count N] [--seed S]
"""

import argparse
import json
import math
import random
import struct
import subprocess
import sys
import time
from fractions import Fraction

# Sets whose exact excess lies within this share of n a^2 are too close to the
# boundary for a check in double to be held to either side.
MARGIN = Fraction(1, 100)

CURVE_SHARE_SQUARED = Fraction(1, 16)  # (s / 4)^2
FLOOR_STEPS_SQUARED = 16  # (4 float steps)^2


def to_float32(value):
    """The float nearest to value; infinity beyond the largest."""
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return math.copysign(math.inf, value)


def float_spacing(value):
    """The spacing of floats at |value| (a float), exactly."""
    size = abs(value)
    bits = struct.unpack("<I", struct.pack("<f", size))[0]
    above = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    return Fraction(above) - Fraction(size)


def as_scaled_integers(values):
    """Integers I_k and a shift e with values[k] = I_k / 2^e, exactly."""
    ratios = [v.as_integer_ratio() for v in values]
    shift = max(q.bit_length() - 1 for _, q in ratios)
    return [p << (shift - (q.bit_length() - 1)) for p, q in ratios], shift


def least_rss(X, F, m):
    """The least residual sum of squares of a polynomial of degree m through the
    integer points (X_k, F_k), exactly: with G the normal matrix of the powers of X,
    h the right-hand side and M = [[G, h], [h^T, F.F]], it is det(M) / det(G), both
    from one fraction-free (Bareiss) elimination of M. G is positive definite when
    there are m + 1 distinct abscissas, so no pivot is zero."""
    terms = m + 1
    sums = [0] * (2 * m + 1)
    right = [0] * terms
    squares = 0
    for x, f in zip(X, F):
        power = 1
        for p in range(2 * m + 1):
            sums[p] += power
            if p < terms:
                right[p] += f * power
            power *= x
        squares += f * f
    size = terms + 1
    M = [[sums[i + j] for j in range(terms)] + [right[i]] for i in range(terms)]
    M.append(right + [squares])
    previous = 1
    for k in range(size - 1):
        pivot = M[k][k]
        row_k = M[k]
        for i in range(k + 1, size):
            row_i = M[i]
            lead = row_i[k]
            for j in range(k + 1, size):
                row_i[j] = (row_i[j] * pivot - lead * row_k[j]) // previous
        previous = pivot
    return Fraction(M[size - 1][size - 1], previous)


def program_rss(X, x_shift, F, f_shift, C):
    """The residual sum of squares of the float coefficients C at the points
    (X_k / 2^x_shift, F_k / 2^f_shift), exactly, by Horner's rule in integers over
    a common power of 2."""
    parts = [c.as_integer_ratio() for c in C]
    # C_j x^j = p_j X^j / (q_j 2^(j x_shift)): every term over one denominator.
    exponents = [q.bit_length() - 1 + j * x_shift for j, (_, q) in enumerate(parts)]
    common = max(exponents + [f_shift])
    K = [p << (common - e) for (p, _), e in zip(parts, exponents)]
    lift = common - f_shift
    total = 0
    for x, f in zip(X, F):
        value = 0
        for k in reversed(K):
            value = value * x + k
        residual = (f << lift) - value
        total += residual * residual
    return Fraction(total, 1 << (2 * common))


def exact_figures(x, f, m, C):
    """RSS_exact, RSS_program (None when C is not finite) and n a^2, exactly."""
    n = len(x)
    X, x_shift = as_scaled_integers(x)
    F, f_shift = as_scaled_integers(f)
    best = least_rss(X, F, m) / (1 << (2 * f_shift))
    program = program_rss(X, x_shift, F, f_shift, C) if all(map(math.isfinite, C)) else None
    variance = best / (n - m - 1) if n > m + 1 else Fraction(0)
    resolution = sum(float_spacing(v) ** 2 for v in f) / n
    allowance = max(CURVE_SHARE_SQUARED * variance, FLOOR_STEPS_SQUARED * resolution)
    return best, program, n * allowance


def plain_figures(x, f, m, C):
    """RSS_exact and RSS_program the slow and obvious way, in fractions: the normal
    equations solved by Gauss-Jordan elimination, the residuals summed. For the
    figures above to be held to."""
    x = [Fraction(v) for v in x]
    f = [Fraction(v) for v in f]
    terms = m + 1
    A = [[sum(v ** (i + j) for v in x) for j in range(terms)] for i in range(terms)]
    b = [sum(w * v**i for v, w in zip(x, f)) for i in range(terms)]
    for c in range(terms):
        for r in range(terms):
            if r != c and A[r][c] != 0:
                q = A[r][c] / A[c][c]
                A[r] = [a - q * p for a, p in zip(A[r], A[c])]
                b[r] -= q * b[c]
    best = [b[i] / A[i][i] for i in range(terms)]

    def rss(coefficients):
        return sum((w - sum(c * v**j for j, c in enumerate(coefficients))) ** 2
                   for v, w in zip(x, f))

    return rss(best), rss([Fraction(c) for c in C])


# ---------------------------------------------------------------------------
# The data sets.


def abscissas(rng, n):
    """n abscissas in one of the layouts a user has: on [-1, 1] or [0, 1], integers
    up to 1000, years 2000 .. 2010, a small range far from 0; evenly spaced or not."""
    layout = rng.choice(["unit", "positive", "hundreds", "years", "far", "wide"])
    low, high = {
        "unit": (-1.0, 1.0),
        "positive": (0.0, 1.0),
        "hundreds": (0.0, 1000.0),
        "years": (2000.0, 2010.0),
        "far": (1e4, 1e4 + 50.0),
        "wide": (-50.0, 50.0),
    }[layout]
    if rng.random() < 0.5:
        step = (high - low) / max(n - 1, 1)
        return [low + step * k for k in range(n)]
    return sorted(rng.uniform(low, high) for _ in range(n))


def generate(rng):
    """One data set (x, f, m, family), the values as Python floats before rounding."""
    m = rng.randint(0, 12)
    family = rng.choice(["noisy", "noisy", "exact", "offset", "noise", "interpolate"])
    if family == "interpolate":
        n = m + 1
    elif rng.random() < 0.5:
        n = rng.randint(m + 1, max(m + 2, 40))
    else:
        n = rng.randint(m + 1, 300)
    x = abscissas(rng, n)
    low, high = min(x), max(x)
    center, half = (low + high) / 2, max((high - low) / 2, 1e-30)
    t = [(v - center) / half for v in x]
    degree = rng.randint(0, m + 1)
    shape = [rng.gauss(0, 1) for _ in range(degree + 1)]
    curve = [sum(a * u**j for j, a in enumerate(shape)) for u in t]
    scale = 10.0 ** rng.uniform(-3, 4)
    if family == "exact":
        # A polynomial with small integer coefficients in powers of x itself.
        coefficients = [rng.randint(-5, 5) for _ in range(degree + 1)]
        f = [sum(c * v**j for j, c in enumerate(coefficients)) for v in x]
    elif family == "offset":
        # A large common offset and a small variation on it: 1000 + 0.001 (k mod 7),
        # temperatures 293.15 K +- 0.02, and others.
        offset = rng.choice([1000.0, 293.15, 1e5, -3e4, 10.0 ** rng.uniform(1, 6)])
        spread = abs(offset) * 10.0 ** rng.uniform(-7, -2)
        f = [offset + spread * (c + rng.gauss(0, rng.choice([0.0, 0.1, 1.0]))) for c in curve]
    elif family == "noise":
        f = [rng.gauss(0, scale) for _ in range(n)]
    else:
        sigma = scale * 10.0 ** rng.uniform(-9, 0)
        f = [scale * c + rng.gauss(0, sigma) for c in curve]
    return x, f, m, family


def named_sets():
    """Sets a user has met, at the degrees where they went wrong."""
    cubic_x = [20.0 * k for k in range(51)]
    yield cubic_x, [3 * v**3 + 0.5 * v**2 + 2 * v - 12 for v in cubic_x], 3, "named"
    yield [float(k) for k in range(100)], [1000 + 0.001 * (k % 7) for k in range(100)], 0, "named"
    rng = random.Random(293)
    temps_x = [float(k) for k in range(60)]
    yield temps_x, [293.15 + rng.uniform(-0.02, 0.02) for _ in temps_x], 2, "named"
    years = [2000.0 + k for k in range(11)]
    yield years, [0.5 * (v - 2005) ** 3 - (v - 2005) + 7 for v in years], 3, "named"
    yield [0.0, 1.0, 2.0], [1.0, 3.0, 5.0], 2, "named"


def stored(x, f, m, family):
    x = [to_float32(v) for v in x]
    f = [to_float32(v) for v in f]
    if not all(map(math.isfinite, x + f)) or len(set(x)) < m + 1:
        return None
    return x, f, m, family


def data_sets(seed, count, named):
    sets = [s for s in (stored(*one) for one in named_sets()) if s] if named else []
    rng = random.Random(seed)
    while len(sets) < count:
        one = stored(*generate(rng))
        if one:
            sets.append(one)
    return sets


def near_boundary(tool, seed, count):
    """Sets made to lie near the boundary: a curve without noise is fitted first,
    and where the program's curve is off it by more than the float floor allows,
    the same curve gets a noise whose s/4 is within a factor of 5 of that error
    (the error changes a little with the noise, so the sets fall on both sides).
    Twice as many curves are tried as sets are wanted."""
    rng = random.Random(seed)
    clean = []
    while len(clean) < 2 * count:
        x, f, m, _ = generate(rng)
        one = stored(x, f, m, "boundary")
        if one:
            clean.append(one)
    sets = []
    for (x, f, m, _), answer in zip(clean, judge(tool, clean)):
        if answer["program"] is None:
            continue
        C = [float.fromhex(c) for c in answer["program"]]
        best, program, allowed = exact_figures(x, f, m, C)
        if program is None or program - best <= allowed:
            continue
        error = math.sqrt(float((program - best) / len(x)))
        sigma = 4 * error * 10.0 ** rng.uniform(-0.7, 0.7)
        one = stored(x, [v + rng.gauss(0, sigma) for v in f], m, "boundary")
        if one:
            sets.append(one)
        if len(sets) == count:
            break
    return sets


def judge(tool, sets):
    """The tool's answer on each set: the report's coefficients and the verdict."""
    text = "".join(batch_line(x, f, m) + "\n" for x, f, m, _ in sets)
    run = subprocess.run([tool, "--batch"], input=text, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"the tool failed ({run.returncode}): {run.stderr}")
    answers = [json.loads(line) for line in run.stdout.splitlines()]
    if len(answers) != len(sets):
        sys.exit(f"the tool answered {len(answers)} of {len(sets)} sets")
    return answers


def batch_line(x, f, m):
    words = [str(m), str(len(x))]
    for u, v in zip(x, f):
        words += [u.hex(), v.hex()]
    return " ".join(words)


# ---------------------------------------------------------------------------


# Sets handled at a time: the text of a few thousand sets for the tool is a few
# megabytes.
CHUNK = 5000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("--count", type=int, default=4000)
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--show", type=int, default=10, help="failures printed in full")
    args = parser.parse_args()
    started = time.monotonic()

    total = no_fit = near = 0
    verdicts = {"holds": 0, "coefficients-off": 0, "curve-off": 0, "cannot-say": 0}
    # Where the sets fall against the boundary: the exact excess over n a^2.
    bands = {"<0.5": 0, "0.5-0.99": 0, "1.01-2": 0, "2-100": 0, ">100 or not finite": 0}
    failures = []
    for start in range(0, args.count, CHUNK):
        size = min(CHUNK, args.count - start)
        seed = args.seed * 1000003 + start
        # Three in four sets drawn freely, the rest made to lie near the boundary.
        sets = data_sets(seed, size - size // 4, named=start == 0)
        sets += near_boundary(args.tool, seed + 1, size // 4)
        answers = judge(args.tool, sets)
        total += len(sets)

        if start == 0:
            # The fast exact figures against the plain ones on the small sets.
            small = [(s, a) for s, a in zip(sets, answers) if len(s[0]) <= 30 and a["program"]]
            for (x, f, m, _), answer in small[:100]:
                C = [float.fromhex(c) for c in answer["program"]]
                if not all(map(math.isfinite, C)):
                    continue
                if exact_figures(x, f, m, C)[:2] != plain_figures(x, f, m, C):
                    sys.exit(f"the exact figures disagree with the plain ones on"
                             f" {batch_line(x, f, m)}")

        for (x, f, m, family), answer in zip(sets, answers):
            if answer["program"] is None:
                no_fit += 1  # the report ends without coefficients: nothing to judge
                continue
            C = [float.fromhex(c) for c in answer["program"]]
            verdict = answer["verdict"]
            verdicts[verdict] += 1
            best, program, allowed = exact_figures(x, f, m, C)
            excess = None if program is None else program - best
            if excess is not None and abs(excess - allowed) <= MARGIN * allowed:
                near += 1
                continue
            off = excess is None or excess > allowed
            ratio = math.inf if excess is None or not allowed else float(excess / allowed)
            if not off:
                bands["<0.5" if ratio < 0.5 else "0.5-0.99"] += 1
            else:
                band = "1.01-2" if ratio <= 2 else "2-100" if ratio <= 100 else ">100 or not finite"
                bands[band] += 1
            wrong = verdict == "curve-off" if not off else verdict in ("holds", "coefficients-off")
            if wrong:
                failures.append((x, f, m, family, answer, best, program, allowed, ratio))

    elapsed = time.monotonic() - started
    print(
        f"{total} sets: " + ", ".join(f"{word} {count}" for word, count in verdicts.items())
        + f", no coefficients {no_fit}; not judged within {float(MARGIN):.0%} of the allowance"
        f" {near}; excess/allowance " + ", ".join(f"{band}: {c}" for band, c in bands.items())
        + f"; {len(failures)} wrong; {elapsed:.1f} s"
    )
    for x, f, m, family, answer, best, program, allowed, ratio in failures[: args.show]:
        print(f"\nWRONG ({family}): verdict {answer['verdict']}, exact excess/allowance {ratio:.6g}")
        print(f"  exact: RSS_exact {float(best):.17g}, RSS_program "
              f"{'not finite' if program is None else format(float(program), '.17g')},"
              f" n a^2 {float(allowed):.17g}")
        print(f"  tool: {json.dumps(answer)}")
        print(f"  set: {batch_line(x, f, m)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
