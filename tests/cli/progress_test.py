"""--progress draws a bar on standard error when that is a terminal and the
input a regular file, and stays silent otherwise; the converted text is the
same either way."""

import os
import pty
import subprocess

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]


def run_with_terminal_stderr(args, stdin=b""):
    """Runs icvconv with standard error on a pseudo-terminal; returns
    (status, stdout, what the terminal received)."""
    master, slave = pty.openpty()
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

    def test_no_bar_for_a_pipe_or_without_a_terminal(self):
        rc, out, seen = run_with_terminal_stderr(CONV + ["--progress"], b"abc")
        self.assertEqual((rc, out, seen), (0, b"abc", ""))
        f = self.write("small.txt", b"abc")
        rc, out, err = run(CONV + ["--progress", f])
        self.assertEqual((rc, out, err), (0, b"abc", ""))


if __name__ == "__main__":
    clitest.main()
