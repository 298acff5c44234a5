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
            (["--illegal=subst"], b"a?b?" + ZH + b"?c?Ad", 0, 'replaced with "?"',
             'replaced with "?"'),
            (["--illegal=discard"], b"a?b" + ZH + b"?cAd", 1, 'replaced with "?"', "dropped"),
            (["--illegal=hex"], b"a?bIL--FF" + ZH + b"?cIL--E4Ad", 0, 'replaced with "?"',
             "written as IL-- markers"),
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
                self.assertTrue(r["no equivalent in GB2312:"].startswith("5 bytes of input, "), err)
                self.assertIn(nonid_words, r["no equivalent in GB2312:"])
                self.assertEqual(r["illegal sequences:"], "2 (2 bytes), " + illegal_words)
                self.assertEqual(r["written:"], "%d bytes" % len(want))

    def test_report_of_a_stopped_run(self):
        rc, out, err = run(CONV + ["--report"], DATA)
        self.assertEqual((rc, out), (1, b"a?b"))
        self.assertIn("illegal input at line 1, column 4 (byte offset 5): byte FF", err)
        r = report(err)
        self.assertEqual(r["read:"], "15 bytes")
        self.assertEqual(r["no equivalent in GB2312:"], '3 bytes of input, replaced with "?"')
        self.assertEqual(r["illegal sequences:"], "1 (1 byte), stopped the conversion")
        self.assertEqual(r["written:"], "3 bytes")

    def test_report_counts_over_several_inputs_and_a_cut_off_end(self):
        a = self.write("a.txt", b"x\xe2\x82\xac\xe4\xb8")
        b = self.write("b.txt", b"\xc3\xa4y\xff")
        rc, out, err = run(CONV + ["--illegal=subst", "--report", a, b])
        self.assertEqual((rc, out), (0, b"x??" + b"?y?"), err)
        self.assertIn("(UTF-8 -> GB2312, 2 inputs)", err)
        r = report(err)
        self.assertEqual(r["read:"], "10 bytes")
        self.assertEqual(r["converted identically:"], "2 bytes of input")
        self.assertTrue(r["no equivalent in GB2312:"].startswith("5 bytes"), err)
        self.assertEqual(r["illegal sequences:"], '2 (3 bytes), replaced with "?"')
        self.assertEqual(r["cut off at the end of input:"], "1 (2 bytes)")


class Warnings(CliTest):
    def test_warnings_and_silence(self):
        cases = [
            ([], b"a\xe2\x82\xac", 0, ['3 bytes of input had no equivalent in GB2312 and were '
                                       'replaced with "?"']),
            (["-c"], b"a\xe2\x82\xac\xff", 1, ["3 bytes of input had no equivalent in GB2312"
                                               " and were dropped",
                                               "1 illegal input sequence (1 byte) was dropped"]),
            (["--illegal=hex"], b"\xff\xfe", 0, ["2 illegal input sequences (2 bytes) were"
                                                 " written as IL-- markers"]),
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
