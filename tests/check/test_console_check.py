"""polyfit --check at the console: the report byte for byte as without the option,
then a blank line and the check, whose last line is the verdict; the exit status
is the run's. And the other options: --help, --version, a refused argument.

usage: test_console_check.py POLYFIT SOURCE_DIR
"""

import subprocess
import sys
import unittest

POLYFIT, SOURCE_DIR = sys.argv[1:3]
del sys.argv[1:3]

# file, the verdict its last line must give
CASES = [
    ("tests/data/check/worked_example.txt", "holds"),
    ("examples/points.txt", "holds"),
    ("tests/data/nist-strd/Pontius.txt", "holds"),
    ("tests/data/check/three_points_degree2.txt", "holds"),
    ("tests/data/check/offset_mean.txt", "holds"),
    ("tests/data/check/temperatures.txt", "holds"),
    ("tests/data/check/exact_cubic.txt", "curve-off"),
    ("tests/data/check/years_2000_2010.txt", "curve-off"),
    ("tests/data/nist-strd/Wampler1.txt", "curve-off"),
    ("tests/data/nist-strd/Wampler2.txt", "curve-off"),
    ("tests/data/check/sin3x_degree60.txt", "curve-off"),
    ("tests/data/check/sin3x_degree100.txt", "curve-off"),
    ("tests/data/check/huge_value.txt", "cannot-say"),
]


def run(arguments, data=b""):
    return subprocess.run([POLYFIT, *arguments], input=data, capture_output=True, timeout=120)


class ConsoleCheck(unittest.TestCase):
    def test_verdicts_after_the_unchanged_report(self):
        for name, verdict in CASES:
            with self.subTest(name):
                with open("%s/%s" % (SOURCE_DIR, name), "rb") as file:
                    data = file.read()
                plain = run([], data)
                checked = run(["--check"], data)
                self.assertEqual(checked.returncode, plain.returncode)
                self.assertEqual(checked.stderr, b"")
                self.assertTrue(checked.stdout.startswith(plain.stdout))
                added = checked.stdout[len(plain.stdout):].decode("ascii")
                self.assertTrue(added.startswith("\n") and not added.startswith("\n\n"), added)
                self.assertTrue(added.endswith("\nverdict: %s\n" % verdict), added)
                self.assertLessEqual(max(len(line) for line in added.split("\n")), 79, added)

    def test_advice_is_the_change_that_held(self):
        with open("%s/tests/data/check/years_2000_2010.txt" % SOURCE_DIR, "rb") as file:
            out = run(["--check"], file.read()).stdout.decode("ascii")
        self.assertIn("With t = (x - 2005)/5 in place of x, the program's own fit holds",
                      " ".join(out.split()))

    def test_standard_errors_and_degrees_before_the_verdict(self):
        # file, pieces that must stand in the check, in this order
        for name, pieces in [
            ("tests/data/nist-strd/Pontius.txt",
             ["C[j] coefficient   std. error   t value   95% low       95% high",
              "0    0.000673566   0.000107939", "degree R^2", "2      0.9999999",
              "holds (suggested)", "Suggested: degree 2,", "verdict: holds"]),
            ("tests/data/nist-strd/Wampler1.txt",
             ["The points lie on the curve", "5    1             0            exact",
              "verdict: curve-off"]),
            ("tests/data/check/three_points_degree2.txt",
             ["No intervals: 3 points for 3 coefficients", "verdict: holds"]),
        ]:
            with self.subTest(name):
                with open("%s/%s" % (SOURCE_DIR, name), "rb") as file:
                    out = run(["--check"], file.read()).stdout.decode("ascii")
                out = out.replace("\n", " ")  # the words are broken into lines
                at = 0
                for piece in pieces:
                    found = out.find(piece, at)
                    self.assertGreaterEqual(found, 0, "%r after %d in\n%s" % (piece, at, out))
                    at = found + len(piece)

    def test_a_run_without_coefficients_adds_nothing(self):
        for data, status in [(b"3 0 1 1 3 2 x\n", 1), (b"2 1 1 1 2 1\n", 2)]:
            with self.subTest(data):
                plain = run([], data)
                checked = run(["--check"], data)
                self.assertEqual(checked.returncode, status)
                self.assertEqual(checked.stdout, plain.stdout)

    def test_help_version_and_refusals(self):
        # arguments, status, a piece of standard output, its number of lines
        for arguments, status, piece, lines in [
            (["--help"], 0, b"Usage: polyfit [--check]", None),
            (["--version"], 0, b"polyfit ", 1),
            (["--bogus"], 1, b"unknown option '--bogus'", 1),
            (["points.txt"], 1, b"a file is read only as a table, with --degree M", 1),
            (["--degree", "x"], 1, b"--degree takes a whole number", 1),
        ]:
            with self.subTest(arguments):
                result = run(arguments, b"3 0 1 1 3 2 5 1\n")
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr, b"")
                self.assertIn(piece, result.stdout)
                if lines is not None:
                    self.assertEqual(result.stdout.count(b"\n"), lines)


class TableOption(unittest.TestCase):
    """polyfit --degree M [FILE]: a table of two columns made the program's input."""

    def points_report(self):
        with open("%s/examples/points.txt" % SOURCE_DIR, "rb") as file:
            return run([], file.read()).stdout

    def test_tables_give_the_report_of_the_programs_input(self):
        expected = self.points_report()
        csv = "%s/examples/points.csv" % SOURCE_DIR
        with open(csv, "rb") as file:
            table = file.read()
        semicolons = table.replace(b",", b";").replace(b".", b",")
        # arguments, standard input
        for arguments, data in [
            (["--degree", "2", csv], b""),
            (["--degree", "2"], table),
            (["--degree", "2"], semicolons),
            (["--degree", "2"], table.replace(b"\n", b"\r\n")),
        ]:
            with self.subTest(arguments=arguments, data=data[:20]):
                result = run(arguments, data)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, expected)

    def test_with_check_the_verdict_follows(self):
        result = run(["--degree", "2", "--check", "%s/examples/points.csv" % SOURCE_DIR])
        self.assertTrue(result.stdout.startswith(self.points_report()))
        self.assertTrue(result.stdout.endswith(b"\nverdict: holds\n"))

    def test_a_bad_table_is_one_line_and_status_1(self):
        # standard input, the line
        for data, line in [
            (b"x;y\n1;2,5\n2;x\n", b'Error: line 3, column 3: expected a number in the second column, found "x".\n'),
            (b"", None),
            (b"1 2 3\n", None),
        ]:
            with self.subTest(data):
                result = run(["--degree", "1"], data)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.count(b"\n"), 1, result.stdout)
                if line is not None:
                    self.assertEqual(result.stdout, line)
        result = run(["--degree", "1", "/nonexistent/points.csv"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"Error: the table /nonexistent/points.csv could not be read.\n")


if __name__ == "__main__":
    unittest.main()
