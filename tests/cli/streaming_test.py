"""Streaming: inputs larger than the read buffer, with a character, an
illegal sequence or a marker across every position of a buffer boundary; the
place reported for illegal input; a character cut off at the end."""

import re

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
# Characters GB2312 lacks become "?" instead of stopping the run.
REPLACE = CONV + ["--unconvertible=replace"]
SMALL = 16  # the smallest read buffer icvconv accepts
REAL = 1 << 20  # its default
A_UMLAUT = "\u00e4"    # 2 bytes, not in GB2312
ZHONG = "\u4e2d"       # 3 bytes, D6 D0
GRIN = "\U0001f600"    # 4 bytes, not in GB2312
NONID = {A_UMLAUT, GRIN}


def report_value(err, label):
    m = re.search(r"^  " + re.escape(label) + r"\s+(\d+)", err, re.M)
    assert m, err
    return int(m.group(1))


def report_lost(err):
    """The report's (characters, bytes of input) without equivalent."""
    m = re.search(r"^  no equivalent in GB2312:\s+(\d+) characters? \((\d+) bytes? of input\)",
                  err, re.M)
    assert m, err
    return int(m.group(1)), int(m.group(2))


def nonid(text):
    lost = [c for c in text if c in NONID]
    return len(lost), sum(len(c.encode()) for c in lost)


class Boundaries(CliTest):
    def check(self, text, options):
        # From a file, so that every read but the last is full.
        f = self.write("in.txt", text.encode())
        rc, out, err = run(REPLACE + options + ["--report", f])
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, clitest.gb2312(text))
        self.assertEqual(report_lost(err), nonid(text))
        self.assertEqual(report_value(err, "illegal sequences:"), 0)

    def test_character_across_every_position_of_a_small_buffer(self):
        # Reads of 16 bytes, and calls of 8 input bytes (the output buffer
        # sets the size of a call): every character of more than one byte is
        # cut at each of its inner positions somewhere.
        for out_size in [None, 128]:
            options = ["--buffer-size=%d" % SMALL]
            if out_size:
                options.append("--output-buffer-size=%d" % out_size)
            for c in [A_UMLAUT, ZHONG, GRIN]:
                for prefix in range(SMALL):
                    with self.subTest(out_size=out_size, char=hex(ord(c)), prefix=prefix):
                        self.check("a" * prefix + c * 23 + "\n" + (c + "b") * 11, options)

    def test_character_across_the_real_buffer(self):
        # The default reads (1 MiB): 2-, 3- and 4-byte characters from each
        # start offset.
        for c in [A_UMLAUT, ZHONG, GRIN]:
            for prefix in range(len(c.encode())):
                with self.subTest(char=hex(ord(c)), prefix=prefix):
                    n = (REAL + 100) // len(c.encode())
                    data = b"a" * prefix + c.encode() * n + b"z"
                    want = b"a" * prefix + clitest.gb2312(c) * n + b"z"
                    f = self.write("in.txt", data)
                    rc, out, err = run(REPLACE + ["--report", f])
                    self.assertEqual((rc, out), (0, want), err)
                    self.assertEqual(report_lost(err),
                                     (n, len(c.encode()) * n) if c in NONID else (0, 0))

    def test_characters_lost_far_apart_are_each_found(self):
        # A few characters GB2312 lacks in much text, so that calls are
        # searched by halves: each is counted and the first placed.
        pieces = [("x" * 99999 + "\n", None), ("y" * 50000, "\u20ac"), ("z" * 300000, "\u00e4"),
                  ("w" * 1000, "\u20ac"), ("v" * 700000, "\U0001f600"), ("u", "\u20ac")]
        text = "".join(p + (c or "") for p, c in pieces)
        f = self.write("in.txt", text.encode())
        rc, out, err = run(REPLACE + ["--report", f])
        self.assertEqual((rc, out), (0, clitest.gb2312(text)), err)
        self.assertEqual(report_lost(err), (5, 3 * 3 + 2 + 4))
        self.assertIn("first:                       %s, line 2, column 50001" % f, err)
        self.assertRegex(err, r"U\+20AC '\u20ac':\s+3\n\s+U\+00E4 '\u00e4':\s+1\n"
                         r"\s+U\+1F600 '\U0001f600':\s+1\n")

    def test_marker_across_every_position(self):
        for prefix in range(SMALL + 8):
            with self.subTest(prefix=prefix):
                text = b"x" * prefix + b"IL--FF" + b"y" + b"NI--41" * 3
                self.assertConverts(CONV + ["--buffer-size=16", "--unhex=il"], text,
                                    b"x" * prefix + b"\xff" + b"y" + b"NI--41" * 3)

    def test_unfinished_marker_at_the_end_is_written_as_text(self):
        self.assertConverts(CONV + ["--unhex=both"], b"abIL-", b"abIL-")
        self.assertConverts(CONV + ["--unhex=both", "--buffer-size=16"],
                            b"z" * 14 + b"NI--4", b"z" * 14 + b"NI--4")


class IllegalInputPlace(CliTest):
    def test_line_column_and_offset_at_every_boundary_position(self):
        # The illegal E4 (41 breaks it and is text) begins 3 bytes further on
        # with each n: before, across and after the end of the first read.
        for buffer, start, count in [(SMALL, 0, SMALL), (REAL, (REAL - 12) // 3, 6)]:
            for n in range(start, start + count):
                with self.subTest(buffer=buffer, n=n):
                    head = "ab\n" + ZHONG * n + "x"
                    f = self.write("in.txt", head.encode() + b"\xe4\x41" + b"tail\n")
                    rc, out, err = run(CONV + ["--buffer-size=%d" % buffer, f])
                    self.assertEqual(rc, 1)
                    self.assertEqual(out, clitest.gb2312(head))
                    self.assertEqual(
                        err,
                        "icvconv: %s: illegal input at line 2, column %d (byte offset %d):"
                        " byte E4\n" % (f, n + 2, 3 + 3 * n + 1))

    def test_places_in_a_file(self):
        cases = [
            (b"\xff", 1, 1, 0, "byte FF"),
            (b"abc\xc0\x80", 1, 4, 3, "byte C0"),
            (b"\n\n\n  \xfe", 4, 3, 5, "byte FE"),
            ("\u4e2d\u6587\u4e2d".encode() + b"\xe4\xb8\x41", 1, 4, 9, "bytes E4 B8"),
            (("x" * 70000 + "\n" + "\u706b" * 5).encode() + b"\x80", 2, 6, 70016, "byte 80"),
            (b"a\r\nb\xf8\x88\x80\x80z", 2, 2, 4, "bytes F8 88 80 80"),
        ]
        for data, line, col, offset, what in cases:
            with self.subTest(data=data[:20]):
                f = self.write("in.txt", data)
                rc, out, err = run(CONV + [f])
                self.assertEqual(rc, 1)
                self.assertEqual(
                    err, "icvconv: %s: illegal input at line %d, column %d (byte offset %d): %s\n"
                    % (f, line, col, offset, what))

    def test_positions_start_again_in_each_file(self):
        a = self.write("a.txt", b"one\ntwo\n")
        b = self.write("b.txt", b"x\xff")
        rc, out, err = run(CONV + [a, b])
        self.assertEqual(rc, 1)
        self.assertEqual(out, b"one\ntwo\nx")
        self.assertIn(b + ": illegal input at line 1, column 2 (byte offset 1): byte FF", err)

    def test_conversion_stops_at_the_first(self):
        a = self.write("a.txt", b"\xffa")
        b = self.write("b.txt", b"b")
        rc, out, err = run(CONV + [a, b])
        self.assertEqual((rc, out), (1, b""))
        self.assertEqual(err.count("illegal input"), 1)


class GB2312Input(CliTest):
    REVERSE = ["-f", "GB2312", "-t", "UTF-8"]

    def test_places_count_gb2312_characters(self):
        # Columns count characters of the input: a GB2312 character is two
        # bytes.
        zh, wen = "\u4e2d".encode("gb2312"), "\u6587".encode("gb2312")
        cases = [
            (b"ab\n" + zh + wen + b"x\xa1\x41y", 2, 4, 8, "byte A1"),
            (zh * 20000 + b"\xff", 1, 20001, 40000, "byte FF"),
            (b"\n" + zh + b"\x80", 2, 2, 3, "byte 80"),
        ]
        for data, line, col, offset, what in cases:
            with self.subTest(data=data[:12]):
                f = self.write("in.txt", data)
                for options in [[], ["--buffer-size=16"]]:
                    rc, out, err = run(self.REVERSE + options + [f])
                    self.assertEqual(rc, 1)
                    self.assertEqual(out, data[:offset].decode("gb2312").encode())
                    self.assertEqual(
                        err, "icvconv: %s: illegal input at line %d, column %d (byte offset %d):"
                        " %s\n" % (f, line, col, offset, what))

    def test_every_name_and_the_policies(self):
        data = "\u4e2d".encode("gb2312") + b"\xff" + b"a"
        for f, t in [("GB2312", "UTF-8"), ("euc-cn", "utf8"), ("CSGB2312", "Utf-8")]:
            with self.subTest(f=f, t=t):
                self.assertConverts(["-f", f, "-t", t, "--illegal=discard"], data,
                                    "\u4e2da".encode(), 1)
        rc, out, err = run(self.REVERSE + ["--illegal=subst", "--report"], data)
        self.assertEqual((rc, out), (0, "\u4e2d\ufffda".encode()), err)
        self.assertIn("illegal sequences:             1 (1 byte), replaced with U+FFFD", err)


class CutOffAtTheEnd(CliTest):
    def test_each_policy(self):
        data = b"a" + ZHONG.encode()[:2]
        cases = [
            ([], b"a", 1),
            (["--illegal=subst"], b"a?", 0),
            (["--illegal=hex"], b"aIL--E4IL--B8", 0),
            (["--illegal=discard"], b"a", 1),
            (["-c"], b"a", 1),
        ]
        for options, want, status in cases:
            with self.subTest(options=options):
                rc, out, err = run(CONV + options, data)
                self.assertEqual((rc, out), (status, want), err)
                if not options:
                    self.assertEqual(
                        err, "icvconv: <stdin>: incomplete character at the end of the input at"
                        " line 1, column 2 (byte offset 1): bytes E4 B8\n")

    def test_at_the_end_of_each_file(self):
        a = self.write("a.txt", b"a\xe4\xb8")
        b = self.write("b.txt", b"\xadb")
        self.assertConverts(CONV + ["--illegal=subst", a, b], b"", b"a??b")

    def test_across_a_small_buffer(self):
        # The last character is cut wherever the last read ends.
        for prefix in range(SMALL + 2):
            with self.subTest(prefix=prefix):
                data = b"a" * prefix + GRIN.encode()[:3]
                rc, out, err = run(CONV + ["--buffer-size=16"], data)
                self.assertEqual((rc, out), (1, b"a" * prefix))
                self.assertIn("(byte offset %d): bytes F0 9F 98" % prefix, err)


if __name__ == "__main__":
    clitest.main()
