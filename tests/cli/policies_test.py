"""What icvconv does with illegal input and with characters GB2312 lacks,
per option; the exit status; --report's numbers; warnings and -s."""

import os
import re

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
# a, U+20AC (3 bytes, no GB2312), b, FF (illegal), U+4E2D, U+00E4 (2 bytes,
# no GB2312), c, E4 (illegal: 41 breaks the sequence and is text), A, d
DATA = b"a\xe2\x82\xacb\xff\xe4\xb8\xad\xc3\xa4c\xe4\x41d"
ZH = b"\xd6\xd0"
TRANSLIT_LIB = os.path.exists(os.environ.get("ICV_TRANSLIT_PATH", ""))


def report(err):
    """The report's lines as {label: value}."""
    return dict(re.findall(r"^ {2,}(\S.*?:)\s+(.*)$", err, re.M))


class Policies(CliTest):
    def test_each_treatment_with_its_output_status_and_report(self):
        euro, auml = (b"EUR", b"a") if TRANSLIT_LIB else (b"?", b"?")
        cases = [
            # options, output, status, no-equivalent words, illegal words
            (["--illegal=subst", "--unconvertible=replace"], b"a?b?" + ZH + b"?c?Ad", 0,
             'replaced with "?"', 'replaced with "?"'),
            (["--illegal=discard", "--unconvertible=replace"], b"a?b" + ZH + b"?cAd", 1,
             'replaced with "?"', "dropped"),
            (["--illegal=hex", "--unconvertible=replace"], b"a?bIL--FF" + ZH + b"?cIL--E4Ad",
             0, 'replaced with "?"', "written as IL-- markers"),
            (["--illegal=subst", "--unconvertible=discard"], b"ab?" + ZH + b"c?Ad", 1,
             "dropped", 'replaced with "?"'),
            (["--illegal=subst", "--unconvertible=hex"],
             b"aNI--E2NI--82NI--ACb?" + ZH + b"NI--C3NI--A4c?Ad", 0, "written as NI-- markers",
             'replaced with "?"'),
            (["-c"], b"ab" + ZH + b"cAd", 1, "dropped", "dropped"),
            (["-t", "GB2312//IGNORE"], b"ab" + ZH + b"cAd", 1, "dropped", "dropped"),
            (["-c", "--illegal=hex"], b"abIL--FF" + ZH + b"cIL--E4Ad", 1, "dropped",
             "written as IL-- markers"),
            (["-c", "--unconvertible=replace"], b"a?b" + ZH + b"?cAd", 1, 'replaced with "?"',
             "dropped"),
            (["-t", "GB2312//TRANSLIT", "--illegal=subst"],
             b"a" + euro + b"b?" + ZH + auml + b"c?Ad", 0, "transliterated", 'replaced with "?"'),
            # -c with //TRANSLIT: transliteration wins for characters GB2312
            # lacks; illegal input is dropped.
            (["-c", "-t", "GB2312//TRANSLIT"], b"a" + euro + b"b" + ZH + auml + b"cAd", 1,
             "transliterated", "dropped"),
        ]
        for options, want, status, nonid_words, illegal_words in cases:
            with self.subTest(options=options):
                rc, out, err = run(CONV + options + ["--report"], DATA)
                self.assertEqual(out, want, err)
                self.assertEqual(rc, status, err)
                r = report(err)
                self.assertEqual(r["read:"], "15 bytes")
                self.assertEqual(r["converted identically:"], "8 bytes of input")
                self.assertTrue(r["no equivalent in GB2312:"].startswith(
                    "2 characters (5 bytes of input), "), err)
                self.assertEqual(r["first:"], "<stdin>, line 1, column 2")
                self.assertEqual((r["U+20AC '\u20ac':"], r["U+00E4 '\u00e4':"]), ("1", "1"))
                self.assertIn(nonid_words, r["no equivalent in GB2312:"])
                self.assertEqual(r["illegal sequences:"], "2 (2 bytes), " + illegal_words)
                self.assertEqual(r["written:"], "%d bytes" % len(want))

    def test_report_of_a_stopped_run(self):
        # By default the first character GB2312 lacks stops the run.
        rc, out, err = run(CONV + ["--report"], DATA)
        self.assertEqual((rc, out), (1, b"a"))
        self.assertIn("icvconv: <stdin>: cannot convert U+20AC '\u20ac' at line 1, column 2"
                      " (byte offset 1)\n", err)
        r = report(err)
        self.assertEqual(r["read:"], "15 bytes")
        self.assertEqual(r["no equivalent in GB2312:"],
                         "1 character (3 bytes of input), stopped the conversion")
        self.assertEqual(r["illegal sequences:"], "0 (0 bytes)")
        self.assertEqual(r["written:"], "1 byte")
        # What came after the stop was not converted, identically or not.
        self.assertEqual(r["converted identically:"], "1 bytes of input")
        self.assertEqual(r["not converted:"], "11 bytes of input")
        # Replacing those, illegal input stops it.
        rc, out, err = run(CONV + ["--unconvertible=replace", "--report"], DATA)
        self.assertEqual((rc, out), (1, b"a?b"))
        self.assertIn("illegal input at line 1, column 4 (byte offset 5): byte FF", err)
        r = report(err)
        self.assertEqual(r["read:"], "15 bytes")
        self.assertEqual(r["no equivalent in GB2312:"],
                         '1 character (3 bytes of input), replaced with "?"')
        self.assertEqual(r["illegal sequences:"], "1 (1 byte), stopped the conversion")
        self.assertEqual(r["written:"], "3 bytes")

    def test_report_of_a_byte_order_mark(self):
        # Dropped, and so neither converted nor left unconverted.
        rc, out, err = run(CONV + ["--report"], b"\xef\xbb\xbfabc")
        self.assertEqual((rc, out), (0, b"abc"), err)
        r = report(err)
        self.assertEqual(r["byte-order marks dropped:"], "3 bytes")
        self.assertEqual(r["converted identically:"], "3 bytes of input")
        self.assertNotIn("not converted:", r)

    def test_report_counts_over_several_inputs_and_a_cut_off_end(self):
        a = self.write("a.txt", b"x\xe2\x82\xac\xe4\xb8")
        b = self.write("b.txt", b"\xc3\xa4y\xff")
        rc, out, err = run(CONV + ["--illegal=subst", "--unconvertible=replace", "--report", a, b])
        self.assertEqual((rc, out), (0, b"x??" + b"?y?"), err)
        self.assertIn("(UTF-8 -> GB2312, 2 inputs)", err)
        r = report(err)
        self.assertEqual(r["read:"], "10 bytes")
        self.assertEqual(r["converted identically:"], "2 bytes of input")
        self.assertTrue(r["no equivalent in GB2312:"].startswith("2 characters (5 bytes"), err)
        # The first is in the first file; the most frequent first, then in
        # the order met.
        self.assertEqual(r["first:"], a + ", line 1, column 2")
        self.assertLess(err.index("U+20AC"), err.index("U+00E4"))
        self.assertEqual(r["illegal sequences:"], '2 (3 bytes), replaced with "?"')
        self.assertEqual(r["cut off at the end of input:"], "1 (2 bytes)")


class StrictByDefault(CliTest):
    def test_the_first_character_gb2312_lacks_stops_the_run(self):
        euro = "\u20ac".encode()
        cases = [
            # input, options, output, message
            (b"ab\ncd" + euro + b"e\n", [], b"ab\ncd",
             "cannot convert U+20AC '\u20ac' at line 2, column 3 (byte offset 5)"),
            ("\u4e2d\u6587".encode() + "\u00e4\u20ac".encode(), [], b"\xd6\xd0\xce\xc4",
             "cannot convert U+00E4 '\u00e4' at line 1, column 3 (byte offset 6)"),
            ("\U0001f600".encode(), [], b"",
             "cannot convert U+1F600 '\U0001f600' at line 1, column 1 (byte offset 0)"),
            # Controls and invisible characters are named, not printed.
            ("x\u0085".encode(), [], b"x",
             "cannot convert U+0085 at line 1, column 2 (byte offset 1)"),
            ("x\u202e".encode(), [], b"x",
             "cannot convert U+202E at line 1, column 2 (byte offset 1)"),
            # Illegal input replaced before it, then the stop.
            (b"a\xffb" + euro, ["--illegal=subst"], b"a?b",
             "cannot convert U+20AC '\u20ac' at line 1, column 4 (byte offset 3)"),
            # A restored marker right before it: its byte is written.
            (b"IL--41" + euro, ["--unhex=il"], b"\x41",
             "cannot convert U+20AC '\u20ac' at line 1, column 7 (byte offset 6)"),
            (b"x" * 100000 + euro, [], b"x" * 100000,
             "cannot convert U+20AC '\u20ac' at line 1, column 100001 (byte offset 100000)"),
        ]
        for data, options, want, message in cases:
            with self.subTest(data=data[:20], options=options):
                f = self.write("a.txt", data)
                rc, out, err = run(CONV + options + [f])
                self.assertEqual((rc, out), (1, want), err)
                self.assertEqual(err, "icvconv: %s: %s\n" % (f, message))

    def test_at_every_position_of_a_small_buffer(self):
        # The output up to the character is exact wherever reads and calls
        # cut the text, also with a marker cut by them just before it.
        for tail in [b"", b"IL--41"]:
            for prefix in range(40):
                with self.subTest(tail=tail, prefix=prefix):
                    head = ("a" * (prefix % 7) + "\u4e2d" * (prefix // 7)).encode()
                    data = head + b"x" * (prefix % 5) + tail + "\u00e4".encode() + b"rest"
                    rc, out, err = run(CONV + ["--buffer-size=16", "--unhex=il"], data)
                    want = clitest.gb2312((head + b"x" * (prefix % 5)).decode())
                    want += b"A" if tail else b""
                    self.assertEqual((rc, out), (1, want), err)
                    col = len((head + b"x" * (prefix % 5)).decode()) + len(tail) + 1
                    self.assertIn("cannot convert U+00E4 '\u00e4' at line 1, column %d (byte"
                                  " offset %d)" % (col, len(data) - 6), err)

    def test_what_goes_on_past_it(self):
        data = "a\u20acb".encode()
        translit_euro = b"EUR" if TRANSLIT_LIB else b"?"
        cases = [
            (["--unconvertible=replace"], b"a?b", 0),
            (["--unconvertible=stop"], b"a", 1),
            (["-c"], b"ab", 1),
            (["-t", "GB2312//IGNORE"], b"ab", 1),
            (["-t", "GB2312//TRANSLIT"], b"a" + translit_euro + b"b", 0),
            (["--unconvertible=hex"], b"aNI--E2NI--82NI--ACb", 0),
        ]
        for options, want, status in cases:
            with self.subTest(options=options):
                rc, out, err = run(CONV + options, data)
                self.assertEqual((rc, out), (status, want), err)

    def test_a_stopped_run_leaves_the_output_file_alone(self):
        out = self.write("out.txt", b"old\n")
        rc, stdout, err = run(CONV + ["-o", out], ("abc\n" * 100000 + "\u20ac").encode())
        self.assertEqual(rc, 1, err)
        self.assertEqual(self.read("out.txt"), b"old\n")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["out.txt"])

    def test_a_stop_in_a_later_file(self):
        a = self.write("a.txt", b"one\n")
        b = self.write("b.txt", "two \u20ac".encode())
        c = self.write("c.txt", b"three\n")
        rc, out, err = run(CONV + [a, b, c])
        self.assertEqual((rc, out), (1, b"one\ntwo "), err)
        self.assertEqual(err, "icvconv: %s: cannot convert U+20AC '\u20ac' at line 1, column 5"
                         " (byte offset 4)\n" % b)


class StopMessages(CliTest):
    def test_what_the_stop_names(self):
        # Values that are no characters are named as what they are; the
        # two characters other converters read A1A4 and A1AA as say why.
        cases = [("\xed\xa0\x80", "U+D800 (an encoded surrogate)", ""),
                 ("\xf4\x90\x80\x80", "0x110000 (not a Unicode value)", ""),
                 ("\xf8\x88\x80\x80\x80", "0x200000 (not a Unicode value)", ""),
                 ("\u30fb".encode(), "U+30FB '\u30fb'",
                  ": GB2312's A1A4 is U+00B7 '\u00b7' here, which other converters read as"
                  " U+30FB; -t GB2312//TRANSLIT writes it as A1A4"),
                 ("\u2015".encode(), "U+2015 '\u2015'",
                  ": GB2312's A1AA is U+2014 '\u2014' here, which other converters read as"
                  " U+2015; -t GB2312//TRANSLIT writes it as A1AA")]
        for data, named, hint in cases:
            if isinstance(data, str):
                data = data.encode("latin-1")
            with self.subTest(named=named):
                rc, out, err = run(CONV, b"a" + data)
                self.assertEqual((rc, out), (1, b"a"))
                self.assertEqual(err, "icvconv: <stdin>: cannot convert %s at line 1, column 2"
                                 " (byte offset 1)%s\n" % (named, hint))

    def test_translit_writes_what_the_hint_promises(self):
        if not TRANSLIT_LIB:
            self.skipTest("no transliteration library in this build")
        rc, out, err = run(["-f", "UTF-8", "-t", "GB2312//TRANSLIT"], "\u30fb\u2015".encode())
        self.assertEqual((rc, out), (0, b"\xa1\xa4\xa1\xaa"), err)


class Transliteration(CliTest):
    def test_without_the_library_a_warning_says_so_once(self):
        no_lib = ["--module-path=" + os.path.dirname(os.environ["ICV_MODULE_WITHOUT_TRANSLIT"])]
        a = self.write("a.txt", "\u570b\u8a9e\n".encode())  # 國語
        b = self.write("b.txt", "\u570b\n".encode())
        for options in [["-t", "GB2312//TRANSLIT"], ["-t", "GB2312", "--unconvertible=translit"]]:
            with self.subTest(options=options):
                rc, out, err = run(["-f", "UTF-8"] + options + no_lib + [a, b])
                self.assertEqual((rc, out), (0, b"??\n?\n"), err)
                self.assertEqual(err.count("transliteration was asked for"), 1, err)
                self.assertIn("characters GB2312 lacks are replaced with \"?\"", err)
                rc, out, err = run(["-f", "UTF-8", "-s"] + options + no_lib + [a])
                self.assertEqual((rc, err), (0, ""))

    def test_transliterated_told_from_replaced(self):
        if not TRANSLIT_LIB:
            self.skipTest("no transliteration library in this build")
        data = "\u570b\uac00\uac00".encode()  # 國 has a transliteration, 가 none
        rc, out, err = run(["-f", "UTF-8", "-t", "GB2312//TRANSLIT"], data)
        self.assertEqual((rc, out), (0, b"\xb9\xfa??"), err)
        self.assertIn("3 characters had no equivalent in GB2312 and were transliterated (1) or"
                      " replaced with \"?\" (2)", err)
        rc, out, err = run(["-f", "UTF-8", "-t", "GB2312//TRANSLIT", "--report"], data)
        r = report(err)
        self.assertEqual((r["transliterated:"], r['replaced with "?":']), ("1", "2"))

    def test_with_the_library_no_warning(self):
        if not TRANSLIT_LIB:
            self.skipTest("no transliteration library in this build")
        f = self.write("a.txt", "\u570b\u8a9e\n".encode())
        rc, out, err = run(["-f", "UTF-8", "-t", "GB2312//TRANSLIT", f])
        self.assertEqual((rc, out), (0, b"\xb9\xfa\xd3\xef\n"), err)
        self.assertNotIn("transliteration was asked for", err)


class Warnings(CliTest):
    def test_warnings_and_silence(self):
        euro = "U+20AC '\u20ac'"
        first = "(the first in <stdin> at line 1, column 2)"
        # Ten distinct characters GB2312 lacks, each once, after three U+00E4.
        many = "x" + "\u00e4" * 3 + "".join(chr(0xAC00 + i) for i in range(9))
        cases = [
            (["--unconvertible=replace"], "a\u20ac".encode(), 0,
             ['1 character had no equivalent in GB2312 and was replaced with "?" %s: %s (1)'
              % (first, euro)]),
            (["--unconvertible=replace"], "a\u20ac\u00e4\u20ac\n".encode(), 0,
             ['3 characters had no equivalent in GB2312 and were replaced with "?" %s: %s (2),'
              " U+00E4 '\u00e4' (1)" % (first, euro)]),
            (["--unconvertible=hex"], many.encode(), 0,
             ["12 characters had no equivalent in GB2312 and were written as NI-- markers %s:"
              " U+00E4 '\u00e4' (3), %s, and 2 more"
              % (first, ", ".join("U+%04X '%s' (1)" % (0xAC00 + i, chr(0xAC00 + i))
                                  for i in range(7)))]),
            (["-c"], b"a\xe2\x82\xac\xff", 1,
             ["1 character had no equivalent in GB2312 and was dropped %s: %s (1)"
              % (first, euro), "1 illegal input sequence (1 byte) was dropped"
              " (the first in <stdin> at line 1, column 3)"]),
            (["--illegal=hex"], b"\xff\xfe", 0, ["2 illegal input sequences (2 bytes) were"
                                                 " written as IL-- markers (the first in"
                                                 " <stdin> at line 1, column 1)"]),
            ([], "\u4e2d".encode(), 0, []),
        ]
        for options, data, status, warnings in cases:
            with self.subTest(options=options, data=data):
                rc, out, err = run(CONV + options, data)
                self.assertEqual(rc, status, err)
                self.assertEqual(err, "".join("icvconv: warning: %s\n" % w for w in warnings))
                rc, out, err = run(CONV + options + ["-s"], data)
                self.assertEqual((rc, err), (status, ""))


class Markers(CliTest):
    def test_markers_written_then_restored(self):
        rc, marked, err = run(CONV + ["--unconvertible=hex", "-s"], "\u20ac\u4e2d".encode())
        self.assertEqual((rc, marked), (0, b"NI--E2NI--82NI--AC" + ZH))
        # The markers (plain ASCII) back through with --unhex=ni give the raw
        # bytes they stand for.
        self.assertConverts(CONV + ["--unhex=ni"], b"NI--E2NI--82NI--AC", b"\xe2\x82\xac")
        cases = [
            ("il", b"xIL--FFyNI--41", b"x\xffyNI--41"),
            ("ni", b"xIL--FFyNI--41", b"xIL--FFyA"),
            ("both", b"xIL--ffyNI--41", b"x\xffyA"),
        ]
        for which, data, want in cases:
            with self.subTest(which=which):
                self.assertConverts(CONV + ["--unhex=" + which], data, want)
        rc, out, err = run(CONV + ["--unhex=il", "--report"], b"IL--41")
        self.assertEqual(out, b"A")
        self.assertIn("not counted", report(err)["markers restored:"])


if __name__ == "__main__":
    clitest.main()
