"""Runs the built icvconv as a user would, for the CLI's end-to-end tests.

The tests get the program from the environment variable ICVCONV (set by
CTest) and never set ICV_MODULE_PATH: the program must find its module on
its own.
"""

import ctypes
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


BEHAV_ILLEGAL_SUBST = 0x0002


def module_illegal_length(data):
    """How many bytes at the start of data the module itself takes as one
    illegal sequence: replacing it with room for one replacement only, it
    stops right after the sequence.  The module is asked directly, not
    through icvconv, so that messages can be checked against its judgement."""
    lib = ctypes.CDLL(os.path.join(os.environ["ICV_MODULE_DIR"], "UTF-8%GB2312.so"))
    lib._icv_open_attr.restype = ctypes.c_void_p
    lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
    lib._icv_iconv.restype = ctypes.c_size_t
    lib._icv_iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
    lib._icv_close.argtypes = [ctypes.c_void_p]
    cd = lib._icv_open_attr(BEHAV_ILLEGAL_SUBST, None)
    try:
        buf = ctypes.create_string_buffer(bytes(data), len(data))
        inp = ctypes.c_char_p(ctypes.addressof(buf))
        inleft = ctypes.c_size_t(len(data))
        out = ctypes.create_string_buffer(1)
        outp = ctypes.c_char_p(ctypes.addressof(out))
        outleft = ctypes.c_size_t(1)
        lib._icv_iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                       ctypes.byref(outleft))
        return len(data) - inleft.value
    finally:
        lib._icv_close(cd)


def named_bytes(data):
    """The words a message uses for the illegal sequence at the start of data."""
    seq = data[:module_illegal_length(data)]
    return ("byte " if len(seq) == 1 else "bytes ") + " ".join("%02X" % b for b in seq)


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
