"""icvconv's output against the C library's `iconv -f UTF-8 -t GB2312` on the
same files: a text over every GB2312 character and the zh_cn corpus.  The
seven places where this module's GB2312 table differs from the C library's
are checked one by one, with both sides' results."""

import os
import shutil
import subprocess
import sys
import unittest

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]

# character: (this module's bytes, the C library's bytes or None where it
# cannot convert the character)
DIFFERENCES = {
    "\u00b7": (b"\xa1\xa4", None),
    "\u2014": (b"\xa1\xaa", None),
    "\ue810": (b"\xd7\xfa", None),
    "\ue811": (b"\xd7\xfb", None),
    "\ue812": (b"\xd7\xfc", None),
    "\ue813": (b"\xd7\xfd", None),
    "\ue814": (b"\xd7\xfe", None),
    "\u30fb": (b"?", b"\xa1\xa4"),
    "\u2015": (b"?", b"\xa1\xaa"),
}


def glibc(path, *options):
    p = subprocess.run(["iconv", *options, "-f", "UTF-8", "-t", "GB2312", path],
                       capture_output=True, env=clitest.env(), timeout=60)
    return p.returncode, p.stdout


def every_gb2312_character():
    """Each character of the GB2312 set by Python's codec, in code order."""
    chars = []
    for b1 in range(0xA1, 0xF8):
        for b2 in range(0xA1, 0xFF):
            try:
                chars.append(bytes([b1, b2]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return chars


@unittest.skipIf(shutil.which("iconv") is None, "the C library's iconv is not installed")
class AgainstGlibc(CliTest):
    def test_every_gb2312_character(self):
        chars = [c for c in every_gb2312_character() if c not in DIFFERENCES]
        self.assertEqual(len(chars), 7445 - 2)
        lines = ["".join(chars[i:i + 47]) + " %d ascii, text\n" % i
                 for i in range(0, len(chars), 47)]
        f = self.write("all.txt", "".join(lines).encode())
        ref_rc, ref = glibc(f)
        self.assertEqual(ref_rc, 0)
        rc, out, err = run(CONV + [f])
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, ref)
        self.assertEqual(out, "".join(lines).encode("gb2312"))

    def test_the_seven_differences(self):
        for c, (ours, theirs) in DIFFERENCES.items():
            with self.subTest(char="U+%04X" % ord(c)):
                f = self.write("one.txt", ("x" + c + "y\n").encode())
                rc, out, err = run(CONV + ["--unconvertible=replace", "-s", f])
                self.assertEqual((rc, out), (0, b"x" + ours + b"y\n"), err)
                ref_rc, ref = glibc(f)
                if theirs is None:
                    self.assertNotEqual(ref_rc, 0, "the C library converts it after all")
                else:
                    self.assertEqual((ref_rc, ref), (0, b"x" + theirs + b"y\n"))

    def test_corpus(self):
        corpus = os.environ.get("ICV_CORPUS_ZH_CN", "")
        if not corpus or not os.access(corpus, os.R_OK):
            self.skipTest("no readable zh_cn corpus")
        with open(corpus, "rb") as f:
            text = f.read().decode("utf-8")

        # The C library's answer for every distinct character, one per line;
        # with -c a character it cannot convert leaves its line empty.
        distinct = sorted(set(text) - {"\n"})
        probe = self.write("distinct.txt", "\n".join(distinct).encode() + b"\n")
        _, ref_lines = glibc(probe, "-c")
        answers = ref_lines.split(b"\n")[:-1]
        self.assertEqual(len(answers), len(distinct))
        theirs = dict(zip(distinct, answers))
        theirs["\n"] = b"\n"
        missing = sorted(c for c, b in theirs.items() if not b)

        # Where the C library has the character, ours is the same but for the
        # listed differences; where it has none, ours writes "?" unless the
        # character is one of the differences.
        want = b""
        for c in text:
            if c in DIFFERENCES:
                want += DIFFERENCES[c][0]
            else:
                want += theirs[c] or b"?"
        rc, out, err = run(CONV + ["--unconvertible=replace", "-s", corpus])
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, want)
        print("corpus: %d characters, %d distinct; the C library lacks %s; differences met: %s"
              % (len(text), len(distinct), " ".join("U+%04X" % ord(c) for c in missing),
                 " ".join("U+%04X" % ord(c) for c in sorted(set(text) & set(DIFFERENCES)))),
              file=sys.stderr)

        # The same file without those characters: byte for byte the C
        # library's output.
        valid = "".join(c for c in text if theirs[c] and c not in DIFFERENCES)
        f = self.write("valid.txt", valid.encode())
        ref_rc, ref = glibc(f)
        self.assertEqual(ref_rc, 0)
        rc, out, err = run(CONV + [f])
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, ref)


if __name__ == "__main__":
    clitest.main()
