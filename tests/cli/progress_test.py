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

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]


def run_with_terminal_stderr(args, stdin=b"", columns=80):
    """Runs icvconv with standard error on a pseudo-terminal of the given
    width; returns (status, stdout, what the terminal received)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        p = subprocess.Popen([clitest.ICVCONV] + args, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=slave, env=clitest.env())
        os.close(slave)
        out, _ = p.communicate(stdin, timeout=60)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO once the program is gone
                break
            if not chunk:
                break
            seen += chunk
    finally:
        os.close(master)
    return p.returncode, out, seen.decode("utf-8", "replace")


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


if __name__ == "__main__":
    clitest.main()
