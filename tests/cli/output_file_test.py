"""-o FILE: replaced only by a whole, successful conversion; never truncated,
never destroyed, never created by a failed run; in place onto an input."""

import os
import signal
import stat
import subprocess
import time

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
OLD = b"old content\n"


class OutputFile(CliTest):
    def listing(self):
        return sorted(os.listdir(self.tmp))

    def test_new_file_gets_the_converted_text_and_umask_permissions(self):
        src = self.write("in.txt", "\u4e2d\u6587\n".encode())
        out = self.path("out.txt")
        old_mask = os.umask(0o027)
        try:
            rc, stdout, err = run(CONV + ["-o", out, src])
        finally:
            os.umask(old_mask)
        self.assertEqual((rc, stdout, err), (0, b"", ""))
        self.assertEqual(self.read("out.txt"), b"\xd6\xd0\xce\xc4\n")
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
        self.assertEqual(self.listing(), ["in.txt", "out.txt"])

    def test_existing_file_is_replaced_and_keeps_its_permissions(self):
        src = self.write("in.txt", b"abc\n")
        out = self.write("out.txt", OLD * 1000)
        os.chmod(out, 0o604)
        self.assertConverts(CONV + ["-o", out, src], b"", b"")
        self.assertEqual(self.read("out.txt"), b"abc\n")
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o604)

    def test_failed_run_keeps_the_old_file_and_creates_none(self):
        # Text converted before the failure must not reach FILE either:
        # the illegal byte comes after more than a buffer of good text.
        good = "\u706b\u661f\n".encode() * 30000
        failures = [
            ("illegal input", CONV, good + b"\xff"),
            ("cut-off character", CONV, good + b"\xe4\xb8"),
            ("unknown pair", ["-f", "UTF-8", "-t", "LATIN1"], good),
            ("bad name", ["-f", "UTF-8", "-t", "../GB2312"], good),
            ("dropped with -c", CONV + ["-c"], good + b"\xff"),
        ]
        for what, conv, data in failures:
            with self.subTest(what):
                src = self.write("in.txt", data)
                out = self.write("out.txt", OLD)
                before = os.stat(out)
                rc, stdout, err = run(conv + ["-o", out, src])
                self.assertEqual(rc, 1, err)
                after = os.stat(out)
                if what == "dropped with -c":
                    # Complete output, only with something dropped: written,
                    # and the status says so.
                    self.assertEqual(self.read("out.txt"), clitest.gb2312(good.decode()))
                    continue
                self.assertEqual(self.read("out.txt"), OLD)
                self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
                self.assertEqual(self.listing(), ["in.txt", "out.txt"])

                # A FILE that did not exist is not created.
                os.unlink(out)
                rc, stdout, err = run(conv + ["-o", out, src])
                self.assertEqual(rc, 1, err)
                self.assertEqual(self.listing(), ["in.txt"])

    def test_missing_input_among_several_keeps_the_old_file(self):
        a = self.write("a.txt", b"a\n")
        out = self.write("out.txt", OLD)
        rc, stdout, err = run(CONV + ["-o", out, a, self.path("missing.txt")])
        self.assertEqual(rc, 1)
        self.assertEqual(self.read("out.txt"), OLD)
        self.assertEqual(self.listing(), ["a.txt", "out.txt"])

    def test_onto_the_input_converts_in_place(self):
        text = ("\u4e2d\u6587 text " * 20000 + "\n").encode()
        f = self.write("f.txt", text)
        self.assertConverts(CONV + ["-o", f, f], b"", b"")
        self.assertEqual(self.read("f.txt"), clitest.gb2312(text.decode()))
        self.assertEqual(self.listing(), ["f.txt"])

        # Failing in place leaves the input untouched.
        f = self.write("f.txt", text + b"\xff")
        rc, stdout, err = run(CONV + ["-o", f, f])
        self.assertEqual(rc, 1)
        self.assertEqual(self.read("f.txt"), text + b"\xff")

    def test_onto_one_of_several_inputs(self):
        a = self.write("a.txt", "\u4e2d".encode())
        b = self.write("b.txt", "\u6587".encode())
        self.assertConverts(CONV + ["-o", a, a, b], b"", b"")
        self.assertEqual(self.read("a.txt"), b"\xd6\xd0\xce\xc4")

    def test_through_a_symbolic_link_the_target_is_replaced(self):
        target = self.write("target.txt", OLD)
        os.symlink("target.txt", self.path("link.txt"))
        self.assertConverts(CONV + ["-o", self.path("link.txt")], b"abc", b"")
        self.assertTrue(os.path.islink(self.path("link.txt")))
        self.assertEqual(self.read("target.txt"), b"abc")

    def test_unusable_outputs(self):
        os.mkdir(self.path("dir"))
        rc, stdout, err = run(CONV + ["-o", self.path("dir")], b"a")
        self.assertEqual(rc, 1)
        self.assertIn("is a directory", err)
        rc, stdout, err = run(CONV + ["-o", self.path("no/such/dir/out.txt")], b"a")
        self.assertEqual(rc, 1)
        self.assertIn("cannot create a temporary file", err)
        # A device is written directly.
        self.assertConverts(CONV + ["-o", "/dev/null"], b"abc", b"")

    def test_interrupted_run_leaves_no_temporary_file(self):
        out = self.write("out.txt", OLD)
        p = subprocess.Popen([clitest.ICVCONV] + CONV + ["-o", out], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=clitest.env())
        p.stdin.write(b"abc" * 100000)
        p.stdin.flush()
        # Wait for the temporary file, so the signal meets a run in progress.
        deadline = time.time() + 10
        while len(self.listing()) < 2 and time.time() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(self.listing()), 2)
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        p.stdin.close()
        p.stderr.close()
        self.assertEqual(p.returncode, -signal.SIGTERM)
        self.assertEqual(self.listing(), ["out.txt"])
        self.assertEqual(self.read("out.txt"), OLD)


if __name__ == "__main__":
    clitest.main()
