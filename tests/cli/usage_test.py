"""icvconv as a user runs it: files, standard input, pipes, several files,
code names, listing, help and the errors of the command line."""

import os
import subprocess

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
ZHONG = "\u4e2d"  # D6 D0
WEN = "\u6587"    # CE C4


class Inputs(CliTest):
    def test_file_stdin_dash_and_several_files(self):
        a = self.write("a.txt", ("a" + ZHONG + "\n").encode())
        b = self.write("b.txt", (WEN + "b\n").encode())
        mid = ("x" + ZHONG).encode()
        want_a, want_b, want_mid = b"a\xd6\xd0\n", b"\xce\xc4b\n", b"x\xd6\xd0"
        cases = [
            ([a], b"", want_a),
            ([], mid, want_mid),
            (["-"], mid, want_mid),
            ([a, b], b"", want_a + want_b),
            ([a, "-", b], mid, want_a + want_mid + want_b),
            (["--", a], b"", want_a),
        ]
        for files, stdin, want in cases:
            with self.subTest(files=files):
                self.assertConverts(CONV + files, stdin, want)

    def test_pipes_on_both_sides(self):
        text = ("\u706b\u661f abc " * 5000 + "\n").encode()
        want = clitest.gb2312(text.decode())
        p = subprocess.run(
            "cat | \"$ICVCONV\" -f UTF-8 -t GB2312 | cat", shell=True, input=text,
            capture_output=True, env=dict(clitest.env(), ICVCONV=clitest.ICVCONV), timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, want)

    def test_empty_input(self):
        self.assertConverts(CONV, b"", b"")
        empty = self.write("empty", b"")
        self.assertConverts(CONV + [empty, empty], b"", b"")

    def test_sample_converts_cleanly(self):
        sample = os.path.join(clitest.SOURCE_DIR, "examples", "sample.txt")
        with open(sample, "rb") as f:
            text = f.read().decode("utf-8")
        rc, out, err = run(CONV + [sample])
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, clitest.gb2312(text))
        self.assertTrue(any(ord(c) > 0x7F for c in text))

    def test_spellings_of_the_code_names(self):
        for f, t in [("utf8", "gb2312"), ("UTF8", "EUC-CN"), ("Utf-8", "euccn"),
                     ("utf-8", "CSGB2312")]:
            with self.subTest(f=f, t=t):
                self.assertConverts(["-f", f, "-t", t], ZHONG.encode(), b"\xd6\xd0")
        self.assertConverts(["--from-code=UTF-8", "--to-code=GB2312"], b"a", b"a")

    def test_missing_file_is_an_error(self):
        rc, out, err = run(CONV + [self.path("nope.txt")])
        self.assertEqual(rc, 1)
        self.assertIn("cannot open " + self.path("nope.txt"), err)
        self.assertIn("No such file", err)

    def test_output_that_is_also_an_input_is_refused(self):
        p = self.write("f.txt", b"abc\n")
        with open(p, "ab") as out:
            r = subprocess.run([clitest.ICVCONV] + CONV + [p], stdout=out,
                               stderr=subprocess.PIPE, env=clitest.env(), timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is also the output", r.stderr.decode())
        self.assertEqual(self.read("f.txt"), b"abc\n")


class CodeNames(CliTest):
    def test_names_that_could_reach_other_files_are_refused(self):
        cases = [
            (["-f", "UTF-8", "-t", "../GB2312"], '"../GB2312": it contains ".."'),
            (["-f", "../../etc/x", "-t", "GB2312"], 'it contains ".."'),
            (["-f", "UTF-8", "-t", "GB2312/x"], '"GB2312/x": it contains "/"'),
            (["-f", "/tmp/evil", "-t", "GB2312"], '"/tmp/evil": it contains "/"'),
            (["-f", "UTF-8", "-t", "GB\x1b2312"], "control character 0x1B"),
            (["-f", "UTF-8", "-t", "A" * 65], "longer than 64 characters"),
            (["-f", "UTF-8", "-t", "GB2312//BOGUS"], 'unknown suffix "//BOGUS"'),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                rc, out, err = run(args, b"abc")
                self.assertEqual(rc, 1, err)
                self.assertEqual(out, b"")
                self.assertIn("icvconv: invalid code name", err)
                self.assertIn(why, err)

    def test_unknown_pair_is_refused(self):
        for args, pair in [(["-f", "UTF-8", "-t", "LATIN1"], "from UTF-8 to LATIN1"),
                           (["-f", "LATIN1", "-t", "UTF-8"], "from LATIN1 to UTF-8")]:
            with self.subTest(args=args):
                rc, out, err = run(args, b"abc")
                self.assertEqual(rc, 1, err)
                self.assertEqual(out, b"")
                self.assertIn("no module converts " + pair, err)
                self.assertIn("'icvconv -l' lists the conversions", err)

    def test_list_shows_the_module_and_its_names(self):
        rc, out, err = run(["-l"])
        self.assertEqual(rc, 0, err)
        text = out.decode()
        self.assertIn("UTF-8 -> GB2312", text)
        self.assertIn("EUC-CN", text)
        self.assertIn("UTF8", text)
        self.assertIn(os.environ["ICV_MODULE_DIR"], text)

    def test_module_path_option(self):
        rc, out, err = run(["--module-path=" + self.tmp, "-l"])
        self.assertEqual(rc, 1)
        self.assertIn("no conversion modules found in " + self.tmp, err)
        rc, out, err = run(["--module-path=" + self.tmp] + CONV, b"a")
        self.assertEqual(rc, 1)
        self.assertIn(self.tmp, err)
        os.symlink(os.path.join(os.environ["ICV_MODULE_DIR"], "UTF-8%GB2312.so"),
                   self.path("UTF-8%GB2312.so"))
        self.assertConverts(["--module-path=" + self.tmp] + CONV, b"a", b"a")


class CommandLine(CliTest):
    def test_help_and_version(self):
        rc, out, err = run(["--help"])
        self.assertEqual(rc, 0)
        text = out.decode()
        for word in ["Usage: icvconv", "-f, --from-code", "-o, --output", "--illegal=",
                     "--unconvertible=", "--unhex=", "--report", "--progress", "Exit status"]:
            self.assertIn(word, text)
        rc, out, err = run(["--version"])
        self.assertEqual(rc, 0)
        self.assertRegex(out.decode(), r"^icvconv \d+\.\d+\.\d+")

    def test_usage_errors(self):
        cases = [
            (["-t", "GB2312"], "both -f FROM and -t TO are needed"),
            (["-f", "UTF-8"], "both -f FROM and -t TO are needed"),
            (CONV + ["--illegal=maybe"], "--illegal takes stop, discard, subst or hex"),
            (CONV + ["--unconvertible=x"], "--unconvertible takes"),
            (CONV + ["--unhex=x"], "--unhex takes il, ni or both"),
            (CONV + ["-q"], "unknown option '-q'"),
            (CONV + ["--frobnicate"], "unknown option '--frobnicate'"),
            (["-f"], "option '-f' needs an argument"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                rc, out, err = run(args, b"a")
                self.assertEqual(rc, 2, err)
                self.assertIn(why, err)
                self.assertIn("icvconv --help", err)


if __name__ == "__main__":
    clitest.main()
