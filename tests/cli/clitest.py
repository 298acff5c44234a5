"""Runs the built icvconv as a user would, for the CLI's end-to-end tests.

The tests get the program from the environment variable ICVCONV (set by
CTest) and never set ICV_MODULE_PATH: the program must find its module on
its own.
"""

import os
import subprocess
import tempfile
import unittest

ICVCONV = os.environ.get("ICVCONV", "")
SOURCE_DIR = os.environ.get("ICV_SOURCE_DIR", "")


def env():
    e = dict(os.environ)
    e.pop("ICV_MODULE_PATH", None)
    e["LC_ALL"] = "C"
    return e


def run(args, stdin=b"", cwd=None):
    """Runs icvconv with args; returns (exit status, stdout bytes, stderr text)."""
    p = subprocess.run([ICVCONV] + list(args), input=stdin, capture_output=True,
                       env=env(), cwd=cwd, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def gb2312(text):
    """The expected output for text whose characters GB2312 has or lacks
    (lacking ones become "?"), by Python's codec.  Not for U+00B7, U+2014,
    U+30FB, U+2015 or U+E810..E814, where the tables differ."""
    return text.encode("gb2312", errors="replace")


class CliTest(unittest.TestCase):
    def setUp(self):
        if not ICVCONV:
            self.fail("ICVCONV is not set")
        self._tmp = tempfile.TemporaryDirectory(prefix="icvconv-test-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertConverts(self, args, stdin, want, status=0):
        rc, out, err = run(args, stdin)
        self.assertEqual(out, want, err)
        self.assertEqual(rc, status, err)
        return err


def main():
    unittest.main(verbosity=2)
