"""--simplify: traditional Chinese becomes simplified before it is converted,
phrase by phrase as OpenCC's t2s does, also when a phrase is cut by the read
buffer; what GB2312 lacks after that follows --unconvertible."""

import os
import shutil
import subprocess

import clitest
from clitest import CliTest, run

# Characters GB2312 lacks become "?" (not the default, which stops).
CONV = ["-f", "UTF-8", "-t", "GB2312", "--unconvertible=replace"]
SIMPLIFY = ["--simplify"] + CONV
SMALL = 16  # the smallest read buffer icvconv accepts

# As `opencc -c t2s.json` writes them.
PHRASES = [
    ("乾隆", "乾隆"),
    ("乾淨", "干净"),
    ("頭髮", "头发"),
    ("著作", "著作"),
    ("於是", "于是"),
    ("之後", "之后"),
    ("顯著", "显著"),
    ("乾隆年間", "乾隆年间"),
    ("酒逢知己千鍾少話不投機半句多", "酒逢知己千锺少话不投机半句多"),
]
# 戱 simplifies to 戯 (U+622F), which GB2312 lacks and the transliteration
# library writes as 戏.
LACKING = ("戱", "戯")


class Simplify(CliTest):
    def test_phrases_as_opencc_gives_them(self):
        for traditional, simplified in PHRASES:
            with self.subTest(traditional):
                self.assertConverts(SIMPLIFY, traditional.encode(), clitest.gb2312(simplified))

    def test_without_the_option_characters_gb2312_has_stay(self):
        # 於, 後 and 乾 are GB2312 characters: only --simplify changes them.
        text = "於是之後乾淨"
        self.assertConverts(CONV, text.encode(), clitest.gb2312(text))
        self.assertConverts(SIMPLIFY, text.encode(), clitest.gb2312("于是之后干净"))

    def test_phrase_across_every_position_of_the_read_buffer(self):
        # Reads of 16 bytes: with every prefix length each phrase is cut by
        # one or more read boundaries at each of its byte positions.
        for traditional, simplified in PHRASES:
            for prefix in range(SMALL + len(traditional.encode())):
                with self.subTest(phrase=traditional, prefix=prefix):
                    text = "a" * prefix + traditional + "b" + traditional
                    want = "a" * prefix + simplified + "b" + simplified
                    f = self.write("in.txt", text.encode())
                    self.assertConverts(SIMPLIFY + ["--buffer-size=%d" % SMALL, f], b"",
                                        clitest.gb2312(want))

    def test_already_simplified_text_is_unchanged(self):
        text = "".join(s + "\n" for _, s in PHRASES) + "中华人民共和国国务院关于发布汉字简化方案的决议\n"
        rc, plain, err = run(CONV, text.encode())
        self.assertEqual(rc, 0, err)
        self.assertConverts(SIMPLIFY, text.encode(), plain)

    def test_each_file_is_simplified_on_its_own(self):
        # 乾 at the end of one file and 隆 at the start of the next are no
        # phrase 乾隆.
        a = self.write("a.txt", "乾".encode())
        b = self.write("b.txt", "隆".encode())
        self.assertConverts(SIMPLIFY + [a, b], b"", clitest.gb2312("干隆"))

    def test_what_gb2312_lacks_after_simplifying_follows_the_policy(self):
        traditional, simplified = LACKING
        marks = "".join("NI--%02X" % b for b in simplified.encode()).encode()
        rc, translit, err = run(CONV + ["--unconvertible=translit"], simplified.encode())
        self.assertEqual(rc, 0, err)
        self.assertNotEqual(translit, b"?")
        for options, want, status in [
            ([], b"x?y", 0),
            (["--unconvertible=stop"], b"x", 1),
            (["--unconvertible=hex"], b"x" + marks + b"y", 0),
            (["--unconvertible=discard"], b"xy", 1),
            (["--unconvertible=translit"], b"x" + translit + b"y", 0),
        ]:
            with self.subTest(options=options):
                self.assertConverts(SIMPLIFY + options, ("x" + traditional + "y").encode(),
                                    want, status)

    def test_input_must_be_utf8(self):
        rc, out, err = run(["--simplify", "-f", "GB2312", "-t", "UTF-8"], b"")
        self.assertEqual(rc, 2)
        self.assertEqual(out, b"")
        self.assertIn("--simplify needs UTF-8 input, not GB2312", err)

    def test_traditional_corpus_as_opencc(self):
        # Byte for byte the GB2312 form of what OpenCC writes, with the
        # default reads and with the smallest.
        if shutil.which("opencc") is None:
            self.skipTest("opencc is not installed")
        corpus = os.path.join(clitest.SOURCE_DIR, "corpus", "zh_tw.txt")
        simplified = subprocess.run(["opencc", "-c", "t2s.json", "-i", corpus],
                                    capture_output=True, check=True).stdout
        rc, want, err = run(CONV, simplified)
        self.assertEqual(rc, 0, err)
        for options in [[], ["--buffer-size=%d" % SMALL]]:
            with self.subTest(options=options):
                rc, out, err = run(SIMPLIFY + options + [corpus])
                self.assertEqual(out, want)


if __name__ == "__main__":
    clitest.main()
