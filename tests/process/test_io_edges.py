"""polyfit as a process at the edges of its input and output.

Pipes that deliver slowly or are left non-blocking, text after the degree from a
file and from pipes, output that cannot be written, a reader that goes away, and
input that cannot be read.

    test_io_edges.py PROGRAM
"""

import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
WORKED_EXAMPLE = b"3\n0 1\n1 3\n2 5\n1\n"


def set_non_blocking(descriptor):
    flags = fcntl.fcntl(descriptor, fcntl.F_GETFL)
    fcntl.fcntl(descriptor, fcntl.F_SETFL, flags | os.O_NONBLOCK)


def write_in_pieces(descriptor, pieces, pause):
    """Writes each piece, pausing before all but the first, then closes."""
    for number, piece in enumerate(pieces):
        if number:
            time.sleep(pause)
        os.write(descriptor, piece)
    os.close(descriptor)


def run_with_pipe_input(pieces, pause=0.3, non_blocking=False):
    """Runs the program with its input from a pipe written in `pieces`."""
    read_end, write_end = os.pipe()
    if non_blocking:
        set_non_blocking(read_end)
    process = subprocess.Popen([PROGRAM], stdin=read_end, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    os.close(read_end)
    writer = threading.Thread(target=write_in_pieces, args=(write_end, pieces, pause))
    writer.start()
    output, errors = process.communicate(timeout=30)
    writer.join()
    return output, errors, process.returncode


def large_input(points):
    lines = ["%d" % points] + ["%d.25 %d" % (k, k % 7) for k in range(points)] + ["3"]
    return ("\n".join(lines) + "\n").encode()


class SlowAndNonBlockingPipes(unittest.TestCase):
    def test_the_same_bytes_however_the_input_arrives(self):
        expected = subprocess.run([PROGRAM], input=WORKED_EXAMPLE, capture_output=True)
        # the pieces the input comes in, whether the program's end is non-blocking
        cases = [
            ([b"3\n0 1\n1", b" 3\n2 5\n1\n"], False),
            ([b"3\n0 1\n1", b" 3\n2 5\n1\n"], True),
            ([b"3\n0 1\n1 3\n2 5\n", b"1\n"], True),
            # a byte-order mark cut in two by the writer
            ([b"\xef\xbb", b"\xbf3\n0 1\n1 3\n2 5\n1\n"], False),
            ([b"\xef", b"\xbb\xbf3\n0 1\n1 3\n2 5\n1\n"], True),
        ]
        for pieces, non_blocking in cases:
            with self.subTest(pieces=pieces, non_blocking=non_blocking):
                output, errors, status = run_with_pipe_input(pieces, non_blocking=non_blocking)
                self.assertEqual((output, errors, status), (expected.stdout, b"", 0))

    def test_a_bad_word_is_quoted_whole_when_it_comes_in_two_writes(self):
        for non_blocking in [False, True]:
            with self.subTest(non_blocking=non_blocking):
                output, _, status = run_with_pipe_input([b"1 abc", b"defghij 2 0\n"],
                                                        non_blocking=non_blocking)
                self.assertEqual(status, 1)
                self.assertTrue(output.endswith(
                    b'Error: expected a number for x[0], found "abcdefghij".\n'), output)

    def test_a_non_blocking_output_is_waited_on(self):
        data = large_input(100000)
        expected = subprocess.run([PROGRAM], input=data, capture_output=True).stdout
        read_end, write_end = os.pipe()
        set_non_blocking(write_end)
        with tempfile.TemporaryFile() as source:
            source.write(data)
            source.seek(0)
            process = subprocess.Popen([PROGRAM], stdin=source, stdout=write_end)
        os.close(write_end)
        received = bytearray()
        with os.fdopen(read_end, "rb") as reader:
            while True:
                time.sleep(0.001)  # a slow reader: the pipe fills up again and again
                block = reader.read1(65536)
                if not block:
                    break
                received += block
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(len(received), len(expected))
        self.assertEqual(bytes(received), expected)


FIVE_POINTS = b"3 0.5\n1 0.9\n2 1.4\n0 2.1\n4 2.5\n"
FIVE_POINTS_MESSAGE = (
    b'Error: expected the end of the input after the degree, found ".1". The input is the number'
    b" of points n, then n pairs x f, then the degree m: here n = 3 and m = 2. The first number"
    b" is the count of points, not a value of x.\n")


def read_until(descriptor, ending, received):
    """Reads output into `received` until it ends with `ending`, or with the
    output's end when `ending` is None; False when the output ended first."""
    while ending is None or not received.endswith(ending):
        block = os.read(descriptor, 65536)
        if not block:
            return ending is None
        received += block
    return True


class TextAfterTheDegree(unittest.TestCase):
    # input; the status; the last line of the output
    CASES = [
        (FIVE_POINTS, 1, FIVE_POINTS_MESSAGE),
        (WORKED_EXAMPLE + b"\r\n\t \n", 0, b"(1)+(2)*x^1\n\n"),
        (WORKED_EXAMPLE + b"4\n", 1, None),
    ]

    def check(self, output, status, expected_status, last_line):
        self.assertEqual(status, expected_status, output)
        if last_line is not None:
            self.assertTrue(output.endswith(b"\n" + last_line), output)
        if expected_status == 1:
            self.assertNotIn(b"tabphi", output)

    def test_from_a_regular_file_all_of_the_rest_is_read(self):
        # Text after a long run of blank lines stands beyond the first block read.
        far = WORKED_EXAMPLE + b"\n" * 200000 + b"5 6\n"
        cases = self.CASES + [(far, 1, None), (far[:-4], 0, b"\n")]
        for data, expected_status, last_line in cases:
            with self.subTest(data=data[:60]), tempfile.TemporaryFile() as source:
                source.write(data)
                source.seek(0)
                result = subprocess.run([PROGRAM], stdin=source, capture_output=True, timeout=60)
                self.check(result.stdout, result.returncode, expected_status, last_line)
                self.assertEqual(result.stderr, b"")

    def test_from_a_pipe_that_holds_all_of_it(self):
        for data, expected_status, last_line in self.CASES:
            with self.subTest(data=data):
                read_end, write_end = os.pipe()
                os.write(write_end, data)
                os.close(write_end)
                result = subprocess.run([PROGRAM], stdin=read_end, capture_output=True,
                                        timeout=60)
                os.close(read_end)
                self.check(result.stdout, result.returncode, expected_status, last_line)

    def test_a_program_that_answers_each_question_and_waits_for_the_report(self):
        # Each answer is written once its question is on the screen, and the
        # input stays open after the degree: the report must come all the same.
        # With text in the same write as the degree the run is refused.
        answers = [(b"points: ", b"3\n"), (b"x[0]=", b"0\n"), (b"f(x[0])=", b"1\n"),
                   (b"x[1]=", b"1\n"), (b"f(x[1])=", b"3\n"), (b"x[2]=", b"2\n"),
                   (b"f(x[2])=", b"5\n")]
        expected = subprocess.run([PROGRAM], input=WORKED_EXAMPLE, capture_output=True).stdout
        # the answer to the degree's question; the status; the output's last line
        cases = [(b"1\n", 0, None), (b"1\n2\n", 1, b"here n = 3 and m = 1.\n")]
        for degree, expected_status, last_line in cases:
            with self.subTest(degree=degree):
                process = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE)
                # Only a program that waits for input that never comes is ended.
                watchdog = threading.Timer(120, process.kill)
                watchdog.start()
                try:
                    received = bytearray()
                    descriptor = process.stdout.fileno()
                    for prompt, answer in answers + [(b"data? ", degree)]:
                        self.assertTrue(read_until(descriptor, prompt, received), received)
                        process.stdin.write(answer)
                        process.stdin.flush()
                    read_until(descriptor, None, received)
                    status = process.wait()
                finally:
                    watchdog.cancel()
                    process.stdin.close()
                    process.stdout.close()
                    process.wait()
                self.assertEqual(status, expected_status, received)
                if last_line is None:
                    self.assertEqual(bytes(received), expected)
                else:
                    self.assertTrue(received.endswith(last_line), received)


class OutputThatGoesNowhere(unittest.TestCase):
    def test_a_full_disk_ends_the_run_at_once(self):
        # The input stays open and empty: a run that went on would wait forever.
        read_end, write_end = os.pipe()
        with open("/dev/full", "wb") as full:
            process = subprocess.Popen([PROGRAM], stdin=read_end, stdout=full,
                                       stderr=subprocess.PIPE)
        os.close(read_end)
        try:
            self.assertEqual(process.wait(timeout=10), 4)
            self.assertEqual(process.stderr.read(), b"")
        finally:
            os.close(write_end)
            process.stderr.close()

    def test_a_reader_that_goes_away(self):
        data = large_input(200000)
        # whether SIGPIPE is ignored, how the program ends
        for ignored, expected in [(False, -signal.SIGPIPE), (True, 4)]:
            with self.subTest(sigpipe_ignored=ignored):
                read_end, write_end = os.pipe()
                os.close(read_end)
                disposition = signal.SIG_IGN if ignored else signal.SIG_DFL
                with tempfile.TemporaryFile() as source:
                    source.write(data)
                    source.seek(0)
                    process = subprocess.Popen(
                        [PROGRAM], stdin=source, stdout=write_end,
                        preexec_fn=lambda: signal.signal(signal.SIGPIPE, disposition))
                os.close(write_end)
                self.assertEqual(process.wait(timeout=30), expected)


class InputThatCannotBeRead(unittest.TestCase):
    def test_a_directory_on_standard_input(self):
        with tempfile.TemporaryDirectory() as directory:
            unreadable = os.open(directory, os.O_RDONLY)
            try:
                result = subprocess.run([PROGRAM], stdin=unreadable, capture_output=True)
            finally:
                os.close(unreadable)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.endswith(
            b"\nError: expected the number of data points (a whole number from 1 to 2147483647),"
            b" but the input could not be read.\n"), result.stdout)
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
