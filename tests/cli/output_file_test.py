"""-o FILE: replaced only by a whole, successful conversion; never truncated,
never destroyed, never created by a failed run; in place onto an input."""

import os
import shutil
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

    def test_a_hard_linked_file_keeps_its_links(self):
        # Written into the same inode, once everything was converted, so
        # that every name of the file sees the new text; a failed run
        # leaves it as it was.
        text = ("\u4e2d\u6587 text " * 20000 + "\n").encode()
        want = clitest.gb2312(text.decode())
        old = OLD * 1000
        # what, old content, the input (None: the output itself), status,
        # content after
        for what, before, data, status, after in [
                ("converted", old, text, 0, want),
                ("failed", old, text + b"\xff", 1, old),
                ("in place", text, None, 0, want),
                ("in place, failed", text + b"\xff", None, 1, text + b"\xff")]:
            with self.subTest(what):
                out = self.write("out.txt", before)
                os.link(out, self.path("alias.txt"))
                src = self.write("in.txt", data) if data is not None else out
                try:
                    inode = os.stat(out).st_ino
                    rc, stdout, err = run(CONV + ["-o", out, src])
                    self.assertEqual(rc, status, err)
                    self.assertEqual(self.read("out.txt"), after)
                    self.assertEqual(self.read("alias.txt"), after)
                    self.assertEqual((os.stat(out).st_ino, os.stat(out).st_nlink), (inode, 2))
                    self.assertEqual([n for n in self.listing() if n.startswith(".")], [])
                finally:
                    for name in self.listing():
                        os.unlink(self.path(name))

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
        # Every signal that ends the program by default and that others (or
        # the kernel) send.
        for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM,
                    signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ,
                    signal.SIGVTALRM, signal.SIGPROF, signal.SIGPIPE]:
            with self.subTest(signal=sig.name):
                out = self.write("out.txt", OLD)
                p = subprocess.Popen([clitest.ICVCONV] + CONV + ["-o", out],
                                     stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=clitest.env())
                p.stdin.write(b"abc" * 100000)
                p.stdin.flush()
                # Wait for the temporary file, so the signal meets a run in
                # progress.
                deadline = time.time() + 10
                while len(self.listing()) < 2 and time.time() < deadline:
                    time.sleep(0.01)
                self.assertEqual(len(self.listing()), 2)
                p.send_signal(sig)
                p.wait(timeout=10)
                p.stdin.close()
                p.stderr.close()
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(self.listing(), ["out.txt"])
                self.assertEqual(self.read("out.txt"), OLD)


def shell(script, **extra):
    """Runs a shell script with $ICVCONV set; returns (status, stdout, stderr)."""
    p = subprocess.run(["sh", "-c", script], capture_output=True, timeout=60,
                       env=dict(clitest.env(), ICVCONV=clitest.ICVCONV, **extra))
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def as_unprivileged():
    """preexec_fn that drops root to nobody: root may write into directories
    whose permissions forbid it, and follows its own rules for links."""
    def drop():
        os.setgid(65534)
        os.setuid(65534)
    return drop if os.geteuid() == 0 else None


class OutputSafety(CliTest):
    def listing(self):
        return sorted(os.listdir(self.tmp))

    def test_closed_standard_input_is_an_error_not_an_empty_input(self):
        # The temporary file would get descriptor 0 and be read as the input.
        for dash in ["", "-"]:
            with self.subTest(dash=dash):
                out = self.write("v.txt", OLD)
                rc, stdout, err = shell('"$ICVCONV" -f UTF-8 -t GB2312 -o "$OUT" %s <&-' % dash,
                                        OUT=out)
                self.assertEqual(rc, 1, err)
                self.assertIn("cannot read <stdin>: Bad file descriptor", err)
                self.assertEqual(self.read("v.txt"), OLD)
                self.assertEqual(self.listing(), ["v.txt"])
        rc, stdout, err = shell('echo abc | "$ICVCONV" -f UTF-8 -t GB2312 >&-')
        self.assertEqual(rc, 1, err)
        self.assertIn("cannot write to standard output: Bad file descriptor", err)

    def test_descriptor_names_write_where_the_shell_points(self):
        # A regular file as standard output keeps what the shell wrote
        # around the conversion; it is not replaced.
        for name, redirect in [("/dev/stdout", ">"), ("/dev/fd/1", ">"),
                               ("/proc/self/fd/1", ">"), ("/dev/stderr", "2>"),
                               ("/dev/fd/5", "5>")]:
            with self.subTest(name=name):
                f = self.write("f.txt", b"")
                before = os.stat(f).st_ino
                rc, stdout, err = shell(
                    '{ echo before >&${FD}; printf "\\344\\270\\255" |'
                    ' "$ICVCONV" -f UTF-8 -t GB2312 -o %s; echo " after" >&${FD}; } %s"$F"'
                    % (name, redirect), F=f, FD=redirect.rstrip(">") or "1")
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.read("f.txt"), b"before\n\xd6\xd0 after\n")
                self.assertEqual(os.stat(f).st_ino, before)
                self.assertEqual(self.listing(), ["f.txt"])
        # On a pipe.
        rc, stdout, err = shell('echo abc | "$ICVCONV" -f UTF-8 -t GB2312 -o /dev/stdout | cat')
        self.assertEqual((rc, stdout), (0, b"abc\n"), err)
        # A descriptor that is not open.
        rc, stdout, err = run(CONV + ["-o", "/dev/fd/9"], b"abc")
        self.assertEqual(rc, 1)
        self.assertIn("cannot open the output /dev/fd/9: Bad file descriptor", err)

    def test_an_input_that_is_the_output_through_a_descriptor_name_is_refused(self):
        f = self.write("f.txt", b"abc\n")
        rc, stdout, err = shell('"$ICVCONV" -f UTF-8 -t GB2312 -o /dev/stdout "$F" >>"$F"', F=f)
        self.assertEqual(rc, 1)
        self.assertIn("is also the output", err)
        self.assertEqual(self.read("f.txt"), b"abc\n")

    def test_a_fifo_is_written_directly(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        rc, stdout, err = run(CONV + ["-o", fifo], "\u4e2d".encode())
        self.assertEqual(rc, 0, err)
        self.assertEqual(reader.communicate(timeout=10)[0], b"\xd6\xd0")
        self.assertEqual(self.listing(), ["fifo"])

    def test_write_errors_of_a_device_fail_the_run(self):
        rc, stdout, err = run(CONV + ["-o", "/dev/full"], b"abc")
        self.assertEqual(rc, 1)
        self.assertIn("cannot write to /dev/full: No space left on device", err)

    def test_links_in_a_sticky_world_writable_directory(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a link that belongs to another user")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        target = self.write("target.txt", OLD)
        cases = [
            # link owner, directory owner, refused
            (65534, 0, True),   # another user's link in root's /tmp: refused
            (0, 0, False),      # the caller's own link
            (65534, 65534, False),  # the directory owner's link
        ]
        for link_uid, dir_uid, refused in cases:
            with self.subTest(link_uid=link_uid, dir_uid=dir_uid):
                with open(target, "wb") as f:
                    f.write(OLD)
                os.chown(shared, dir_uid, dir_uid)
                link = os.path.join(shared, "out.txt")
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(target, link)
                os.lchown(link, link_uid, link_uid)
                rc, stdout, err = run(CONV + ["-o", link], b"abc")
                if refused:
                    self.assertEqual(rc, 1, err)
                    self.assertIn("Permission denied", err)
                    self.assertEqual(self.read("target.txt"), OLD)
                else:
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(self.read("target.txt"), b"abc")
                self.assertEqual(sorted(os.listdir(shared)), ["out.txt"])
                self.assertTrue(os.path.islink(link))

    def test_a_dangling_link_creates_its_target(self):
        os.symlink("sub/new.txt", self.path("link.txt"))
        os.mkdir(self.path("sub"))
        self.assertConverts(CONV + ["-o", self.path("link.txt")], b"abc", b"")
        self.assertEqual(self.read("sub/new.txt"), b"abc")
        self.assertTrue(os.path.islink(self.path("link.txt")))
        # A chain of links, relative to where each one is.
        os.symlink("../link.txt", self.path("sub/second.txt"))
        self.assertConverts(CONV + ["-o", self.path("sub/second.txt")], b"xyz", b"")
        self.assertEqual(self.read("sub/new.txt"), b"xyz")
        # A loop is an error.
        os.symlink("loop2", self.path("loop1"))
        os.symlink("loop1", self.path("loop2"))
        rc, stdout, err = run(CONV + ["-o", self.path("loop1")], b"abc")
        self.assertEqual(rc, 1)
        self.assertIn("Too many levels of symbolic links", err)

    def test_long_output_names(self):
        # The temporary file's name is shortened where the name leaves no
        # room for its suffix.
        for length in [200, 240, 250, 255]:
            with self.subTest(length=length):
                name = self.path("n" * length)
                self.assertConverts(CONV + ["-o", name], "\u4e2d".encode(), b"")
                with open(name, "rb") as f:
                    self.assertEqual(f.read(), b"\xd6\xd0")
                self.assertEqual(self.listing(), ["n" * length])
                os.unlink(name)

    def read_only_directory(self, old, text):
        """A directory ro/ that may not be written, with out.txt (holding
        old) and in.txt (holding text) that may; made so for nobody when
        run as root.  Returns (preexec_fn, directory, out, src)."""
        drop = as_unprivileged()
        d = self.path("ro")
        os.mkdir(d)
        out = os.path.join(d, "out.txt")
        with open(out, "wb") as f:
            f.write(old)
        src = os.path.join(d, "in.txt")
        with open(src, "wb") as f:
            f.write(text)
        if drop:
            os.chmod(self.tmp, 0o755)
            for p in (d, out, src):
                os.chown(p, 65534, 65534)
        os.chmod(d, 0o555)
        return drop, d, out, src

    def test_a_writable_file_in_a_read_only_directory(self):
        # The file is written in place, once all the input was converted.
        drop, d, out, src = self.read_only_directory(OLD, "\u4e2d\u6587\n".encode() * 50000)
        try:
            inode = os.stat(out).st_ino
            for args, want, status in [
                    ([src], b"\xd6\xd0\xce\xc4\n" * 50000, 0),
                    # In place onto the input.
                    ([out], OLD, 0),
                    # A failed run leaves the file as it was.
                    ([src, self.path("missing")], OLD, 1)]:
                with self.subTest(args=args):
                    p = subprocess.run([clitest.ICVCONV] + CONV + ["-o", out] + args,
                                       capture_output=True, env=clitest.env(), timeout=60,
                                       preexec_fn=drop)
                    self.assertEqual(p.returncode, status, p.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), want)
                    self.assertEqual(os.stat(out).st_ino, inode)
                    self.assertEqual(sorted(os.listdir(d)), ["in.txt", "out.txt"])
                    if status == 0:
                        with open(out, "wb") as f:
                            f.write(OLD)
        finally:
            os.chmod(d, 0o755)

    def test_a_shorter_output_written_in_place_leaves_no_tail(self):
        # The old file's bytes past the new end are cut off, also where the
        # new text is a prefix of the old.
        line = "\u4e2d\u6587 text\n"
        old = clitest.gb2312(line * 50000)
        for text in ["abc\n", line * 3, ""]:
            with self.subTest(length=len(text)):
                drop, d, out, src = self.read_only_directory(old, text.encode())
                try:
                    inode = os.stat(out).st_ino
                    p = subprocess.run([clitest.ICVCONV] + CONV + ["-o", out, src],
                                       capture_output=True, env=clitest.env(), timeout=60,
                                       preexec_fn=drop)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), clitest.gb2312(text))
                    self.assertEqual(os.stat(out).st_ino, inode)
                finally:
                    os.chmod(d, 0o755)
                    shutil.rmtree(d)


if __name__ == "__main__":
    clitest.main()
