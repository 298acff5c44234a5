"""Faults at the seams of the streaming conversion: what a stop writes, a
marker pending at a stop or at the end of the text, and an input whose read
fails part way (it ends there; the next input starts afresh)."""

import fcntl
import os
import pty
import struct
import subprocess
import termios
import time
import tty

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
EURO = "\u20ac".encode()


def run_with_failing_stdin(args, first, cwd=None):
    """Runs icvconv with standard input a terminal that gives `first` and
    then fails (EIO once the other side is closed)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    os.write(master, first)
    p = subprocess.Popen([clitest.ICVCONV] + list(args), stdin=slave, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=clitest.env(), cwd=cwd)
    # Once the program has read what is there, closing the master fails
    # its next read.  The bytes reach the terminal's input queue a moment
    # after they were written: first they are waited for, then their read.
    def queued():
        return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0" * 4))[0]
    # (The program may have read them before they are seen queued.)
    for wanted, tries in [(lambda n: n > 0, 50), (lambda n: n == 0, 3000)]:
        for _ in range(tries):
            if wanted(queued()):
                break
            time.sleep(0.01)
    os.close(slave)
    os.close(master)
    out, err = p.communicate(timeout=60)
    return p.returncode, out, err.decode("utf-8", "replace")


class Stops(CliTest):
    def test_a_stop_writes_only_the_text_before_it(self):
        # The marker text after the stop was once converted and written too.
        rc, out, err = run(CONV + ["--unhex=ni"], b"a" + EURO + b"xyzNI--\x80")
        self.assertEqual((rc, out), (1, b"a"))
        self.assertIn("cannot convert U+20AC", err)

    def test_a_stop_at_illegal_input_after_a_marker_kept(self):
        rc, out, err = run(CONV + ["--unhex=il"], b"IL--41b\xffc")
        self.assertEqual((rc, out), (1, b"Ab"))
        self.assertIn("illegal input at line 1, column 8 (byte offset 7): byte FF", err)


class PendingMarkers(CliTest):
    def test_a_pending_marker_prefix_is_written_once(self):
        # A pending "IL-" with the warnings' list being made was once
        # written twice.
        data = EURO + b"a" * 4093 + EURO + b"b" * 100 + b"IL-\xe4\xb8"
        f = self.write("in.txt", data)
        options = CONV + ["--unhex=il", "--illegal=hex", "--unconvertible=replace", f]
        want = b"?" + b"a" * 4093 + b"?" + b"b" * 100 + b"IL-IL--E4IL--B8"
        for quiet in [[], ["-s"], ["--report"]]:
            with self.subTest(quiet=quiet):
                rc, out, err = run(options + quiet)
                self.assertEqual((rc, out), (0, want), err)


class FailedReads(CliTest):
    def test_a_marker_does_not_continue_into_the_next_input(self):
        rest = self.write("rest.txt", b"41 rest")
        rc, out, err = run_with_failing_stdin(CONV + ["--unhex=il", "-", rest], b"abc IL--")
        self.assertEqual(out, b"abc IL--41 rest")
        self.assertEqual(rc, 1)
        self.assertIn("cannot read <stdin>", err)

    def test_what_was_read_of_a_failed_input_is_converted_to_its_end(self):
        rest = self.write("rest.txt", b"z")
        for options, want in [(["--illegal=hex"], b"abIL--E4IL--B8z"),
                              (["--illegal=subst"], b"ab?z"),
                              (["--illegal=discard"], b"abz")]:
            with self.subTest(options=options):
                rc, out, err = run_with_failing_stdin(CONV + options + ["-", rest],
                                                      b"ab\xe4\xb8")
                self.assertEqual((rc, out), (1, want), err)

    def test_simplification_does_not_join_phrases_across_inputs(self):
        # 乾 alone is 干; 乾隆 keeps 乾.
        rest = self.write("rest.txt", "隆水".encode())
        rc, out, err = run_with_failing_stdin(CONV + ["--simplify", "-", rest],
                                              "前文乾".encode())
        self.assertEqual(out, "前文干隆水".encode("gb2312"))
        self.assertEqual(rc, 1)
        self.assertIn("cannot read <stdin>", err)


if __name__ == "__main__":
    import unittest
    unittest.main(verbosity=2)
