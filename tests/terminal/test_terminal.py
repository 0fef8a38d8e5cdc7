"""polyfit at a real terminal: a pseudo-terminal, typed answers, the closing pause.

The test behaves like a person: it waits until a question is on the screen before
it types the answer, so a prompt that is not flushed before a read fails it. It
waits on what the program shows or does, never for a fixed time, so that a busy
machine only makes it slower; DEADLINE ends a wait only for a program that hangs.

    test_terminal.py PROGRAM
"""

import fcntl
import os
import pathlib
import pty
import select
import signal
import sys
import struct
import termios
import time
import unittest

PROGRAM = None
PAUSE = "Press any key to continue . . . "
DEADLINE = 60.0  # seconds: the last resort of every wait, for a program that hangs

WORKED_EXAMPLE_SCREEN = (
    pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "worked_example.screen"
).read_text()


class Terminal:
    """The program on a pseudo-terminal, and the screen as text (CR-LF as LF)."""

    def __init__(self, command=None, ignore_hangup=False, typed_ahead=""):
        """Starts `command` on a new terminal. `typed_ahead` is typed before it
        starts, as a fast typist or a paste may: it all waits in the terminal
        when the program first reads."""
        command = command or [PROGRAM]
        go_read, go_write = os.pipe()
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.close(go_write)
            os.read(go_read, 1)
            if ignore_hangup:  # as nohup and some shells start a program
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.execv(command[0], command)
        os.close(go_read)
        self.screen = ""
        self.closed = False  # whether every process has let go of the terminal
        self.typed_at = 0  # the length of the screen when something was last typed
        if typed_ahead:
            self.type(typed_ahead)
            # The terminal has taken every byte once it has echoed them (the
            # end-of-file character is not echoed).
            assert self.wait_for(typed_ahead.replace("\x04", "")), self.screen
        os.close(go_write)

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.closed:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.closed = True
                    return
                self.screen += data.decode("latin-1").replace("\r\n", "\n")

    def shows(self, text):
        """Whether the screen ends with `text`, written since the last typing or mark."""
        return self.screen.endswith(text) and len(self.screen) - len(text) >= self.typed_at

    def wait_for(self, text):
        """Reads until the screen ends with `text`, written since the last typing
        or mark; False if it never does (the terminal closed, or DEADLINE)."""
        deadline = time.monotonic() + DEADLINE
        while not self.shows(text) and not self.closed and time.monotonic() < deadline:
            self.read_for(0.05)
        return self.shows(text)

    def mark(self):
        """From here on only what is shown next counts for shows() and wait_for()."""
        self.read_for(0.01)
        self.typed_at = len(self.screen)

    def type(self, text):
        self.mark()
        os.write(self.master, text.encode("latin-1"))

    def set_mode(self, local_flags):
        """Sets the terminal's local flags, as a shell does when it takes over."""
        attributes = termios.tcgetattr(self.master)
        attributes[3] = local_flags
        termios.tcsetattr(self.master, termios.TCSANOW, attributes)

    def running(self):
        return os.waitpid(self.pid, os.WNOHANG) == (0, 0)

    def exit_status(self):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while not self.closed and time.monotonic() < deadline:
                    self.read_for(0.05)  # the rest of what it wrote
                return os.waitstatus_to_exitcode(status)
            self.read_for(0.05)
        os.kill(self.pid, 9)
        raise AssertionError("the program did not end")

    def mode(self):
        return termios.tcgetattr(self.master)[3]  # the local flags

    def input_waiting(self, pid):
        """How many typed bytes wait in the terminal for `pid`, a process on it, to
        read them."""
        slave = os.open(os.readlink("/proc/%d/fd/0" % pid), os.O_RDONLY | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(slave)


def wait_until(condition):
    """Waits until `condition()` holds; whether it did before DEADLINE."""
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def signal_handled(pid, signal_number):
    """Whether `signal_number` is neither pending for `pid` nor left to its
    default action: a handler that catches it again has run to its end."""
    masks = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("SigPnd", "ShdPnd", "SigCgt"):
                masks[name] = int(value, 16)
    bit = 1 << (signal_number - 1)
    return not (masks["SigPnd"] | masks["ShdPnd"]) & bit and masks["SigCgt"] & bit


class AtATerminal(unittest.TestCase):
    def answer_each_prompt(self, terminal, answers):
        for prompt, answer in answers:
            self.assertTrue(terminal.wait_for(prompt), "no prompt %r on the screen:\n%s"
                            % (prompt, terminal.screen))
            terminal.type(answer + "\n")

    def test_worked_example_one_prompt_at_a_time(self):
        terminal = Terminal()
        mode_before = terminal.mode()
        self.answer_each_prompt(terminal, [
            ("points: ", "3"),
            ("x[0]=", "0"), ("f(x[0])=", "1"),
            ("x[1]=", "1"), ("f(x[1])=", "3"),
            ("x[2]=", "2"), ("f(x[2])=", "5"),
            ("data? ", "1"),
        ])
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        self.assertEqual(terminal.screen, WORKED_EXAMPLE_SCREEN + PAUSE)
        terminal.read_for(0.5)
        self.assertTrue(terminal.running(), "the pause must wait for a key")
        terminal.type("q")
        self.assertEqual(terminal.exit_status(), 0)
        self.assertEqual(terminal.screen, WORKED_EXAMPLE_SCREEN + PAUSE + "\n")
        self.assertEqual(terminal.mode(), mode_before)
        self.assertTrue(terminal.mode() & termios.ECHO and terminal.mode() & termios.ICANON)

    def type_all_at_once(self, line):
        """Starts a run, types the whole input as one line at the first prompt and
        waits for the pause. Returns the terminal and its mode before the pause."""
        terminal = Terminal()
        self.assertTrue(terminal.wait_for("points: "), terminal.screen)
        mode_before = terminal.mode()
        terminal.type(line + "\n")
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        return terminal, mode_before

    def test_several_values_on_one_line(self):
        terminal, _ = self.type_all_at_once("3 0 1 1 3 2 5 1")
        self.assertIn("3 0 1 1 3 2 5 1\n\nPlease enter your data points:\n"
                      "x[0]=   f(x[0])=x[1]=   f(x[1])=x[2]=   f(x[2])=What is the degree",
                      terminal.screen)
        terminal.type(" ")
        self.assertEqual(terminal.exit_status(), 0)

    def test_ctrl_c_at_the_pause_ends_the_run_and_restores_the_terminal(self):
        terminal, mode_before = self.type_all_at_once("1 2 3 0")
        self.assertIn("(3)\n\n", terminal.screen)
        terminal.type("\x03")
        self.assertEqual(terminal.exit_status(), 0)
        self.assertEqual(terminal.mode(), mode_before)

    def test_a_failed_run_pauses_too(self):
        terminal = Terminal()
        self.assertTrue(terminal.wait_for("points: "))
        mode_before = terminal.mode()
        terminal.type("\x04")  # Ctrl-D: the end of the input, at its first press
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        self.assertTrue(terminal.screen.endswith(
            "points: \nError: expected the number of data points (a whole number from 1 "
            "to 2147483647), but the input ended.\n" + PAUSE), terminal.screen)
        terminal.read_for(0.3)
        self.assertTrue(terminal.running())
        terminal.type("\n")
        self.assertEqual(terminal.exit_status(), 1)
        self.assertEqual(terminal.mode(), mode_before)


class TypedAhead(unittest.TestCase):
    """What a fast typist or a paste sends before the program reads it."""

    def test_ctrl_d_after_a_line_ends_the_input_there(self):
        terminal = Terminal(typed_ahead="1\n\x045 7 0\n")
        self.assertEqual(terminal.exit_status(), 1)  # the pause takes the "5" typed after it
        self.assertTrue(terminal.screen.endswith(
            "x[0]=\nError: expected a number for x[0], but the input ended.\n" + PAUSE + "\n"),
            terminal.screen)

    def test_a_bad_answer_typed_ahead_is_told_on_a_line_of_its_own(self):
        terminal = Terminal(typed_ahead="1\nabc\n")
        self.assertTrue(terminal.wait_for("x[0]="), terminal.screen)
        terminal.type("2 3 0\n")
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        self.assertIn("1\nabc\nThis program finds the polynomial which fits best to a given set "
                      "of data points.\n\nPlease enter the number of your data points: \n"
                      "Please enter your data points:\n"
                      'x[0]=\nError: expected a number for x[0], found "abc".\n'
                      "x[0]=2 3 0\n", terminal.screen)
        terminal.type("q")
        self.assertEqual(terminal.exit_status(), 0)


N_RANGE = "(a whole number from 1 to 2147483647)"
M_RANGE = "(a whole number from 0 to 2147483647)"
DEGREE_PROMPT = "What is the degree of the polynomial that you would like to fit to this data? "


class TypingSlips(unittest.TestCase):
    """A slip costs one answer: the question is asked again, on the same screen."""

    def type_answers(self, answers):
        terminal = Terminal()
        for prompt, answer in answers:
            self.assertTrue(terminal.wait_for(prompt), "no prompt %r on the screen:\n%s"
                            % (prompt, terminal.screen))
            terminal.type(answer)
        return terminal

    def test_a_slip_at_each_kind_of_prompt(self):
        terminal = self.type_answers([
            ("points: ", "3,5\n"), ("points: ", "3\n"),
            ("x[0]=", "1x\n"), ("x[0]=", "0\n"),
            ("f(x[0])=", "one two\n"), ("f(x[0])=", "1\n"),
            ("x[1]=", "1\n"), ("f(x[1])=", "3\n"),
            ("x[2]=", "2\n"), ("f(x[2])=", "5\n"),
            ("data? ", "1.5\n"), ("data? ", "1\n"),
        ])
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        report = WORKED_EXAMPLE_SCREEN[WORKED_EXAMPLE_SCREEN.index("tabphi(0)"):]
        self.assertEqual(terminal.screen, (
            "This program finds the polynomial which fits best to a given set of data points.\n\n"
            "Please enter the number of your data points: 3,5\n"
            'Error: expected the number of data points ' + N_RANGE + ', found "3,5".\n'
            "Please enter the number of your data points: 3\n\n"
            "Please enter your data points:\n"
            "x[0]=1x\n"
            'Error: expected a number for x[0], found "1x".\n'
            "x[0]=0\n"
            "   f(x[0])=one two\n"
            'Error: expected a number for f(x[0]), found "one". '
            'The rest of the line, "two", was dropped.\n'
            "   f(x[0])=1\n"
            "x[1]=1\n   f(x[1])=3\nx[2]=2\n   f(x[2])=5\n"
            + DEGREE_PROMPT + "1.5\n"
            'Error: expected the degree of the polynomial ' + M_RANGE + ', found "1.5".\n'
            + DEGREE_PROMPT + "1\n" + report + PAUSE))
        terminal.type("q")
        self.assertEqual(terminal.exit_status(), 0)

    def test_an_arrow_key_in_an_answer(self):
        terminal = self.type_answers([("points: ", "1\n"), ("x[0]=", "2\x1b[D\n")])
        self.assertTrue(terminal.wait_for("\nx[0]="), terminal.screen)
        self.assertIn('x[0]=2^[[D\nError: expected a number for x[0], found "2\\x1B[D". Arrow keys '
                      "do not edit the line here; Backspace does.\nx[0]=", terminal.screen)
        terminal.type("\x04")
        terminal.wait_for(PAUSE)
        terminal.type(" ")
        self.assertEqual(terminal.exit_status(), 1)

    def test_an_empty_line_shows_the_prompt_again(self):
        terminal = self.type_answers([
            ("points: ", "\n"), ("points: ", "1\n"),
            ("x[0]=", "\n"), ("x[0]=", "  \n"), ("x[0]=", "2\n"),
            ("f(x[0])=", "\n"), ("f(x[0])=", "3\n"),
            ("data? ", "\n"), ("data? ", "0\n"),
        ])
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        self.assertIn("Please enter the number of your data points: \n"
                      "Please enter the number of your data points: 1\n\n"
                      "Please enter your data points:\nx[0]=\nx[0]=  \nx[0]=2\n"
                      "   f(x[0])=\n   f(x[0])=3\n" + DEGREE_PROMPT + "\n" + DEGREE_PROMPT +
                      "0\ntabphi(0)= 1   \n", terminal.screen)
        terminal.type(" ")
        self.assertEqual(terminal.exit_status(), 0)

    def test_an_empty_line_and_an_answer_in_one_read_ask_once_more(self):
        # typed at the first prompt, or before the program started
        banner = ("This program finds the polynomial which fits best to a given set of "
                  "data points.\n\n")
        prompt = "Please enter the number of your data points: "
        cases = [
            (False, banner + prompt + "\n3\n" + prompt + "\nPlease enter your data points:\nx[0]="),
            (True, "\n3\n" + banner + prompt + "\n" + prompt +
             "\nPlease enter your data points:\nx[0]="),
        ]
        for ahead, screen in cases:
            with self.subTest(typed_ahead=ahead):
                if ahead:
                    terminal = Terminal(typed_ahead="\n3\n")
                else:
                    terminal = Terminal()
                    self.assertTrue(terminal.wait_for("points: "))
                    terminal.type("\n3\n")
                self.assertTrue(terminal.wait_for("x[0]="), terminal.screen)
                self.assertEqual(terminal.screen, screen)
                terminal.type("\x04")
                self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
                terminal.type("q")
                self.assertEqual(terminal.exit_status(), 1)

    def test_one_ctrl_d_ends_the_run_at_every_prompt(self):
        # the answers before the Ctrl-D, the message that follows it
        cases = [
            ([], "points: ", "the number of data points " + N_RANGE),
            ([("points: ", "1\n")], "x[0]=", "a number for x[0]"),
            ([("points: ", "1\n"), ("x[0]=", "2\n")], "f(x[0])=", "a number for f(x[0])"),
            ([("points: ", "1\n"), ("x[0]=", "2\n"), ("f(x[0])=", "3\n")], "data? ",
             "the degree of the polynomial " + M_RANGE),
        ]
        for answers, prompt, expected in cases:
            with self.subTest(prompt=prompt):
                terminal = self.type_answers(answers + [(prompt, "\x04")])
                self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
                self.assertTrue(terminal.screen.endswith(
                    prompt + "\nError: expected " + expected + ", but the input ended.\n" + PAUSE),
                    terminal.screen)
                terminal.type("q")
                self.assertEqual(terminal.exit_status(), 1)


# Runs the program on the terminal, then reports what it left in the terminal's
# input for the next program (the shell) to read.
LEFTOVER_PROBE = r"""
import os, subprocess, sys, termios
status = subprocess.call([sys.argv[1]])
mode = termios.tcgetattr(0)
mode[3] &= ~(termios.ICANON | termios.ECHO)
mode[6][termios.VMIN], mode[6][termios.VTIME] = 0, 3
termios.tcsetattr(0, termios.TCSANOW, mode)
print("left for the shell: %r, status %d" % (os.read(0, 100), status))
"""


# Runs the program as a shell runs a job: in a process group of its own that has
# the terminal, so that a stop signal stops it. Tells its number (before the
# program writes anything, so that the program's prompt ends the screen), its
# stops and its end.
JOB_SHELL = r"""
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    print("[job %d]" % os.getpid(), flush=True)
    os.execv(sys.argv[1], sys.argv[1:])
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        print("[stopped by %d]" % os.WSTOPSIG(status), flush=True)
    else:
        print("[status %d]" % os.waitstatus_to_exitcode(status), flush=True)
        break
"""


class ThePause(unittest.TestCase):
    def start_at_the_pause(self, program, ignore_hangup=False):
        """The smallest fit, typed on one line; returns the terminal at the pause."""
        terminal = Terminal(program, ignore_hangup)
        self.assertTrue(terminal.wait_for("points: "), terminal.screen)
        mode_before = terminal.mode()
        terminal.type("1 2 3 0\n")
        self.assertTrue(terminal.wait_for(PAUSE), terminal.screen)
        return terminal, mode_before

    def test_one_key_is_taken_whole(self):
        # an arrow key, a function key, Ctrl-S and Ctrl-Q (no flow control)
        for key in ["\x1b[A", "\x1b[15~", "\x13", "\x11"]:
            with self.subTest(key=key):
                terminal, _ = self.start_at_the_pause(
                    [sys.executable, "-c", LEFTOVER_PROBE, PROGRAM])
                terminal.type(key)
                self.assertTrue(terminal.wait_for("left for the shell: b'', status 0\n"),
                                terminal.screen)
                terminal.exit_status()

    def test_a_key_whose_bytes_arrive_apart_is_taken_whole(self):
        terminal, _ = self.start_at_the_pause([sys.executable, "-c", LEFTOVER_PROBE, PROGRAM])
        os.write(terminal.master, b"\x1b")
        # The rest comes once the program has taken the first byte.
        self.assertTrue(wait_until(lambda: terminal.input_waiting(terminal.pid) == 0))
        os.write(terminal.master, b"[A")
        self.assertTrue(terminal.wait_for("left for the shell: b'', status 0\n"), terminal.screen)
        terminal.exit_status()

    def test_a_hang_up_the_parent_ignores_leaves_the_pause_waiting(self):
        terminal, mode_before = self.start_at_the_pause([PROGRAM], ignore_hangup=True)
        os.kill(terminal.pid, signal.SIGHUP)
        terminal.read_for(0.3)
        self.assertTrue(terminal.running())
        terminal.type("q")
        self.assertEqual(terminal.exit_status(), 0)
        self.assertEqual(terminal.mode(), mode_before)

    def test_a_stopped_pause_gives_the_shell_its_mode_and_takes_one_key_again(self):
        # the stops at the same pause, each continued before the next
        cases = [
            [signal.SIGTSTP],
            [signal.SIGSTOP],
            [signal.SIGTSTP, signal.SIGTSTP],  # caught again after the first
            [signal.SIGSTOP, signal.SIGTSTP],
        ]
        for stops in cases:
            with self.subTest(stops=stops):
                terminal, mode_before = self.start_at_the_pause(
                    [sys.executable, "-c", JOB_SHELL, PROGRAM])
                job = int(terminal.screen.split("[job ")[1].split("]")[0])
                single_key = terminal.mode()
                for stop in stops:
                    terminal.mark()
                    os.kill(job, stop)
                    self.assertTrue(terminal.wait_for("[stopped by %d]\n" % stop), terminal.screen)
                    if stop == signal.SIGTSTP:  # SIGSTOP cannot be caught
                        self.assertEqual(terminal.mode(), mode_before)
                    terminal.set_mode(mode_before)  # the shell's own mode, kept by some shells
                    os.kill(job, signal.SIGCONT)
                    self.assertTrue(wait_until(lambda: terminal.mode() == single_key))
                terminal.type("q")  # no Enter
                self.assertTrue(terminal.wait_for("[status 0]\n"), terminal.screen)
                self.assertEqual(terminal.mode(), mode_before)
                terminal.exit_status()

    def test_a_stop_that_no_shell_takes_leaves_the_pause_as_it_was(self):
        # Started straight on the terminal, the program is alone in a process
        # group that no shell controls: the system drops a stop by SIGTSTP.
        terminal, mode_before = self.start_at_the_pause([PROGRAM])
        single_key = terminal.mode()
        for _ in range(2):
            os.kill(terminal.pid, signal.SIGTSTP)
            self.assertTrue(wait_until(lambda: signal_handled(terminal.pid, signal.SIGTSTP)
                                       and terminal.mode() == single_key),
                            "the pause did not take its single-key mode back")
            self.assertTrue(terminal.running())
        terminal.type("q")  # no Enter
        self.assertEqual(terminal.exit_status(), 0)
        self.assertTrue(terminal.screen.endswith(PAUSE + "\n"), terminal.screen)  # no echo
        self.assertEqual(terminal.mode(), mode_before)

    def test_a_signal_during_the_pause_restores_the_terminal(self):
        for signal_number in [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=signal_number):
                terminal, mode_before = self.start_at_the_pause([PROGRAM])
                self.assertNotEqual(terminal.mode(), mode_before)  # in its single-key mode
                os.kill(terminal.pid, signal_number)
                self.assertEqual(terminal.exit_status(), -signal_number)
                self.assertEqual(terminal.mode(), mode_before)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
