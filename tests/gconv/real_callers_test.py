#!/usr/bin/env python3
"""Programs that call iconv(3) themselves, iconv(1) and Perl's Text::Iconv,
each run once through glibc's own steps and once with GCONV_PATH naming the
directory of ours: the same bytes and exit status, but for the documented
exceptions (the table rows where the GB2312 tables differ, and //TRANSLIT,
which transliterates through the transliteration library).

Environment: ICV_GCONV_DIR (the steps' directory), ICV_CORPUS_ZH_CN (a
UTF-8 text)."""
import os
import shutil
import subprocess
import unittest

GCONV_DIR = os.environ["ICV_GCONV_DIR"]
CORPUS = os.environ["ICV_CORPUS_ZH_CN"]

# The characters of the rows where the two GB2312 tables differ.
DIFFERING = "\u00b7\u2014\u2015\u30fb" + "".join(chr(c) for c in range(0xE810, 0xE815))


def environment(ours):
    env = {k: v for k, v in os.environ.items() if k != "GCONV_PATH"}
    env["LC_ALL"] = "C"
    if ours:
        env["GCONV_PATH"] = GCONV_DIR
    return env


def run(args, data, ours):
    p = subprocess.run(args, input=data, capture_output=True, env=environment(ours), timeout=60)
    return p.returncode, p.stdout


def in_gb2312(c):
    try:
        c.encode("gb2312")
        return c not in DIFFERING
    except UnicodeEncodeError:
        return False


def corpus_text():
    """The corpus without the characters that GB2312 lacks or that the two
    tables map differently."""
    with open(CORPUS, encoding="utf-8") as f:
        return "".join(c for c in f.read() if in_gb2312(c))


# Text with what GB2312 lacks (the euro sign, a Traditional character, an
# emoji) and illegal UTF-8 (a lone continuation byte, an overlong slash).
MIXED = "中文 abc €5 國 😀\n".encode() + b"x\x80y\xc0\xafz\n"


class IconvProgram(unittest.TestCase):
    def setUp(self):
        if shutil.which("iconv") is None:
            self.skipTest("no iconv(1)")

    def same(self, args, data):
        glibc = run(["iconv"] + args, data, False)
        ours = run(["iconv"] + args, data, True)
        self.assertEqual(ours, glibc, f"iconv {' '.join(args)}")
        return ours

    def test_translit_uses_the_library(self):
        status, out = run(["iconv", "-f", "UTF-8", "-t", "GB2312//TRANSLIT"], "國語".encode(), True)
        self.assertEqual((status, out), (0, b"\xb9\xfa\xd3\xef"))
        status, out = run(["iconv", "-f", "UTF-8", "-t", "GB2312//TRANSLIT"], "國語".encode(), False)
        self.assertEqual((status, out), (0, b"??"))

    def test_translit_without_the_library_is_glibc(self):
        self.same(["-f", "UTF-8", "-t", "GB2312//TRANSLIT"], "€ ß 😀\n".encode())

    def test_text_both_directions(self):
        text = corpus_text().encode()
        status, gb = self.same(["-f", "UTF-8", "-t", "GB2312"], text)
        self.assertEqual(status, 0)
        self.assertGreater(len(gb), 1000)
        status, back = self.same(["-f", "GB2312", "-t", "UTF-8"], gb)
        self.assertEqual((status, back), (0, text))

    def test_omit_invalid(self):
        for args in (["-c", "-f", "UTF-8", "-t", "GB2312"], ["-f", "UTF-8", "-t", "GB2312//IGNORE"],
                     ["-c", "-f", "UTF-8", "-t", "GB2312//TRANSLIT"]):
            with self.subTest(args=args):
                data = MIXED.replace("國".encode(), b"") if "GB2312//TRANSLIT" in args else MIXED
                self.same(args, data)

    def test_stops_at_the_first_problem(self):
        for data in (MIXED, b"abc\xa2\xa1def", b"ab\xb0"):
            for args in (["-f", "UTF-8", "-t", "GB2312"], ["-f", "GB2312", "-t", "UTF-8"],
                         ["-c", "-f", "GB2312", "-t", "UTF-8"]):
                with self.subTest(data=data, args=args):
                    self.same(args, data)

    def test_other_sources(self):
        text = corpus_text()[:2000]
        for source, codec in (("UTF-16LE", "utf-16-le"), ("UTF-32", "utf-32"),
                              ("GB18030", "gb18030")):
            with self.subTest(source=source):
                self.same(["-f", source, "-t", "GB2312"], text.encode(codec))


PERL = r'''
use strict;
use Text::Iconv;
Text::Iconv->raise_error(0);
my ($from, $to) = @ARGV;
local $/;
my $in = <STDIN>;
my $cd = Text::Iconv->new($from, $to) or die "cannot open $from -> $to\n";
my $out = $cd->convert($in);
print defined $out ? "ok:" . unpack("H*", $out) : "undef";
print " retval:", (defined $cd->retval ? $cd->retval : "undef"), "\n";
'''


class PerlTextIconv(unittest.TestCase):
    def setUp(self):
        if subprocess.run(["perl", "-MText::Iconv", "-e", "1"], capture_output=True).returncode:
            self.skipTest("no Text::Iconv (Debian: libtext-iconv-perl)")

    def perl(self, frm, to, data, ours):
        return run(["perl", "-e", PERL, frm, to], data, ours)

    def test_translit(self):
        status, out = self.perl("UTF-8", "GB2312//TRANSLIT", "國語".encode(), True)
        self.assertEqual((status, out), (0, b"ok:b9fad3ef retval:2\n"))

    def test_same_as_glibc(self):
        cases = [("UTF-8", "GB2312", corpus_text()[:3000].encode()),
                 ("UTF-8", "GB2312", MIXED),
                 ("UTF-8", "GB2312//IGNORE", MIXED),
                 ("UTF-8", "GB2312//TRANSLIT", "€ ß\n".encode()),
                 ("GB2312", "UTF-8", b"\xd6\xd0\xce\xc4\xa2\xa1abc"),
                 ("GB2312", "UTF-8//IGNORE", b"\xd6\xd0\xce\xc4\xa2\xa1abc\xb0")]
        for frm, to, data in cases:
            with self.subTest(frm=frm, to=to, data=data[:20]):
                self.assertEqual(self.perl(frm, to, data, True), self.perl(frm, to, data, False))


if __name__ == "__main__":
    unittest.main()
