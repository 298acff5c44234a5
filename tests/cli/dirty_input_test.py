"""Dirty input through icvconv: an overlong form is illegal input, reported
with its place and its own bytes; the byte that breaks a sequence is kept as
text (a line feed, a quote, the next character), also across the end of a
read buffer; markers written for such input turn back into its bytes."""

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
ZHONG = "\u4e2d".encode()          # GB2312 D6 D0
ZH = b"\xd6\xd0"
# "../<" spelled with overlong forms.
OVERLONG_PATH = b"\xe0\x80\xae\xe0\x80\xae\xe0\x80\xaf\xf0\x80\x80\xbc"


class BrokenSequences(CliTest):
    def test_a_lone_lead_byte_keeps_what_follows(self):
        cases = [
            # options, input, output
            (["-c"], b"ab\xe4\ncd\n", b"ab\ncd\n"),
            (["--illegal=subst"], b"ab\xe4\ncd\n", b"ab?\ncd\n"),
            (["--illegal=hex"], b"ab\xe4\ncd\n", b"abIL--E4\ncd\n"),
            (["-c"], b"x\xe4" + ZHONG + b"y", b"x" + ZH + b"y"),
            (["--illegal=subst"], b'<a title="\xe4">', b'<a title="?">'),
            (["--illegal=discard"], b"\xe4\xb8A\xf0\x9f\x98B", b"AB"),
        ]
        for options, data, want in cases:
            with self.subTest(options=options, data=data):
                rc, out, err = run(CONV + options, data)
                self.assertEqual(out, want, err)

    def test_both_lines_and_the_count_with_c(self):
        rc, out, err = run(CONV + ["-c", "--report"], b"ab\xe4\ncd\n")
        self.assertEqual((rc, out), (1, b"ab\ncd\n"), err)
        self.assertIn("illegal sequences:             1 (1 byte), dropped", err)
        self.assertIn("converted identically:         6 bytes of input", err)

    def test_the_breaking_byte_after_the_end_of_a_read(self):
        # The lead byte ends the first 16-byte read, the line feed begins the
        # next one.
        for lead_at in range(12, 20):
            with self.subTest(lead_at=lead_at):
                data = b"a" * lead_at + b"\xe4\nz\n"
                rc, out, err = run(CONV + ["-c", "--buffer-size=16"], data)
                self.assertEqual(out, b"a" * lead_at + b"\nz\n", err)

    def test_the_message_names_only_the_illegal_bytes(self):
        cases = [
            (b"ab\xe4\ncd\n", 1, 3, 2, "byte E4"),
            (b"ab\xe4cd", 1, 3, 2, "byte E4"),
            (b"\xe4\xb8A", 1, 1, 0, "bytes E4 B8"),
            (b"x\nyz\xfc\x84\x80\x80\x80A", 2, 3, 4, "bytes FC 84 80 80 80"),
            (b"\xd6\xd0" + b"q", 1, 1, 0, "byte D6"),
        ]
        for data, line, col, offset, what in cases:
            with self.subTest(data=data):
                rc, out, err = run(CONV, data)
                self.assertEqual(rc, 1, err)
                self.assertEqual(
                    err, "icvconv: <stdin>: illegal input at line %d, column %d (byte offset %d):"
                    " %s\n" % (line, col, offset, what))


class OverlongForms(CliTest):
    def test_an_overlong_slash_is_illegal_input_at_its_place(self):
        rc, out, err = run(CONV, b"\xe0\x80\xaf")
        self.assertEqual((rc, out), (1, b""))
        self.assertEqual(
            err, "icvconv: <stdin>: illegal input at line 1, column 1 (byte offset 0):"
            " bytes E0 80 AF\n")
        rc, out, err = run(CONV, b"a/\n\xe0\x80\xafb")
        self.assertEqual((rc, out), (1, b"a/\n"))
        self.assertEqual(
            err, "icvconv: <stdin>: illegal input at line 2, column 1 (byte offset 3):"
            " bytes E0 80 AF\n")

    def test_an_overlong_path_never_comes_out_as_one(self):
        cases = [
            ([], b"", 1),
            (["-c"], b"", 1),
            (["--illegal=subst"], b"????", 0),
            (["--illegal=hex"], b"IL--E0IL--80IL--AEIL--E0IL--80IL--AEIL--E0IL--80IL--AF"
                                b"IL--F0IL--80IL--80IL--BC", 0),
        ]
        for options, want, status in cases:
            with self.subTest(options=options):
                rc, out, err = run(CONV + options, OVERLONG_PATH)
                self.assertEqual((rc, out), (status, want), err)
                self.assertNotIn(b"..", out)

    def test_an_overlong_nul_is_no_nul(self):
        rc, out, err = run(CONV + ["--illegal=subst", "--report"], b"a\xe0\x80\x80b")
        self.assertEqual((rc, out), (0, b"a?b"), err)
        self.assertIn("illegal sequences:             1 (3 bytes)", err)

    def test_the_shortest_forms_still_convert(self):
        text = "\u00a4\u4e2d\u0800".encode()  # GB2312 A1 E8, D6 D0, and one it lacks
        rc, out, err = run(CONV + ["--unconvertible=replace"], text)
        self.assertEqual((rc, out), (0, b"\xa1\xe8" + ZH + b"?"), err)


class MarkersOfDirtyInput(CliTest):
    def test_written_markers_restore_the_bytes(self):
        for data in [OVERLONG_PATH, b"ab\xe4\ncd\n", b'<a title="\xe4">', b"x\xe4\xb8Ay"]:
            with self.subTest(data=data):
                rc, marked, err = run(CONV + ["--illegal=hex"], data)
                self.assertEqual(rc, 0, err)
                rc, back, err = run(CONV + ["--unhex=il"], marked)
                self.assertEqual((rc, back), (0, data), err)


if __name__ == "__main__":
    clitest.main()
