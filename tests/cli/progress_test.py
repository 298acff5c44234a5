"""--progress draws one bar for all the inputs on standard error when that is
a terminal (the bytes and the rate when the size is not known, as for a
pipe), fits the terminal's width, and stays silent without a terminal; the
converted text is the same either way."""

import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
import threading

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]


def run_with_terminal_stderr(args, stdin=b"", columns=80):
    """Runs icvconv with standard error on a pseudo-terminal of the given
    width; returns (status, stdout, what the terminal received)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    chunks = []

    def drain():
        # As a terminal does, while the program runs: a full terminal would
        # hold the program up at its next write.
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO once the program is gone
                break
            if not chunk:
                break
            chunks.append(chunk)

    reader = threading.Thread(target=drain)
    try:
        p = subprocess.Popen([clitest.ICVCONV] + args, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=slave, env=clitest.env())
        os.close(slave)
        reader.start()
        out, _ = p.communicate(stdin, timeout=60)
        reader.join(timeout=60)
    finally:
        os.close(master)
    return p.returncode, out, b"".join(chunks).decode("utf-8", "replace")


def screen_lines(seen):
    """The lines a terminal shows for what it received: a carriage return
    goes back to the line's start, ESC [ K clears from there, a line feed
    ends the line."""
    lines, line, col, i = [], [], 0, 0
    seen = seen.replace("\r\n", "\n")  # the terminal's own output processing
    while i < len(seen):
        c = seen[i]
        if c == "\r":
            col = 0
        elif seen.startswith("\x1b[K", i):
            del line[col:]
            i += 3
            continue
        elif c == "\n":
            lines.append("".join(line))
            line, col = [], 0
        else:
            line[col:col + 1] = [c]
            col += 1
        i += 1
    return lines, "".join(line)


class ProgressBar(CliTest):
    def test_bar_on_a_terminal_for_a_file(self):
        text = ("\u706b\u661f abc\n" * 100000).encode()
        f = self.write("big.txt", text)
        rc, out, seen = run_with_terminal_stderr(CONV + ["--progress", f])
        self.assertEqual(rc, 0, seen)
        self.assertEqual(out, clitest.gb2312(text.decode()))
        self.assertIn("\r[", seen)
        self.assertIn("%", seen)
        self.assertIn("big.txt", seen)
        self.assertIn("/%.1f MB" % (len(text) / 1e6), seen)
        # The bar is wiped at the end.
        self.assertTrue(seen.endswith("\r\x1b[K"), repr(seen[-40:]))

    def test_bytes_and_rate_for_a_pipe_and_nothing_without_a_terminal(self):
        rc, out, seen = run_with_terminal_stderr(CONV + ["--progress"], b"abc" * 100000)
        self.assertEqual((rc, out), (0, b"abc" * 100000), seen)
        self.assertRegex(seen, r"\r\d+\.\d MB  \d+\.\d MB/s  <stdin>")
        self.assertNotRegex(seen, r"\[[#-]")
        self.assertTrue(seen.endswith("\r\x1b[K"), repr(seen[-40:]))
        f = self.write("small.txt", b"abc")
        rc, out, err = run(CONV + ["--progress", f])
        self.assertEqual((rc, out, err), (0, b"abc", ""))

    def test_every_line_fits_the_terminal(self):
        text = ("\u706b\u661f abc\n" * 100000).encode()
        f = self.write("a-rather-long-name-of-an-input-file.txt", text)
        for columns in [40, 24, 12]:
            with self.subTest(columns=columns):
                rc, out, seen = run_with_terminal_stderr(CONV + ["--progress", f],
                                                         columns=columns)
                self.assertEqual(rc, 0, seen)
                lines = [x[:-len("\x1b[K")] for x in seen.split("\r") if x]
                self.assertTrue(lines)
                for line in lines:
                    self.assertLess(len(line), columns, repr(line))
                if columns == 40:
                    self.assertTrue(any("[" in x and "%" in x for x in lines), lines)

    def test_one_bar_for_several_files(self):
        a = self.write("a.txt", ("\u706b abc\n" * 200000).encode())
        b = self.write("b.txt", ("\u661f xyz\n" * 100000).encode())
        total = os.path.getsize(a) + os.path.getsize(b)
        rc, out, seen = run_with_terminal_stderr(CONV + ["--progress", a, b])
        self.assertEqual(rc, 0, seen)
        # Every drawing counts against the total of both.
        totals = set(re.findall(r"/(\d+\.\d) MB", seen))
        self.assertEqual(totals, {"%.1f" % (total / 1e6)})
        self.assertIn("b.txt", seen)
        percents = [int(p) for p in re.findall(r"(\d+)%", seen)]
        self.assertEqual(percents, sorted(percents))

    def test_messages_and_verbose_lines_clear_the_bar_first(self):
        # A bar drawn for a.txt, then the message for a missing file, the
        # verbose line for b.txt, and the message that stops b.txt: each on
        # a line of its own with nothing of the bar before or after it.
        a = self.write("a.txt", ("\u706b\u661f abc\n" * 100000).encode())
        b = self.write("b.txt", ("\u706b\u661f abc\n" * 100000).encode() + b"\xff")
        missing = self.path("missing.txt")
        rc, out, seen = run_with_terminal_stderr(CONV + ["--progress", "--verbose", a, missing, b])
        self.assertEqual(rc, 1, seen)
        lines, last = screen_lines(seen)
        self.assertEqual(lines, [
            "icvconv: converting %s" % a,
            "icvconv: cannot open %s: No such file or directory" % missing,
            "icvconv: converting %s" % b,
            "icvconv: %s: illegal input at line 100001, column 1 (byte offset 1100000): byte FF"
            % b,
        ], repr(seen))
        self.assertEqual(last, "")
        # The bar was drawn for both files, before and after the messages.
        self.assertIn("a.txt", seen.split("cannot open")[0])
        self.assertIn("b.txt", seen.split("converting " + b)[1])
        # With a warning at the end too.
        c = self.write("c.txt", ("\u706b\u661f \u20ac\n" * 100000).encode())
        rc, out, seen = run_with_terminal_stderr(
            CONV + ["--progress", "--unconvertible=replace", c])
        self.assertEqual(rc, 0, seen)
        lines, last = screen_lines(seen)
        self.assertEqual(len(lines), 1, repr(seen))
        self.assertTrue(lines[0].startswith("icvconv: warning: 100000 characters"), lines)
        self.assertEqual(last, "")


if __name__ == "__main__":
    clitest.main()
