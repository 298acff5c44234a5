"""Characters GB2312 lacks written as references (--unconvertible=xml-dec,
xml-hex, backslash), against Python's own codecs (xmlcharrefreplace,
backslashreplace; Python writes no hex form, so xml-hex is checked against
the decimal one with the numbers in hex), and the way back (--unescape):
UTF-8 -> GB2312 with references -> UTF-8 gives the text back, cut anywhere."""

import random
import re

import clitest
from clitest import CliTest, run

TO_GB = ["-f", "UTF-8", "-t", "GB2312"]
TO_UTF8 = ["-f", "GB2312", "-t", "UTF-8"]
# Where Python's codec and the module's table differ.
DIFFERENT = {0x00B7, 0x2014, 0x2015, 0x30FB} | set(range(0xE810, 0xE815))


def random_text(rng, n):
    """Text of characters GB2312 has and lacks, none of the rows where the
    two tables differ, no NUL, and no text that reads as a reference."""
    pools = [
        lambda: rng.choice("abc xyz\n.;#&\\"),
        lambda: chr(rng.randint(0x4E00, 0x9FA5)),   # mostly in GB2312
        lambda: chr(rng.randint(0xAC00, 0xD7A3)),   # Hangul: lacking
        lambda: chr(rng.randint(0xA0, 0x2FF)),      # Latin: both
        lambda: chr(rng.randint(0x1F300, 0x1F64F)),  # emoji: lacking
        lambda: chr(rng.choice([0x20AC, 0x570B, 0x8A9E, 0xE9, 0xFF])),
    ]
    out = []
    while len(out) < n:
        c = rng.choice(pools)()
        if ord(c) not in DIFFERENT:
            out.append(c)
    text = "".join(out)
    # "&#" and "\x", "\u", "\U" in the text itself would be read back.
    return re.sub(r"&#|\\[xuU]", "", text)


def python(text, style):
    if style == "xml-dec":
        return text.encode("gb2312", errors="xmlcharrefreplace")
    if style == "backslash":
        return text.encode("gb2312", errors="backslashreplace")
    dec = text.encode("gb2312", errors="xmlcharrefreplace")
    return re.sub(rb"&#(\d+);", lambda m: b"&#x%x;" % int(m.group(1)), dec)


class AgainstPython(CliTest):
    def test_each_style_as_python_writes_it(self):
        rng = random.Random(23)
        for style in ["xml-dec", "xml-hex", "backslash"]:
            for k in range(4):
                text = random_text(rng, 300)
                for options in [[], ["--buffer-size=16"], ["--buffer-size=17", "-s"]]:
                    with self.subTest(style=style, k=k, options=options):
                        f = self.write("in.txt", text.encode())
                        rc, out, err = run(TO_GB + ["--unconvertible=" + style] + options + [f])
                        self.assertEqual(rc, 0, err)
                        self.assertEqual(out, python(text, style))

    def test_table_of_cases(self):
        cases = [("xml-dec", "a\u20acb", b"a&#8364;b"),
                 ("xml-hex", "\u570b\U0001f600", b"&#x570b;&#x1f600;"),
                 ("backslash", "\u00e4\u570b\U0001f600", b"\\xe4\\u570b\\U0001f600"),
                 ("xml-dec", "\u4e2d", b"\xd6\xd0")]
        for style, text, want in cases:
            with self.subTest(style=style, text=text):
                rc, out, err = run(TO_GB + ["--unconvertible=" + style], text.encode())
                self.assertEqual((rc, out), (0, want), err)

    def test_no_character_no_reference(self):
        # An encoded surrogate is no character: "?" as before.
        rc, out, err = run(TO_GB + ["--unconvertible=xml-dec", "-s"], b"\xed\xa0\x80\xe2\x82\xac")
        self.assertEqual((rc, out), (0, b"?&#8364;"))


class Counts(CliTest):
    def test_warning_and_report_count_references_apart(self):
        data = "\u20ac\u20ac\ud7a3".encode()
        rc, out, err = run(TO_GB + ["--unconvertible=xml-dec"], data)
        self.assertEqual((rc, out), (0, b"&#8364;&#8364;&#55203;"), err)
        self.assertIn("3 characters had no equivalent in GB2312 and were written as references"
                      " (&#NNNN;) (the first in <stdin> at line 1, column 1)", err)
        rc, out, err = run(TO_GB + ["--unconvertible=backslash", "--report"],
                           data + b"\xed\xa0\x80")
        self.assertEqual(rc, 0, err)
        self.assertRegex(err, r"written as references:\s+3\n")
        self.assertRegex(err, r'replaced with "\?":\s+1\n')

    def test_with_transliteration_only_what_has_none(self):
        if not clitest.os.path.exists(clitest.os.environ.get("ICV_TRANSLIT_PATH", "")):
            self.skipTest("no transliteration library in this build")
        data = "\u570b\uac00".encode()  # 國 has a transliteration, 가 none
        rc, out, err = run(["-f", "UTF-8", "-t", "GB2312//TRANSLIT", "--unconvertible=xml-dec"],
                           data)
        self.assertEqual((rc, out), (0, b"\xb9\xfa&#44032;"), err)
        self.assertIn("were transliterated (1) or written as a reference (&#NNNN;) (1)", err)


class WayBack(CliTest):
    def test_round_trip_cut_anywhere(self):
        rng = random.Random(41)
        for style, back in [("xml-dec", "xml"), ("xml-hex", "xml"), ("backslash", "backslash")]:
            for k in range(5):
                text = random_text(rng, 400)
                f = self.write("in.txt", text.encode())
                rc, gb, err = run(TO_GB + ["--unconvertible=" + style, "-s",
                                           "--buffer-size=%d" % (16 + k * 7), f])
                self.assertEqual(rc, 0, err)
                g = self.write("in.gb", gb)
                for size in [16, 17 + k, 1 << 20]:
                    with self.subTest(style=style, k=k, size=size):
                        rc, back_text, err = run(TO_UTF8 + ["--unescape=" + back,
                                                            "--buffer-size=%d" % size, g])
                        self.assertEqual(rc, 0, err)
                        self.assertEqual(back_text.decode(), text)

    def test_what_is_not_well_formed_stays(self):
        cases = [("xml", b"&#22283;&#x570B;&#X570b;", "\u570b\u570b\u570b"),
                 ("xml", b"&#;&#x;&#12a;&#0;&#55296;&#1114112;&amp;&#22283", None),
                 ("xml", b"&&#65;", "&A"),
                 ("backslash", b"\\u570b\\xe4\\U0001f600", "\u570b\u00e4\U0001f600"),
                 ("backslash", b"\\u57\\x4\\ud800\\U00110000\\x00\\q\\", None),
                 ("backslash", b"\\\\u570b", "\\\u570b")]
        for style, data, want in cases:
            with self.subTest(style=style, data=data):
                rc, out, err = run(TO_UTF8 + ["--unescape=" + style], data)
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(out.decode(), want if want is not None else data.decode())

    def test_unescape_needs_utf8_output(self):
        rc, out, err = run(TO_GB + ["--unescape=xml"], b"a")
        self.assertEqual(rc, 2)
        self.assertIn("--unescape needs UTF-8 output", err)


if __name__ == "__main__":
    clitest.main()
