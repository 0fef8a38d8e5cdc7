"""polyfit as a process at the edges of its input and output.

Pipes that deliver slowly or are left non-blocking, output that cannot be
written, a reader that goes away, and input that cannot be read.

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
