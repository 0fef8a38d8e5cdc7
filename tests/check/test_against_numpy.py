"""The double-precision fit of fit_check_tool against numpy, and the report's own
coefficients, as the tool computes them, against the program's printed report.

usage: test_against_numpy.py FIT_CHECK_TOOL POLYFIT DATA_DIR EXAMPLES_DIR
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

import numpy as np

TOOL, POLYFIT, DATA_DIR, EXAMPLES_DIR = sys.argv[1:5]
del sys.argv[1:5]


def points_text(x, f, m):
    number = lambda v: v if isinstance(v, str) else repr(v)
    lines = [str(len(x))] + ["%s %s" % (number(a), number(b)) for a, b in zip(x, f)] + [str(m)]
    return "\n".join(lines) + "\n"


def no_constant(name):
    raise ValueError("%s is not JSON" % name)


def run_tool(path, *options):
    result = subprocess.run([TOOL, *options, path], capture_output=True, text=True, check=True)
    return json.loads(result.stdout, parse_constant=no_constant)


def run_tool_on(text, *options):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as file:
        file.write(text)
    try:
        return run_tool(file.name, *options)
    finally:
        os.unlink(file.name)


def read_points(path):
    with open(path) as file:
        words = file.read().split()
    n = int(words[0])
    return words[1 : 1 + 2 * n : 2], words[2 : 2 + 2 * n : 2], int(words[-1])


def exact_least_squares(x, f, m):
    """The least-squares coefficients of the points, exactly, in rational arithmetic
    (the normal equations are exact here), as fractions."""
    x = [Fraction(v) for v in x]
    f = [Fraction(v) for v in f]
    terms = m + 1
    A = [[sum(v ** (i + j) for v in x) for j in range(terms)] for i in range(terms)]
    b = [sum(w * v**i for v, w in zip(x, f)) for i in range(terms)]
    for c in range(terms):
        pivot = next(r for r in range(c, terms) if A[r][c] != 0)
        A[c], A[pivot], b[c], b[pivot] = A[pivot], A[c], b[pivot], b[c]
        for r in range(terms):
            if r != c and A[r][c] != 0:
                q = A[r][c] / A[c][c]
                A[r] = [a - q * p for a, p in zip(A[r], A[c])]
                b[r] -= q * b[c]
    return [b[i] / A[i][i] for i in range(terms)]


def digits_against(values, exact, x):
    """The fewest correct significant digits over the coefficients; a coefficient
    that is exactly zero counts by its term's size against the largest term."""
    largest_x = max(abs(v) for v in x)
    largest_term = max(abs(c) * largest_x**j for j, c in enumerate(exact))
    errors = []
    for j, (value, reference) in enumerate(zip(values, exact)):
        if reference == 0:
            errors.append(abs(value) * largest_x**j / largest_term)
        else:
            errors.append(abs(value - reference) / abs(reference))
    return min(15.0, -math.log10(max(errors))) if max(errors) > 0 else 15.0


class AgainstNumpy(unittest.TestCase):
    # The cases as the program reads them: the stored floats are what every fit
    # sees, and the exact least-squares solution of those is the reference.
    # name, abscissas, values, degree
    CASES = [
        ("worked example", [0, 1, 2], [1, 3, 5], 1),
        ("examples/points.txt",) + read_points(os.path.join(EXAMPLES_DIR, "points.txt")),
        (
            "2000 ... 2010, degree 3",
            list(range(2000, 2011)),
            [10.2, 12.9, 16.1, 19.8, 22.7, 25.3, 27.1, 28.4, 28.9, 28.6, 27.5],
            3,
        ),
        ("degree 0", [1, 2, 3, 4, 5, 6], [2.5, 3.1, 2.2, 2.9, 3.3, 2.4], 0),
        ("m = n - 1", [-1, 0, 0.5, 1.5, 2, 3.25], [4, -1, 2, 0.5, 3, -2], 5),
        ("near 1e-6", [1e-6 + k * 1e-8 for k in range(12)], [math.sin(k) for k in range(12)], 3),
        ("near 1e6", [1e6 + 0.25 * k for k in range(15)], [math.cos(k) for k in range(15)], 2),
        ("1e6 to 9e6", [1e6 * (1 + k) for k in range(9)], [k * k - 3 * k for k in range(9)], 4),
    ]

    def test_at_least_as_accurate_as_numpy_and_the_same_curve(self):
        for name, x_text, f_text, m in self.CASES:
            with self.subTest(name):
                out = run_tool_on(points_text(x_text, f_text, m))
                fit = out["check"]["double_fit"]
                self.assertEqual(fit["failure"], "none")
                x = np.array(out["x"])  # the stored floats, exactly, as doubles
                f = np.array(out["f"])
                exact_fractions = exact_least_squares(out["x"], out["f"], m)
                exact = [float(c) for c in exact_fractions]
                ours = digits_against(fit["coefficients"], exact, x)
                polyfit = np.polyfit(x, f, m)[::-1]
                polynomial_fit = np.polynomial.Polynomial.fit(x, f, m).convert().coef
                # Digits at the level of the rounding differ by half a digit or so
                # from one method to another: a digit's margin.
                self.assertGreaterEqual(ours, 11.0)
                self.assertGreaterEqual(ours, digits_against(polyfit, exact, x) - 1)
                self.assertGreaterEqual(ours, digits_against(polynomial_fit, exact, x) - 1)
                # The curve, evaluated in t, at the abscissas.
                t = (x - fit["center"]) / fit["half_width"]
                ours_at = np.polynomial.polynomial.polyval(t, fit["scaled_coefficients"])
                for at, v in zip(ours_at, out["x"]):
                    exactly = float(sum(c * Fraction(v) ** j for j, c in enumerate(exact_fractions)))
                    self.assertLessEqual(abs(at - exactly), 1e-14 * (max(f) - min(f)))


def certified(name):
    with open(os.path.join(DATA_DIR, "nist-strd", "certified.json")) as file:
        return [float(c) for c in json.load(file)[name]["coefficients_lowest_power_first"]]


def correct_digits(values, reference):
    errors = [abs(v - r) / abs(r) for v, r in zip(values, reference)]
    return min(15.0, -math.log10(max(errors))) if max(errors) > 0 else 15.0


class AgainstPolynomialFit(unittest.TestCase):
    def test_certified_digits_at_least_numpys_less_one(self):
        for name in ["Pontius", "Wampler1", "Wampler2", "Wampler3", "Wampler4", "Wampler5", "Filip"]:
            with self.subTest(name):
                path = os.path.join(DATA_DIR, "nist-strd", name + ".txt")
                x_text, f_text, m = read_points(path)
                x = np.array([float(v) for v in x_text])
                f = np.array([float(v) for v in f_text])
                numpy_fit = np.polynomial.Polynomial.fit(x, f, m).convert().coef
                ours = run_tool(path, "--double")["double_fit"]["coefficients"]
                reference = certified(name)
                self.assertGreaterEqual(
                    correct_digits(ours, reference), correct_digits(numpy_fit, reference) - 1
                )


def report_coefficients(path):
    with open(path, "rb") as file:
        report = subprocess.run([POLYFIT], stdin=file, capture_output=True, check=True).stdout
    return re.findall(rb"^C\[\d+\]=(\S+)$", report, re.MULTILINE)


class ReportCoefficients(unittest.TestCase):
    # The tool's copy of the report's arithmetic must give the printed numbers.
    def test_tool_gives_the_printed_coefficients(self):
        paths = [os.path.join(EXAMPLES_DIR, "points.txt")] + [
            os.path.join(DATA_DIR, *parts)
            for parts in [
                ("check", "years_2000_2010.txt"),
                ("nist-strd", "Pontius.txt"),
                ("nist-strd", "Wampler1.txt"),
                ("nist-strd", "Filip.txt"),
            ]
        ]
        for path in paths:
            with self.subTest(os.path.basename(path)):
                printed = report_coefficients(path)
                ours = run_tool(path)["program"]
                self.assertEqual(printed, [(b"%g" % c) for c in ours])


if __name__ == "__main__":
    unittest.main(verbosity=2)
