"""icvconv from GB2312 to UTF-8: the code names, the listing, where illegal
GB2312 input is reported, and the lossless round trip through markers."""

import subprocess

import clitest
from clitest import CliTest, run

CONV = ["-f", "GB2312", "-t", "UTF-8"]
ZHONG, WEN = b"\xd6\xd0", b"\xce\xc4"  # U+4E2D, U+6587
ZHONG_UTF8, WEN_UTF8 = "\u4e2d".encode(), "\u6587".encode()
REPLACEMENT = "\ufffd".encode()

# Everything that the markers must carry: invalid UTF-8, overlong forms,
# characters GB2312 lacks, NULs, marker-like text that is no marker, and a
# character cut off by the end of the file.
LOSSY = (b"a\xff\xfeb\xe4\x41\xc0\xaf\xe0\x80\xaf\xe0\x80\x80\xf0\x80\x80\x80"
         b"\xed\xa0\x80\xf4\x90\x80\x80\xf8\x88\x80\x80\x80"
         + "\u4e2d\u00b7\u2014\u30fb\u2015\u20ac\u00e4\U0001f600 line\n".encode()
         + b"\x00\x00IL-\xff-41 NI--4\xc3\xa41 il--41 IL--\n\xe4\xb8")


class Reverse(CliTest):
    def test_code_names(self):
        for f in ["GB2312", "gb2312", "EUC-CN", "euc-cn", "EUCCN", "CSGB2312", "csgb2312"]:
            for t in ["UTF-8", "utf-8", "UTF8", "utf8"]:
                with self.subTest(f=f, t=t):
                    self.assertConverts(["-f", f, "-t", t], b"a" + ZHONG + b"\n",
                                        b"a" + ZHONG_UTF8 + b"\n")

    def test_files_and_the_table_of_the_module(self):
        a = self.write("a.txt", ZHONG + b"\xa1\xa4\xa1\xaa\xd7\xfa\n")
        self.assertConverts(CONV + [a], b"", ZHONG_UTF8 + "\u00b7\u2014\ue810\n".encode())

    def test_list_names_both_conversions(self):
        rc, out, err = run(["-l"])
        self.assertEqual(rc, 0, err)
        lines = out.decode().splitlines()
        forward = [l for l in lines if "UTF-8 -> GB2312" in l]
        reverse = [l for l in lines if "GB2312 -> UTF-8" in l]
        self.assertEqual(len(forward), 1, out)
        self.assertEqual(len(reverse), 1, out)
        for name in ["GB2312", "EUC-CN", "EUCCN", "CSGB2312", "UTF8"]:
            self.assertIn(name, reverse[0])

    def test_positions_of_illegal_input(self):
        # Columns count characters: a GB2312 character is one column.
        cases = [
            (ZHONG + b"\n" + WEN + ZHONG + b"\xff", ZHONG_UTF8 + b"\n" + WEN_UTF8 + ZHONG_UTF8,
             "illegal input at line 2, column 3 (byte offset 7): byte FF"),
            (b"ab" + ZHONG + b"\xaa\xa1z", b"ab" + ZHONG_UTF8,
             "illegal input at line 1, column 4 (byte offset 4): bytes AA A1"),
            # A first byte without its second is illegal by itself.
            (b"x\n\n" + ZHONG + b"\xd6Ay", b"x\n\n" + ZHONG_UTF8,
             "illegal input at line 3, column 2 (byte offset 5): byte D6"),
            (b"\xf8\xa1\xa1", b"", "illegal input at line 1, column 1 (byte offset 0): byte F8"),
            (WEN + b"ab\xd6", WEN_UTF8 + b"ab",
             "incomplete character at the end of the input at line 1, column 4 (byte offset 4): "
             "byte D6"),
        ]
        for data, want, message in cases:
            with self.subTest(data=data):
                err = self.assertConverts(CONV, data, want, status=1)
                self.assertIn("icvconv: <stdin>: " + message, err)

    def test_position_is_per_file(self):
        a = self.write("a.txt", ZHONG * 3 + b"\n")
        b = self.write("b.txt", WEN + b"\xa0")
        err = self.assertConverts(CONV + [a, b], b"", ZHONG_UTF8 * 3 + b"\n" + WEN_UTF8, status=1)
        self.assertIn(b + ": illegal input at line 1, column 2 (byte offset 2): byte A0", err)

    def test_treatments_of_illegal_input(self):
        data = b"a\xd6Ab\xaa\xa1c\xff" + ZHONG + b"\xd6"
        cases = [
            (["--illegal=subst"], b"a" + REPLACEMENT + b"Ab" + REPLACEMENT + b"c" + REPLACEMENT
             + ZHONG_UTF8 + REPLACEMENT, 0),
            (["--illegal=discard"], b"aAbc" + ZHONG_UTF8, 1),
            (["-c"], b"aAbc" + ZHONG_UTF8, 1),
            (["--illegal=hex"], b"aIL--D6AbIL--AAIL--A1cIL--FF" + ZHONG_UTF8 + b"IL--D6", 0),
        ]
        for options, want, status in cases:
            with self.subTest(options=options):
                self.assertConverts(CONV + options, data, want, status=status)

    def test_markers_restored(self):
        self.assertConverts(CONV + ["--unhex=both"], b"xIL--FFyNI--E4NI--b8NI--AD" + ZHONG,
                            b"x\xffy" + ZHONG_UTF8 + ZHONG_UTF8)
        self.assertConverts(CONV + ["--unhex=il"], b"IL--41NI--41", b"ANI--41")
        self.assertConverts(CONV + ["--unhex=ni"], b"IL--41NI--41", b"IL--41A")
        self.assertConverts(CONV, b"IL--41", b"IL--41")

    def test_round_trip_through_markers_gives_the_file_back(self):
        a = self.write("a.txt", LOSSY)
        p = subprocess.run(
            '"$ICVCONV" --illegal=hex --unconvertible=hex -f UTF-8 -t GB2312 a.txt | '
            '"$ICVCONV" --unhex=both -f GB2312 -t UTF-8',
            shell=True, cwd=self.tmp, capture_output=True, timeout=60,
            env=dict(clitest.env(), ICVCONV=clitest.ICVCONV, LC_ALL="C"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, LOSSY, p.stderr)

    def test_round_trip_of_a_file_larger_than_the_read_buffer(self):
        # Markers and characters are cut by icvconv's reads, in both steps.
        data = LOSSY * 30000
        a = self.write("big.txt", data)
        rc, marked, err = run(["--illegal=hex", "--unconvertible=hex", "-f", "UTF-8", "-t",
                               "GB2312", "-o", self.path("big.gb"), a])
        self.assertEqual(rc, 0, err)
        rc, back, err = run(["--unhex=both"] + CONV + [self.path("big.gb")])
        self.assertEqual(rc, 0, err)
        self.assertEqual(back, data)


if __name__ == "__main__":
    clitest.main()
