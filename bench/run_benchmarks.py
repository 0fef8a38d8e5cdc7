#!/usr/bin/env python3
"""End-to-end benchmark: polyfit beside the floor program, numpy and earlier builds.

For each size it generates a deterministic input, then times, round after round,
`polyfit < input > /dev/null`, the floor program (which only parses, raises to
powers and formats what polyfit does), numpy where a Python with numpy is found
(`np.fromstring` of the file, then `np.polyfit`, printing the coefficients), and,
with --before, other polyfit binaries (builds of earlier commits), each in a
column of its own. Every round runs each program once, in a shuffled order.

This machine is shared, and its speed jumps between a fast and a slow state
(the same binary's times fall in two groups some 1.5x apart), so a median of a
few short runs lands wherever the jumps happen to fall. The ratio columns are
therefore the medians of the ratios within each round, where both programs ran
within a second or two of each other; the medians and the best (least
disturbed) times stand beside them.

    bench/run_benchmarks.py [--build build] [--runs 7] [--sizes 1e5:5,1e6:5,...]
                            [--before [name=]path/to/old/polyfit ...] [--numpy-python python3]
"""

import argparse
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_SIZES = "1e5:5,1e6:5,1e7:5,1e6:1,1e6:12,1e6:30"

NUMPY_FIT = """
import sys
import numpy as np
with open(sys.argv[1]) as source:
    data = np.fromstring(source.read(), sep=" ")
n = int(data[0])
x, f, m = data[1:2 * n + 1:2], data[2:2 * n + 2:2], int(data[2 * n + 1])
print(np.polyfit(x, f, m))
"""


def timed(command, input_path):
    """Wall-clock seconds of one run with the input on standard input."""
    with open(input_path, "rb") as data, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdin=data, stdout=sink, check=False, env=numpy_environment())
        return time.perf_counter() - start


def numpy_environment():
    # Settings some machines here carry for older OpenBLAS builds slow a current
    # numpy down; the comparison is with numpy as it runs by default.
    return {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}


def find_numpy(preferred):
    for python in [preferred, sys.executable, "/usr/bin/python3"]:
        if python and subprocess.run([python, "-c", "import numpy"], capture_output=True).returncode == 0:
            return python
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default=DEFAULT_SIZES, help="n:m pairs, comma separated")
    parser.add_argument("--before", action="append", default=[],
                        help="another polyfit binary to time beside this one, as PATH or"
                             " NAME=PATH; may be given more than once")
    parser.add_argument("--numpy-python", help="a Python that has numpy")
    args = parser.parse_args()

    programs = {
        "polyfit": [os.path.join(args.build, "polyfit")],
        "floor": [os.path.join(args.build, "bench", "polyfit_floor")],
    }
    python = find_numpy(args.numpy_python)
    if python:
        programs["numpy"] = None  # takes the input file as an argument
    for number, before in enumerate(args.before):
        name, _, path = before.rpartition("=")
        programs[name or ("before" if len(args.before) == 1 else "before%d" % (number + 1))] = [path]
    generate = os.path.join(args.build, "bench", "generate_points")

    print("%s, %d cores, %s, %d runs each, side by side" % (
        platform.processor() or platform.machine(), os.cpu_count(), time.strftime("%Y-%m-%d"),
        args.runs))
    if not python:
        print("(no Python with numpy found: the numpy column is left out)")
    others = [name for name in programs if name != "polyfit"]
    header = "| n | m | polyfit median (s) | polyfit best (s) | " + " | ".join(
        "%s median (s) | %s best (s) | %s / polyfit" % (name, name, name) for name in others) + " |"
    rule = "|---:|---:|---:|---:|" + "---:|---:|---:|" * len(others)
    table = [header, rule]
    shuffle = random.Random(2026).shuffle
    with tempfile.TemporaryDirectory() as scratch:
        input_path = os.path.join(scratch, "input.txt")
        for size in args.sizes.split(","):
            n_text, m_text = size.split(":")
            n, m = int(float(n_text)), int(m_text)
            with open(input_path, "wb") as out:
                subprocess.run([generate, str(n), str(m)], stdout=out, check=True)
            commands = {name: command or [python, "-c", NUMPY_FIT, input_path]
                        for name, command in programs.items()}
            timed(commands["polyfit"], input_path)  # warm the page cache
            times = {name: [] for name in commands}
            order = list(commands)
            for _ in range(args.runs):
                shuffle(order)
                for name in order:
                    times[name].append(timed(commands[name], input_path))
            ours = times["polyfit"]
            cells = ["%.3f | %.3f | %.2f" % (
                statistics.median(times[name]), min(times[name]),
                statistics.median(theirs / our for theirs, our in zip(times[name], ours)))
                for name in others]
            table.append("| %s | %d | %.3f | %.3f | %s |" % (
                n_text, m, statistics.median(ours), min(ours), " | ".join(cells)))
            print("done: n = %s, m = %d" % (n_text, m), file=sys.stderr, flush=True)
    print()
    print("\n".join(table))


if __name__ == "__main__":
    main()
