"""icvconv as a user runs it: files, standard input, pipes, several files,
code names, listing, help and the errors of the command line."""

import os
import shutil
import stat
import subprocess

import time

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
ZHONG = "\u4e2d"  # D6 D0
WEN = "\u6587"    # CE C4


def run_program(args, stdin=b"", env=None, **kwargs):
    return subprocess.run(args, input=stdin, capture_output=True,
                          env=clitest.env() if env is None else env, timeout=60, **kwargs)


def run_as_nobody(args, stdin=b"", env=None):
    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)
    return run_program(args, stdin, env, preexec_fn=as_nobody)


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
                     ("utf-8", "CSGB2312"), ("UTF-8", "CN-GB"), ("utf8", "cn-gb//IGNORE")]:
            with self.subTest(f=f, t=t):
                self.assertConverts(["-f", f, "-t", t], ZHONG.encode(), b"\xd6\xd0")
        self.assertConverts(["--from-code=UTF-8", "--to-code=GB2312"], b"a", b"a")

    def test_missing_file_is_an_error(self):
        rc, out, err = run(CONV + [self.path("nope.txt")])
        self.assertEqual(rc, 1)
        self.assertIn("cannot open " + self.path("nope.txt"), err)
        self.assertIn("No such file", err)

    def test_unreadable_inputs_among_several_are_reported_and_the_rest_converted(self):
        a = self.write("a.txt", b"a\n")
        b = self.write("b.txt", b"b\n")
        os.mkdir(self.path("dir"))
        rc, out, err = run(CONV + [a, self.path("nope.txt"), self.path("dir"), b])
        self.assertEqual((rc, out), (1, b"a\nb\n"), err)
        self.assertIn("cannot open %s: No such file or directory" % self.path("nope.txt"), err)
        self.assertIn("cannot read %s: Is a directory" % self.path("dir"), err)
        # Illegal input still stops the whole run.
        bad = self.write("bad.txt", b"x\xff")
        rc, out, err = run(CONV + [bad, b])
        self.assertEqual((rc, out), (1, b"x"), err)

    def test_control_characters_in_file_names_are_escaped(self):
        for name, shown in [("a\x1b[2Jb", "a\\x1B[2Jb"), ("x\ny", "x\\x0Ay"),
                            ("tab\there", "tab\\x09here"), ("back\\slash", "back\\\\slash"),
                            ("c1\u009bz", "c1\\xC2\\x9Bz"), ("\u4e2d.txt", "\u4e2d.txt")]:
            with self.subTest(name=name):
                rc, out, err = run(CONV + [self.path(name)])
                self.assertEqual(rc, 1)
                self.assertIn("cannot open %s: No such file" % self.path(shown), err)
                f = self.write(name, b"ok\xff")
                rc, out, err = run(CONV + ["--verbose", f])
                self.assertEqual(rc, 1)
                self.assertIn("converting %s\n" % self.path(shown), err)
                self.assertIn("%s: illegal input" % self.path(shown), err)
                for c in err:
                    self.assertFalse(ord(c) < 0x20 and c != "\n" or 0x7F <= ord(c) <= 0x9F,
                                     repr(err))
                os.unlink(f)
        rc, out, err = run(CONV + ["-o", self.path("new\x07dir/x")], b"a")
        self.assertIn(self.path("new\\x07dir/x"), err)

    def test_names_that_are_not_utf8_never_show_a_raw_c1_byte(self):
        # A byte 80..9F outside a valid UTF-8 sequence is a C1 control on a
        # terminal of an 8-bit code (9B is CSI): escaped.  A0..FF outside a
        # sequence are characters there (a GB2312 name on an EUC-CN
        # terminal), and valid UTF-8 shows its characters, except C1 ones.
        cases = [
            (b"c1\x9bz", b"c1\\x9Bz"),
            (b"\x85\x80\x9f", b"\\x85\\x80\\x9F"),
            (b"utf8-c1-\xc2\x9b", b"utf8-c1-\\xC2\\x9B"),
            (b"\xd6\xd0\xce\xc4.txt", b"\xd6\xd0\xce\xc4.txt"),       # GB2312
            (b"\x81\x40-gbk", b"\\x81\x40-gbk"),                      # GBK lead 81
            (b"\xe4\xb8\x9b", b"\xe4\xb8\x9b"),                       # U+4E1B, valid
            (b"cut-\xe4\x80z", b"cut-\xe4\\x80z"),
            (b"cut-\xe4\xb8z", b"cut-\xe4\xb8z"),
            (b"lead-\xc2z", b"lead-\xc2z"),
            (b"overlong-\xe0\x82\x9b", b"overlong-\xe0\\x82\\x9B"),
            (b"overlong-\xc1\x9b", b"overlong-\xc1\\x9B"),
            (b"surrogate-\xed\xa0\x80", b"surrogate-\xed\xa0\\x80"),
            (b"too-high-\xf4\x90\x80\x80", b"too-high-\xf4\\x90\\x80\\x80"),
            (b"four-\xf0\x9f\x98\x80", b"four-\xf0\x9f\x98\x80"),     # U+1F600
            (b"\x9b\\\x1b", b"\\x9B\\\\\\x1B"),
        ]
        tmp = os.fsencode(self.tmp)
        for name, shown in cases:
            with self.subTest(name=name):
                path = os.path.join(tmp, name)
                want = os.path.join(tmp, shown)
                p = run_program([os.fsencode(clitest.ICVCONV)] + [a.encode() for a in CONV]
                                + [path])
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b"cannot open " + want + b": No such file", p.stderr)
                with open(path, "wb") as f:
                    f.write(b"ok\xff")
                p = run_program([os.fsencode(clitest.ICVCONV)] + [a.encode() for a in CONV]
                                + ["--verbose".encode(), path])
                os.unlink(path)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b"converting " + want + b"\n", p.stderr)
                self.assertIn(want + b": illegal input", p.stderr)
                # Read as UTF-8, with the bytes outside it kept apart: no
                # C1 character and no raw byte 80..9F.
                text = p.stderr.decode("utf-8", "surrogateescape")
                for c in text:
                    self.assertFalse(0x80 <= ord(c) <= 0x9F or 0xDC80 <= ord(c) <= 0xDC9F,
                                     repr(p.stderr))


    def test_output_that_is_also_an_input_is_refused(self):
        p = self.write("f.txt", b"abc\n")
        with open(p, "ab") as out:
            r = subprocess.run([clitest.ICVCONV] + CONV + [p], stdout=out,
                               stderr=subprocess.PIPE, env=clitest.env(), timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is also the output", r.stderr.decode())
        self.assertEqual(self.read("f.txt"), b"abc\n")


class ByteOrderMark(CliTest):
    BOM = b"\xef\xbb\xbf"

    def test_dropped_at_the_start_of_each_input_unless_kept(self):
        a = self.write("a.txt", self.BOM + "\u4e2d".encode())
        b = self.write("b.txt", self.BOM + b"b")
        only = self.write("only.txt", self.BOM)
        cases = [
            ([a, b], 0, b"\xd6\xd0b", ""),
            ([only], 0, b"", ""),
            (["--keep-bom", "--unconvertible=replace", "-s", a], 0, b"?\xd6\xd0", ""),
            (["--keep-bom", a], 1, b"",
             "icvconv: %s: cannot convert U+FEFF at line 1, column 1 (byte offset 0)\n" % a),
        ]
        for options, status, want, message in cases:
            with self.subTest(options=options):
                rc, out, err = run(CONV + options)
                self.assertEqual((rc, out, err), (status, want, message))

    def test_only_at_the_start(self):
        f = self.write("mid.txt", b"a" + self.BOM)
        rc, out, err = run(CONV + [f])
        self.assertEqual((rc, out), (1, b"a"))
        self.assertIn("cannot convert U+FEFF at line 1, column 2 (byte offset 1)", err)

    def test_positions_after_it_count_its_bytes_but_no_column(self):
        f = self.write("in.txt", self.BOM + b"ab\xff")
        rc, out, err = run(CONV + [f])
        self.assertEqual((rc, out), (1, b"ab"))
        self.assertIn("illegal input at line 1, column 3 (byte offset 5): byte FF", err)

    def test_split_over_reads_from_a_pipe(self):
        # The mark arrives a byte at a time.
        p = subprocess.Popen([clitest.ICVCONV] + CONV, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clitest.env())
        for b in self.BOM:
            p.stdin.write(bytes([b]))
            p.stdin.flush()
            time.sleep(0.05)
        out, err = p.communicate(b"z", timeout=60)
        self.assertEqual((p.returncode, out, err), (0, b"z", b""))
        # A start that only looks like one: kept as it is, and judged.
        rc, out, err = run(CONV, b"\xef\xbb")
        self.assertEqual(rc, 1)
        self.assertIn("incomplete character", err)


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

    def test_names_of_encodings_that_contain_gb2312_get_a_hint(self):
        for args, hint in [
                (["-f", "UTF-8", "-t", "GBK"], "no module writes GBK, but GB2312 output is valid"
                 " GBK and GB18030 text: use -t GB2312"),
                (["-f", "UTF-8", "-t", "gb18030//TRANSLIT"], "no module writes gb18030, but"),
                (["-f", "utf8", "-t", "CP936"], "no module writes CP936, but"),
                (["-f", "GBK", "-t", "UTF-8"], "reading GBK is not supported"),
                (["-f", "GB18030", "-t", "GB2312"], "reading GB18030 is not supported")]:
            with self.subTest(args=args):
                rc, out, err = run(args, b"abc")
                self.assertEqual((rc, out), (1, b""), err)
                self.assertIn("icvconv: " + hint, err)
                self.assertNotIn("no module converts", err)

    def test_every_pair_of_the_module_directory_by_every_name(self):
        # The reverse module, GB2312 to UTF-8, by all the names of both
        # encodings, as soon as it is in the module directory (here a copy
        # of the module under that name, enough to find and load it).
        module = os.path.join(os.environ["ICV_MODULE_DIR"], "UTF-8%GB2312.so")
        shutil.copy(module, self.path("UTF-8%GB2312.so"))
        shutil.copy(module, self.path("GB2312%UTF-8.so"))
        rc, out, err = run(["--module-path=" + self.tmp, "-l"])
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.decode().splitlines(), [
            "Conversions in %s:" % self.tmp,
            "  GB2312 -> UTF-8    (from: GB2312, EUC-CN, EUCCN, CSGB2312, CN-GB; to: UTF-8, UTF8)",
            "  UTF-8 -> GB2312    (from: UTF-8, UTF8; to: GB2312, EUC-CN, EUCCN, CSGB2312, CN-GB)",
        ])
        for f in ["GB2312", "gb2312", "EUC-CN", "euccn", "CSGB2312", "CN-GB", "cn-gb"]:
            for t in ["UTF-8", "utf8", "UTF8//IGNORE"]:
                with self.subTest(f=f, t=t):
                    rc, out, err = run(["--module-path=" + self.tmp, "-f", f, "-t", t,
                                        ], b"abc")
                    self.assertEqual((rc, out), (0, b"abc"), err)

    def privileged_copy(self, directory):
        """A set-user-ID copy of icvconv in directory, removed after the test."""
        copy = os.path.join(directory, "icvconv-setuid-%d" % os.getpid())
        shutil.copy(clitest.ICVCONV, copy)
        self.addCleanup(os.unlink, copy)
        os.chmod(copy, 0o4755)
        return copy

    def test_module_path_is_ignored_when_privileged(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a set-user-ID copy run by another user")
        os.chmod(self.tmp, 0o755)
        # In the build's program directory: a set-user-ID icvconv uses the
        # modules of the build tree there (and elsewhere those of the
        # configured install, never a place it is run from).
        copy = self.privileged_copy(os.path.dirname(clitest.ICVCONV))
        empty = self.path("empty")
        os.mkdir(empty)
        by_env = dict(clitest.env(), ICV_MODULE_PATH=empty)
        for args, env, warning in [(["--module-path=" + empty], clitest.env(),
                                    b"--module-path is ignored in a set-user-ID"),
                                   ([], by_env, b"")]:
            with self.subTest(args=args, env=env.get("ICV_MODULE_PATH")):
                os.chmod(copy, 0o4755)
                p = run_as_nobody([copy] + args + CONV, b"abc", env)
                self.assertEqual(p.stdout, b"abc", p.stderr)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(warning, p.stderr)
                p = run_as_nobody([copy] + args + ["-l"], b"", env)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(b"UTF-8 -> GB2312", p.stdout)
                # Not set-user-ID, the option or the variable is used.
                os.chmod(copy, 0o755)
                p = run_as_nobody([copy] + args + CONV, b"abc", env)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b"no module converts", p.stderr)

    def test_the_module_directory_is_found_from_the_program(self):
        # A moved install: the program in bin/ and a module where the install
        # puts them relative to it.  The program is found through symbolic
        # links, as the kernel names it.
        top = os.path.realpath(self.tmp)
        os.chmod(top, 0o755)
        bindir = os.path.join(top, "bin")
        moddir = os.path.normpath(os.path.join(bindir, os.environ["ICV_BIN_TO_MODULE_DIR"]))
        os.makedirs(bindir)
        os.makedirs(moddir)
        shutil.copy(os.path.join(os.environ["ICV_MODULE_DIR"], "UTF-8%GB2312.so"), moddir)
        copy = os.path.join(bindir, "icvconv")
        shutil.copy(clitest.ICVCONV, copy)
        os.symlink(copy, os.path.join(top, "to-copy"))
        os.symlink(clitest.ICVCONV, os.path.join(top, "to-build"))
        build_dir = os.environ["ICV_MODULE_DIR"]
        for program, want in [(copy, moddir), (os.path.join(top, "to-copy"), moddir),
                              (os.path.join(top, "to-build"), build_dir),
                              (clitest.ICVCONV, build_dir)]:
            with self.subTest(program=program):
                p = run_program([program, "-V"])
                self.assertIn(b"module directory: %s\n" % want.encode(), p.stdout, p.stderr)
                p = run_program([program] + CONV, b"a\xe4\xb8\xad")
                self.assertEqual((p.returncode, p.stdout), (0, b"a\xd6\xd0"), p.stderr)
                p = run_program([program, "-l"])
                self.assertIn(b"Conversions in %s:\n" % want.encode(), p.stdout, p.stderr)
        if os.geteuid() != 0:
            return
        # Set-user-ID, the copy trusts no place it is run from (whoever runs
        # it may choose that with a hard link): the configured install's
        # modules, not those beside it.
        os.chmod(copy, 0o4755)
        p = run_as_nobody([copy, "-V"])
        self.assertIn(b"module directory: %s\n" % os.environ["ICV_INSTALL_MODULE_DIR"].encode(),
                      p.stdout, p.stderr)
        p = run_as_nobody([copy, "-l"])
        self.assertNotIn(moddir.encode(), p.stdout + p.stderr)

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

    def test_short_spellings_of_help_and_version(self):
        for short, long in [("-h", "--help"), ("-?", "--help"), ("-V", "--version")]:
            with self.subTest(short=short):
                want = run([long])
                self.assertEqual(run([short]), want)
                self.assertEqual(want[0], 0)

    def test_version_names_where_modules_and_transliteration_are(self):
        rc, out, err = run(["--version"])
        self.assertEqual(rc, 0, err)
        text = out.decode()
        self.assertIn("module directory: %s\n" % os.environ["ICV_MODULE_DIR"], text)
        lib = os.environ["ICV_TRANSLIT_PATH"]
        state = "loads" if os.path.exists(lib) else "does not load: "
        self.assertIn("transliteration library: %s (%s" % (lib, state), text)

    def test_write_errors_of_what_is_printed_fail(self):
        # As cat and ls do when standard output is full.
        for args in [["--help"], ["-V"], ["-l"]]:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    p = subprocess.run([clitest.ICVCONV] + args, stdout=full,
                                       stderr=subprocess.PIPE, env=clitest.env(), timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertIn(b"cannot write to standard output: No space left on device",
                              p.stderr)
        with open("/dev/full", "wb") as full:
            p = subprocess.run([clitest.ICVCONV] + CONV, input=b"abc", stdout=full,
                               stderr=subprocess.PIPE, env=clitest.env(), timeout=60)
        self.assertEqual(p.returncode, 1)

    def test_verbose_names_each_input(self):
        a = self.write("a.txt", b"a")
        b = self.write("b.txt", b"b")
        rc, out, err = run(CONV + ["--verbose", a, "-", b], b"x")
        self.assertEqual((rc, out), (0, b"axb"), err)
        self.assertEqual(err, "icvconv: converting %s\nicvconv: converting <stdin>\n"
                         "icvconv: converting %s\n" % (a, b))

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
            (CONV + ["-o", ""], "-o needs a file name"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                rc, out, err = run(args, b"a")
                self.assertEqual(rc, 2, err)
                self.assertIn(why, err)
                self.assertIn("icvconv --help", err)


if __name__ == "__main__":
    clitest.main()
