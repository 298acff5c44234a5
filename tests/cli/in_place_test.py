"""icvconv --in-place, --check and -j: each file converted into itself (or
checked) on its own, files that cannot be converted left as they were, the
messages in the order of the files whatever the number of jobs."""

import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
SHIM = os.environ.get("ICV_FAULT_SHIM", "")

GOOD = "中文 text\n第二行\n".encode()
GOOD_GB = "中文 text\n第二行\n".encode("gb2312")
EURO = "price 5€\n".encode()          # a character GB2312 lacks
ILLEGAL = b"ab\xffcd\n"                # not UTF-8


def fault_env(fault):
    """The environment for a run with the fault shim preloaded."""
    env = dict(clitest.env(), LD_PRELOAD=SHIM, ICV_FAULT=fault)
    # A sanitizer build wants its runtime first among the preloaded
    # libraries; the shim comes first here, which is harmless.
    env["ASAN_OPTIONS"] = ":".join(
        x for x in [os.environ.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0"] if x)
    return env


def as_unprivileged():
    """preexec_fn that drops root to nobody, for whom permissions count."""
    def drop():
        os.setgid(65534)
        os.setuid(65534)
    return drop if os.geteuid() == 0 else None


class InPlaceTest(CliTest):
    def files(self, contents):
        """Writes name -> bytes; returns the paths in the order given."""
        return [self.write(name, data) for name, data in contents]

    def listing(self, d=None):
        return sorted(os.listdir(d or self.tmp))

    def run_in(self, args, **kw):
        p = subprocess.run([clitest.ICVCONV] + args, capture_output=True, env=clitest.env(),
                           timeout=60, cwd=self.tmp, **kw)
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


class EachFileOnItsOwn(InPlaceTest):
    def test_files_that_cannot_be_converted_stay_as_they_were(self):
        self.files([("a.txt", GOOD), ("euro.txt", EURO), ("bad.txt", ILLEGAL),
                    ("empty.txt", b""), ("b.txt", b"plain\n")])
        rc, out, err = self.run_in(["--in-place"] + CONV +
                                   ["a.txt", "euro.txt", "bad.txt", "empty.txt", "b.txt"])
        self.assertEqual(rc, 1, err)
        self.assertEqual(out, b"")
        for name, want in [("a.txt", GOOD_GB), ("euro.txt", EURO), ("bad.txt", ILLEGAL),
                           ("empty.txt", b""), ("b.txt", b"plain\n")]:
            with self.subTest(name=name):
                self.assertEqual(self.read(name), want)
        # The usual messages with their places, in the order of the files.
        self.assertEqual(err.splitlines(), [
            "icvconv: euro.txt: cannot convert U+20AC '€' at line 1, column 8 (byte offset 7)",
            "icvconv: bad.txt: illegal input at line 1, column 3 (byte offset 2): byte FF"])
        self.assertEqual(self.listing(), ["a.txt", "b.txt", "bad.txt", "empty.txt", "euro.txt"])

    def test_all_converted_exit_0_with_permissions_kept(self):
        paths = self.files([("a.txt", GOOD), ("b.txt", GOOD)])
        os.chmod(paths[0], 0o640)
        os.chmod(paths[1], 0o604)
        inode = os.stat(paths[0]).st_ino
        rc, out, err = run(["--in-place"] + CONV + paths)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual([self.read("a.txt"), self.read("b.txt")], [GOOD_GB, GOOD_GB])
        self.assertEqual(stat.S_IMODE(os.stat(paths[0]).st_mode), 0o640)
        self.assertEqual(stat.S_IMODE(os.stat(paths[1]).st_mode), 0o604)
        # Replaced by a new file, not rewritten.
        self.assertNotEqual(os.stat(paths[0]).st_ino, inode)

    def test_policies_apply_to_each_file(self):
        for args, euro_after, status in [
                (["--unconvertible=replace"], b"price 5?\n", 0),
                (["--unconvertible=hex"], b"price 5NI--E2NI--82NI--AC\n", 0),
                # Dropping replaces the file, and the exit status says so.
                (["-c"], b"price 5\n", 1)]:
            with self.subTest(args=args):
                paths = self.files([("a.txt", GOOD), ("euro.txt", EURO)])
                rc, _, err = run(["--in-place"] + CONV + args + paths)
                self.assertEqual(rc, status, err)
                self.assertEqual(self.read("a.txt"), GOOD_GB)
                self.assertEqual(self.read("euro.txt"), euro_after)

    def test_simplify_starts_afresh_after_a_file_that_stopped(self):
        # The first file stops at the euro sign with text still held by the
        # simplifier; none of it may reach the next file.
        stopped = ("國家€" + "國家" * 20000).encode()
        for extra in [[], ["-j", "2"]]:
            with self.subTest(extra=extra):
                paths = self.files([("a.txt", stopped), ("b.txt", "國家\n".encode())])
                rc, _, err = run(["--in-place", "--simplify", "--buffer-size=64"] + extra +
                                 CONV + paths)
                self.assertEqual(rc, 1, err)
                self.assertEqual(self.read("a.txt"), stopped)
                self.assertEqual(self.read("b.txt"), "国家\n".encode("gb2312"))

    def test_warnings_are_per_file(self):
        paths = self.files([("x.txt", "€ and €\n".encode()), ("y.txt", "©\n".encode())])
        rc, _, err = run(["--in-place", "--unconvertible=replace"] + CONV + paths)
        self.assertEqual(rc, 0, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertIn("2 characters had no equivalent", lines[0])
        self.assertIn("x.txt at line 1, column 1", lines[0])
        self.assertIn("1 character had no equivalent", lines[1])
        self.assertIn("y.txt at line 1, column 1", lines[1])

    def test_usage_errors(self):
        a = self.write("a.txt", GOOD)
        for args, says in [
                (["--in-place", "-o", self.path("o.txt"), a], "takes no -o"),
                (["--check", "-o", self.path("o.txt"), a], "takes no -o"),
                (["--in-place"], "not standard input"),
                (["--in-place", "-"], "not standard input"),
                (["--in-place", a, "-"], "not standard input"),
                (["--check", "-", a, "-"], "reads standard input (\"-\") once"),
                (["-j", "2", a], "-j runs jobs for --in-place or --check"),
                (["--in-place", "-j", "x", a], "-j takes a number of jobs"),
                (["--in-place", "--jobs=-1", a], "-j takes a number of jobs"),
                (["--in-place", "-j", "100000", a], "-j takes a number of jobs")]:
            with self.subTest(args=args):
                rc, out, err = run(args + CONV)
                self.assertEqual(rc, 2, err)
                self.assertIn(says, err)
                self.assertEqual(self.read("a.txt"), GOOD)
                self.assertFalse(os.path.exists(self.path("o.txt")))

    def test_a_directory_or_fifo_given_as_a_file(self):
        self.files([("a.txt", GOOD), ("b.txt", GOOD)])
        os.mkdir(self.path("dir"))
        os.mkfifo(self.path("fifo"))
        for extra in [[], ["-j", "3"]]:
            with self.subTest(extra=extra):
                self.files([("a.txt", GOOD), ("b.txt", GOOD)])
                # No job waits for a writer of the FIFO.
                rc, _, err = self.run_in(["--in-place"] + extra + CONV +
                                         ["a.txt", "dir", "fifo", "/dev/null", "b.txt"])
                self.assertEqual(rc, 1, err)
                self.assertEqual(err.splitlines(), [
                    "icvconv: dir is a directory, not a file to convert",
                    "icvconv: fifo is a FIFO, not a file to convert",
                    "icvconv: /dev/null is a device, not a file to convert"])
                self.assertEqual([self.read("a.txt"), self.read("b.txt")], [GOOD_GB, GOOD_GB])
                self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo")).st_mode))
                self.assertEqual(self.listing(), ["a.txt", "b.txt", "dir", "fifo"])

    def test_missing_files_and_names_with_control_characters(self):
        self.files([("a.txt", GOOD)])
        rc, _, err = self.run_in(["--in-place"] + CONV + ["missing", "a.txt", "bad\x1bname"])
        self.assertEqual(rc, 1)
        self.assertEqual(err.splitlines(), [
            "icvconv: cannot open missing: No such file or directory",
            "icvconv: cannot open bad\\x1Bname: No such file or directory"])
        self.assertEqual(self.read("a.txt"), GOOD_GB)


class Links(InPlaceTest):
    def test_a_symbolic_link_converts_its_target_and_stays_a_link(self):
        self.files([("target.txt", GOOD)])
        os.symlink("target.txt", self.path("link.txt"))
        rc, _, err = self.run_in(["--in-place"] + CONV + ["link.txt"])
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(os.path.islink(self.path("link.txt")))
        self.assertEqual(self.read("target.txt"), GOOD_GB)

    def test_the_same_file_named_twice_is_converted_once(self):
        # Converted twice, the GB2312 text would be illegal UTF-8 the
        # second time.
        self.files([("a.txt", GOOD), ("b.txt", GOOD)])
        os.link(self.path("a.txt"), self.path("hard.txt"))
        os.symlink("a.txt", self.path("soft.txt"))
        for extra in [[], ["-j", "4"]]:
            with self.subTest(extra=extra):
                with open(self.path("a.txt"), "wb") as f:
                    f.write(GOOD)
                with open(self.path("b.txt"), "wb") as f:
                    f.write(GOOD)
                inode = os.stat(self.path("a.txt")).st_ino
                rc, _, err = self.run_in(["--in-place"] + extra + CONV +
                                         ["a.txt", "b.txt", "hard.txt", "a.txt", "soft.txt",
                                          "./b.txt"])
                self.assertEqual(rc, 0, err)
                self.assertEqual(err.splitlines(), [
                    "icvconv: warning: hard.txt is the same file as a.txt, which is converted once",
                    "icvconv: warning: a.txt is named more than once; it is converted once",
                    "icvconv: warning: soft.txt is the same file as a.txt, which is converted once",
                    "icvconv: warning: ./b.txt is the same file as b.txt, which is converted once"])
                # The hard links keep sharing the one, converted, file.
                self.assertEqual(self.read("hard.txt"), GOOD_GB)
                self.assertEqual(os.stat(self.path("a.txt")).st_ino, inode)
                self.assertEqual(os.stat(self.path("a.txt")).st_nlink, 2)
                self.assertEqual(self.read("b.txt"), GOOD_GB)


class Permissions(InPlaceTest):
    def test_read_only_files_and_directories(self):
        drop = as_unprivileged()
        os.chmod(self.tmp, 0o755)
        rw = self.path("rw")
        ro = self.path("ro")
        os.mkdir(rw)
        os.mkdir(ro)
        cases = [(rw, "readonly.txt", 0o444), (rw, "writable.txt", 0o644),
                 (ro, "readonly.txt", 0o444), (ro, "writable.txt", 0o644)]
        for d, name, mode in cases:
            p = os.path.join(d, name)
            with open(p, "wb") as f:
                f.write(GOOD)
            if drop:
                os.chown(p, 65534, 65534)
            os.chmod(p, mode)
        if drop:
            os.chown(rw, 65534, 65534)
            os.chown(ro, 65534, 65534)
        os.chmod(ro, 0o555)
        try:
            rc, _, err = self.run_in(["--in-place"] + CONV +
                                     ["rw/readonly.txt", "rw/writable.txt", "ro/readonly.txt",
                                      "ro/writable.txt"], preexec_fn=drop)
            self.assertEqual(rc, 1, err)
            # A read-only file in a directory that may be written is
            # replaced, as mv or sed -i would, and stays read-only; a
            # writable file in a read-only directory is written in place;
            # a read-only file there cannot be changed at all.
            self.assertEqual(err.splitlines(), [
                "icvconv: cannot open the output ro/readonly.txt: Permission denied"])
            for d, name, mode in cases:
                with self.subTest(d=d, name=name):
                    with open(os.path.join(d, name), "rb") as f:
                        want = GOOD if (d, name) == (ro, "readonly.txt") else GOOD_GB
                        self.assertEqual(f.read(), want)
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode), mode)
            self.assertEqual(self.listing(ro), ["readonly.txt", "writable.txt"])
            self.assertEqual(self.listing(rw), ["readonly.txt", "writable.txt"])
        finally:
            os.chmod(ro, 0o755)


class DuringTheRun(InPlaceTest):
    def slow_run(self, names, extra=(), **kw):
        """Starts icvconv on names with tiny buffers, so that a large file
        takes a while."""
        return subprocess.Popen([clitest.ICVCONV, "--in-place", "--buffer-size=16",
                                 "--output-buffer-size=128"] + list(extra) + CONV + names,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=clitest.env(), cwd=self.tmp, **kw)

    def wait_for(self, cond, what):
        deadline = time.time() + 20
        while not cond():
            if time.time() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.002)

    def temporaries(self):
        return [n for n in self.listing() if ".icvconv-" in n]

    def test_a_file_removed_during_the_run(self):
        self.files([("big.txt", GOOD * 40000), ("later.txt", GOOD), ("ok.txt", GOOD)])
        p = self.slow_run(["big.txt", "later.txt", "ok.txt"])
        self.wait_for(lambda: self.temporaries(), "the temporary file of big.txt")
        os.unlink(self.path("big.txt"))
        os.unlink(self.path("later.txt"))
        _, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(err.decode().splitlines(), [
            "icvconv: big.txt was removed or replaced while it was converted; it was not written",
            "icvconv: cannot open later.txt: No such file or directory"])
        # Neither comes back; the others are converted.
        self.assertEqual(self.listing(), ["ok.txt"])
        self.assertEqual(self.read("ok.txt"), GOOD_GB)

    def test_a_file_written_to_during_the_run(self):
        # Written to in place (the same inode), as a log or an editor saving
        # over the file does: what was written must not be lost to the
        # conversion of the text before it.  A file with another hard link,
        # or in a directory that cannot be written, would have the new text
        # copied over it; there the run is seen to be under way once the
        # file was read half-way.
        drop = as_unprivileged()
        os.chmod(self.tmp, 0o755)
        where = [("writable directory", "big.txt"), ("hard link", "big.txt")]
        if drop:
            where.append(("read-only directory", "ro/big.txt"))
        for directory, big in where:
            for how in ["append", "same size"]:
                with self.subTest(directory=directory, how=how):
                    shutil.rmtree(self.path("ro"), ignore_errors=True)
                    for n in os.listdir(self.tmp):
                        os.unlink(self.path(n))
                    os.mkdir(self.path("ro"))
                    self.files([(big, GOOD * 40000), ("ok.txt", GOOD)])
                    run_as = {}
                    if directory == "hard link":
                        os.link(self.path(big), self.path("link.txt"))
                    if big.startswith("ro/"):
                        for n in ["ro", big, "ok.txt"]:
                            os.chown(self.path(n), 65534, 65534)
                        os.chmod(self.path("ro"), 0o555)
                        run_as = {"preexec_fn": drop}
                    p = self.slow_run([big, "ok.txt"], **run_as)
                    if directory != "writable directory":
                        # The file's read position, from the process's fds.
                        def read_half_way():
                            fds = "/proc/%d/fdinfo" % p.pid
                            try:
                                for fd in os.listdir(fds):
                                    if os.readlink("/proc/%d/fd/%s" % (p.pid, fd)) == \
                                            self.path(big):
                                        with open(os.path.join(fds, fd)) as f:
                                            pos = int(f.readline().split()[1])
                                        if pos > len(GOOD) * 20000:
                                            return True
                            except OSError:
                                pass
                            return False
                        self.wait_for(read_half_way, "the run to read half of " + big)
                    else:
                        self.wait_for(lambda: self.temporaries(),
                                      "the temporary file of " + big)
                    if how == "append":
                        with open(self.path(big), "ab") as f:
                            f.write(GOOD)
                        want = GOOD * 40001
                    else:
                        with open(self.path(big), "r+b") as f:
                            f.write(b"x")
                        want = b"x" + (GOOD * 40000)[1:]
                    _, err = p.communicate(timeout=60)
                    os.chmod(self.path("ro"), 0o755)
                    self.assertEqual(p.returncode, 1, err)
                    self.assertEqual(err.decode().splitlines(), [
                        "icvconv: %s was changed while it was converted; it was not written"
                        % big])
                    self.assertEqual(self.read(big), want)
                    if directory == "hard link":
                        self.assertTrue(os.path.samefile(self.path(big), self.path("link.txt")))
                    self.assertEqual(self.read("ok.txt"), GOOD_GB)
                    self.assertEqual(self.temporaries(), [])

    def test_sigint_and_sigterm_in_the_middle_of_many_files(self):
        names = ["f%03d.txt" % i for i in range(300)]
        for sig in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=sig.name):
                for n in os.listdir(self.tmp):
                    os.unlink(self.path(n))
                self.files([(n, GOOD) for n in names] + [("zz-big.txt", GOOD * 100000)])
                p = self.slow_run(names + ["zz-big.txt"])
                # The first batch was replaced; the rest is in progress.
                self.wait_for(lambda: self.read("f000.txt") == GOOD_GB, "the first files")
                self.assertIsNone(p.poll())
                p.send_signal(sig)
                p.communicate(timeout=30)
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(self.temporaries(), [])
                # Each file whole: converted, or as it was.
                self.assertEqual([n for n in names if self.read(n) not in (GOOD, GOOD_GB)], [])
                self.assertTrue(self.read("zz-big.txt") == GOOD * 100000)

    def test_a_full_disk(self):
        d = tempfile.mkdtemp(prefix="icvconv-tmpfs-")
        try:
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", d],
                               capture_output=True)
            if r.returncode != 0:
                self.skipTest("cannot mount a tmpfs: " + r.stderr.decode())
            try:
                # The big file's new text does not fit beside the old one.
                big = "中".encode() * 50000       # 150000 bytes, 100000 converted
                small = [("s%d.txt" % i, GOOD) for i in range(5)]
                for name, data in [("big.txt", big)] + small:
                    with open(os.path.join(d, name), "wb") as f:
                        f.write(data)
                names = ["big.txt"] + [n for n, _ in small]
                p = subprocess.run([clitest.ICVCONV, "--in-place"] + CONV + names,
                                   capture_output=True, env=clitest.env(), cwd=d, timeout=60)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 1, err)
                self.assertEqual(err.splitlines(),
                                 ["icvconv: cannot write to big.txt: No space left on device"])
                with open(os.path.join(d, "big.txt"), "rb") as f:
                    self.assertEqual(f.read(), big)
                for name, _ in small:
                    with open(os.path.join(d, name), "rb") as f:
                        self.assertEqual(f.read(), GOOD_GB)
                self.assertEqual(sorted(os.listdir(d)), sorted(names))
            finally:
                subprocess.run(["umount", d])
        finally:
            os.rmdir(d)

    def test_a_failed_sync_leaves_the_files_as_they_were(self):
        if not SHIM:
            self.fail("ICV_FAULT_SHIM is not set")
        paths = self.files([("a.txt", GOOD), ("b.txt", GOOD)])
        p = subprocess.run([clitest.ICVCONV, "--in-place"] + CONV + paths, capture_output=True,
                           env=fault_env("syncfs=EIO"),
                           timeout=60)
        err = p.stderr.decode()
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(len(err.splitlines()), 2, err)
        for line, name in zip(err.splitlines(), paths):
            self.assertEqual(line, "icvconv: cannot write to %s: Input/output error;"
                             " it was left as it was" % name)
        self.assertEqual([self.read("a.txt"), self.read("b.txt")], [GOOD, GOOD])
        self.assertEqual(self.listing(), ["a.txt", "b.txt"])

    def test_a_directory_that_cannot_be_synced(self):
        if not SHIM:
            self.fail("ICV_FAULT_SHIM is not set")
        paths = self.files([("a.txt", GOOD)])
        for fault, status, want, says in [
                ("fsync-dir=EIO", 1, GOOD, "cannot sync the directory of"),
                ("fsync-dir=EIO@2", 1, GOOD_GB, "was replaced, but its directory could not")]:
            with self.subTest(fault=fault):
                with open(paths[0], "wb") as f:
                    f.write(GOOD)
                p = subprocess.run([clitest.ICVCONV, "--in-place"] + CONV + paths,
                                   capture_output=True, timeout=60,
                                   env=fault_env(fault))
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(says, p.stderr.decode())
                self.assertEqual(self.read("a.txt"), want)
                self.assertEqual(self.listing(), ["a.txt"])


def tree(t):
    """A mixed tree of files to convert: good, lacking, illegal, empty, links."""
    contents = []
    for i in range(40):
        kind = i % 5
        data = [GOOD * (i + 1), EURO, ILLEGAL, b"", "€ ©\n".encode() * i][kind]
        contents.append(("f%02d.txt" % i, data))
    t.files(contents)
    os.link(t.path("f00.txt"), t.path("hard.txt"))
    return [n for n, _ in contents] + ["hard.txt", "f03.txt"]


def many_files(t, count=300):
    """More files than a batch holds, for the old files written over by the
    files after them: the first ones longer than the later ones (so that a
    file written over an old one must be cut), modes and (for root) owners
    taken in turn, some that cannot be converted among the later ones.
    Returns (names, the contents wanted after the run)."""
    names, want = [], []
    for i in range(count):
        if i % 37 == 36:
            data, out = ILLEGAL, ILLEGAL
        else:
            n = 60 if i < 128 else 1 + i % 3
            data, out = GOOD * n, GOOD_GB * n
        name = "m%03d.txt" % i
        t.write(name, data)
        os.chmod(t.path(name), [0o644, 0o600, 0o640][i % 3])
        if os.geteuid() == 0 and i % 2:
            os.chown(t.path(name), 65534, 65534)
        names.append(name)
        want.append(out)
    return names, want


class OldFilesWrittenOver(InPlaceTest):
    """A replaced file's old inode is kept under the temporary name once the
    new name is on disk, and a later file of the same directory, owner and
    mode is written over it rather than into a new file."""

    def identity(self, name):
        """The inode of name and its generation, which a new inode given a
        freed one's number does not keep."""
        import fcntl
        with open(self.path(name), "rb") as f:
            try:
                generation = fcntl.ioctl(f.fileno(), 0x80087601, b"\0" * 8)  # FS_IOC_GETVERSION
            except OSError as e:
                self.skipTest("no inode generations here: %s" % e)
            return os.fstat(f.fileno()).st_ino, generation

    def status(self, names):
        return [(os.stat(self.path(n)).st_mode, os.stat(self.path(n)).st_uid,
                 os.stat(self.path(n)).st_gid) for n in names]

    def test_many_files_each_with_its_text_mode_and_owner(self):
        names, want = many_files(self)
        before = self.status(names)
        old_inodes = {self.identity(n) for n in names}
        rc, _, err = self.run_in(["--in-place"] + CONV + names)
        self.assertEqual(rc, 1, err)
        self.assertEqual(err.splitlines(), [
            "icvconv: %s: illegal input at line 1, column 3 (byte offset 2): byte FF" % n
            for i, n in enumerate(names) if i % 37 == 36])
        self.assertEqual([self.read(n) for n in names], want)
        self.assertEqual(self.status(names), before)
        self.assertEqual(self.listing(), sorted(names))
        # The later files were written over the old ones of the first.
        new_inodes = [self.identity(n) for i, n in enumerate(names)
                      if i >= 128 and i % 37 != 36]
        self.assertGreater(len([i for i in new_inodes if i in old_inodes]), 100)

    def test_several_jobs_write_over_the_old_files_of_the_batches_before(self):
        # 50 files of 3 MiB: batches of 22, 22 and 6 with several jobs,
        # which convert a batch only while the one before it is replaced, so
        # that at least the third batch's files find old files of the first
        # (which of the files after the first batch take them depends on
        # when each is opened).
        text = "中文 text 第二行\n".encode() * 142988  # 22 bytes a line, 3 MiB
        names = ["big%02d.txt" % i for i in range(50)]
        for n in names:
            self.write(n, text)
        old_inodes = {self.identity(n) for n in names}
        rc, _, err = self.run_in(["--in-place", "-j", "4"] + CONV + names)
        self.assertEqual((rc, err), (0, ""))
        want = text.decode().encode("gb2312")
        self.assertTrue(all(self.read(n) == want for n in names))
        self.assertEqual(self.listing(), names)
        self.assertGreaterEqual(len([n for n in names[22:] if self.identity(n) in old_inodes]), 6)

    def tree(self, dirs, per_dir, data=GOOD * 60):
        """Files of a tree, a directory after another as find lists them."""
        names = []
        for d in dirs:
            os.makedirs(self.path(d), exist_ok=True)
            for i in range(per_dir):
                names.append("%s/t%03d.txt" % (d, i))
                self.write(names[-1], data)
        return names

    def hidden(self, dirs):
        return [(d, n) for d in dirs for n in os.listdir(self.path(d)) if n.startswith(".")]

    def test_the_files_of_a_tree_write_over_old_files_of_other_directories(self):
        # The first batch's 128 files are all in one directory; the files
        # after it are in directories of their own, which have no old files
        # of their own yet.
        dirs = ["first", "b", "c/d"]
        names = self.tree(dirs[:1], 128) + self.tree(dirs[1:], 40)
        for i, n in enumerate(names):
            os.chmod(self.path(n), [0o644, 0o600][i % 2])
        old_inodes = {self.identity(n) for n in names}
        rc, _, err = self.run_in(["--in-place"] + CONV + names)
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(all(self.read(n) == GOOD_GB * 60 for n in names))
        self.assertEqual([stat.S_IMODE(os.stat(self.path(n)).st_mode) for n in names],
                         [[0o644, 0o600][i % 2] for i in range(len(names))])
        self.assertEqual([n for n in names[128:] if self.identity(n) not in old_inodes], [])
        self.assertEqual(self.hidden(dirs), [])

    def test_a_directory_whose_new_files_differ_takes_no_old_file_from_elsewhere(self):
        names = self.tree(["first"], 128)
        later = self.tree(["acl", "flags"], 20)
        # A default ACL gives each new file an ACL; a project flag (a
        # directory's files are of its project) gives it the flag.
        undefined = 0xffffffff
        acl = struct.pack("<I", 2) + b"".join(
            struct.pack("<HHI", tag, perm, uid) for tag, perm, uid in
            [(1, 7, undefined), (2, 4, 65534), (4, 5, undefined), (0x10, 5, undefined),
             (0x20, 5, undefined)])
        nodump = 0x40
        try:
            os.setxattr(self.path("acl"), "system.posix_acl_default", acl)
            self.inode_flags(self.path("flags"), self.inode_flags(self.path("flags")) | nodump)
        except OSError as e:
            self.skipTest("no ACLs or inode flags here: %s" % e)
        old_inodes = {self.identity(n) for n in names + later}
        rc, _, err = self.run_in(["--in-place"] + CONV + names + later)
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(all(self.read(n) == GOOD_GB * 60 for n in names + later))
        self.assertEqual([n for n in later if self.identity(n) in old_inodes], [])
        self.assertEqual([n for n in later[:20] if
                          "system.posix_acl_access" not in os.listxattr(self.path(n))], [])
        self.assertEqual([n for n in later[20:] if not self.inode_flags(self.path(n)) & nodump],
                         [])
        self.assertEqual(self.hidden(["first", "acl", "flags"]), [])

    def test_another_mount_of_the_file_system_takes_no_old_file_from_this_one(self):
        names = self.tree(["first"], 128)
        later = self.tree(["other"], 20)
        os.makedirs(self.path("mnt"))
        if subprocess.run(["mount", "--bind", self.path("other"), self.path("mnt")],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot bind-mount here")
        try:
            through = [n.replace("other/", "mnt/") for n in later]
            rc, _, err = self.run_in(["--in-place"] + CONV + names + through)
            self.assertEqual((rc, err), (0, ""))
            self.assertTrue(all(self.read(n) == GOOD_GB * 60 for n in names + through))
            self.assertEqual(self.hidden(["first", "mnt"]), [])
        finally:
            subprocess.run(["umount", self.path("mnt")])

    def test_a_file_takes_the_old_file_its_text_fills_best(self):
        # A first batch of old files of 1, 4 and 16 blocks in turn, all kept
        # for the 128 files after them, whose texts take 4 blocks each: the
        # first 43 of those are written over the 43 old files of 4 blocks
        # rather than cut one of 16 or grow one of 1.
        sizes = [1, 4, 16]
        first = []
        for i in range(128):
            first.append("f%03d.txt" % i)
            self.write(first[-1], b"x" * (4096 * sizes[i % 3] - 100))
        later = []
        for i in range(130):
            later.append("l%03d.txt" % i)
            self.write(later[-1], b"y" * (4096 * 4 - 100))
        size_of = {self.identity(n): os.stat(self.path(n)).st_size for n in first}
        rc, _, err = self.run_in(["--in-place"] + CONV + first + later)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual([size_of.get(self.identity(n)) for n in later[:43]],
                         [4096 * 4 - 100] * 43)

    def test_several_jobs_create_no_more_new_files_than_two_batches_of_64(self):
        # The files converted before the first batch is replaced are new
        # files; every file after them finds an old one.
        names = ["s%03d.txt" % i for i in range(300)]
        for n in names:
            self.write(n, GOOD * 60)
        old_inodes = {self.identity(n) for n in names}
        rc, _, err = self.run_in(["--in-place", "-j", "4"] + CONV + names)
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(all(self.read(n) == GOOD_GB * 60 for n in names))
        self.assertLessEqual(len([n for n in names if self.identity(n) not in old_inodes]), 128)
        self.assertEqual(self.listing(), names)

    def test_a_program_reading_an_old_file_goes_on_reading_its_old_text(self):
        names, want = many_files(self, 200)
        old = [self.read(n) for n in names[:128]]
        readers = [open(self.path(n), "rb") for n in names[:128]]
        try:
            held = {os.fstat(r.fileno()).st_ino for r in readers}
            rc, _, err = self.run_in(["--in-place"] + CONV + names)
            self.assertEqual(rc, 1, err)
            self.assertTrue([r.read() for r in readers] == old)
        finally:
            for r in readers:
                r.close()
        # Only the files that could not be converted have their old inode.
        self.assertEqual([n for n in names if os.stat(self.path(n)).st_ino in held],
                         [n for i, n in enumerate(names) if i % 37 == 36 and i < 128])
        self.assertEqual([self.read(n) for n in names], want)

    def test_attributes_and_acls_are_those_of_a_new_file(self):
        names, want = many_files(self, 200)
        try:
            for n in names[:128]:
                os.setxattr(self.path(n), "user.note", b"old")
        except OSError as e:
            self.skipTest("no user attributes here: %s" % e)
        rc, _, err = self.run_in(["--in-place"] + CONV + names)
        self.assertEqual(rc, 1, err)
        self.assertEqual([n for n in names if "user.note" in os.listxattr(self.path(n))],
                         [n for i, n in enumerate(names) if i % 37 == 36 and i < 128])
        self.assertEqual([self.read(n) for n in names], want)

        # A directory given a default ACL after its files were made: each
        # new file gets an ACL from it, which the old files lack.
        undefined = 0xffffffff
        acl = struct.pack("<I", 2) + b"".join(
            struct.pack("<HHI", tag, perm, uid) for tag, perm, uid in
            [(1, 7, undefined), (2, 4, 65534), (4, 5, undefined), (0x10, 5, undefined),
             (0x20, 5, undefined)])
        for n in os.listdir(self.tmp):
            os.unlink(self.path(n))
        names, want = many_files(self, 200)
        try:
            os.setxattr(self.tmp, "system.posix_acl_default", acl)
        except OSError as e:
            self.skipTest("no ACLs here: %s" % e)
        rc, _, err = self.run_in(["--in-place"] + CONV + names)
        self.assertEqual(rc, 1, err)
        self.assertEqual([n for i, n in enumerate(names) if i % 37 != 36 and
                          "system.posix_acl_access" not in os.listxattr(self.path(n))], [])
        self.assertEqual([self.read(n) for n in names], want)

    def inode_flags(self, path, flags=None):
        """The file's inode flags (chattr's), or sets them."""
        import fcntl
        fd = os.open(path, os.O_RDONLY)
        try:
            if flags is None:
                return struct.unpack("<i", fcntl.ioctl(fd, 0x80086601, b"\0" * 4))[0]
            fcntl.ioctl(fd, 0x40086602, struct.pack("<i", flags))  # FS_IOC_SETFLAGS
        finally:
            os.close(fd)

    def test_inode_flags_are_those_of_a_new_file(self):
        nodump, noatime = 0x40, 0x80
        names, want = many_files(self, 200)
        try:
            for i, n in enumerate(names[:128]):
                self.inode_flags(self.path(n),
                                 self.inode_flags(self.path(n)) | (nodump if i % 2 else noatime))
        except OSError as e:
            self.skipTest("no inode flags here: %s" % e)
        rc, _, err = self.run_in(["--in-place"] + CONV + names)
        self.assertEqual(rc, 1, err)
        # A file that dump(8) should copy would be skipped with an old
        # file's flag (which statx shows; noatime it does not).
        self.assertEqual([n for n in names if self.inode_flags(self.path(n)) & (nodump | noatime)],
                         [n for i, n in enumerate(names) if i % 37 == 36 and i < 128])
        self.assertEqual([self.read(n) for n in names], want)

        # A directory given an inherited flag after its files were made:
        # each new file has it, which the old files lack.
        for n in os.listdir(self.tmp):
            os.unlink(self.path(n))
        names, want = many_files(self, 200)
        self.inode_flags(self.tmp, self.inode_flags(self.tmp) | noatime)
        try:
            rc, _, err = self.run_in(["--in-place"] + CONV + names)
        finally:
            self.inode_flags(self.tmp, self.inode_flags(self.tmp) & ~noatime)
        self.assertEqual(rc, 1, err)
        self.assertEqual([n for i, n in enumerate(names) if i % 37 != 36 and
                          not self.inode_flags(self.path(n)) & noatime], [])
        self.assertEqual([self.read(n) for n in names], want)

    def test_an_old_file_given_another_name_during_the_run_is_not_written_over(self):
        names, want = many_files(self)
        # The first file of the second batch, slow and with a mode no old
        # file has, holds the run while the first batch's old files wait.
        self.write(names[128], GOOD * 400000)
        os.chmod(self.path(names[128]), 0o604)
        want[128] = GOOD_GB * 400000
        old = {os.stat(self.path(n)).st_ino: self.read(n) for n in names[:128]}
        p = subprocess.Popen([clitest.ICVCONV, "--in-place", "--buffer-size=16",
                              "--output-buffer-size=128"] + CONV + names,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=clitest.env(), cwd=self.tmp)
        def kept():
            """The temporary names that hold old files of the first batch."""
            found = {}
            for n in os.listdir(self.tmp):
                try:
                    ino = os.stat(self.path(n)).st_ino
                except FileNotFoundError:
                    continue
                if ".icvconv-" in n and ino in old:
                    found[n] = ino
            return found
        # All but the three that could not be converted.
        deadline = time.time() + 20
        while len(kept()) < 125 and time.time() < deadline:
            time.sleep(0.002)
        linked = {}
        for n, ino in kept().items():
            os.link(self.path(n), self.path("link-%d" % ino))
            linked["link-%d" % ino] = old[ino]
        self.assertIsNone(p.poll())
        _, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(len(linked), 125)
        self.assertTrue({n: self.read(n) for n in linked} == linked)
        self.assertEqual([self.read(n) for n in names], want)
        self.assertEqual(self.listing(), sorted(names + list(linked)))

    def test_file_systems_that_cannot_exchange_names_and_failed_cuts(self):
        if not SHIM:
            self.fail("ICV_FAULT_SHIM is not set")
        # Without an exchange every file gets a new inode; a file written
        # over an old one that cannot be cut to its length stays as it was;
        # a file opened by another program while the run checks that it is
        # open nowhere else does not end the run.
        for fault, cuts_fail in [("renameat2=EINVAL", False), ("ftruncate=EIO", True),
                                 ("lease-break=EIO", False)]:
            with self.subTest(fault=fault):
                for n in os.listdir(self.tmp):
                    os.unlink(self.path(n))
                names, want = many_files(self, 200)
                p = subprocess.run([clitest.ICVCONV, "--in-place"] + CONV + names,
                                   capture_output=True, env=fault_env(fault), cwd=self.tmp,
                                   timeout=60)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 1, err)
                failed = [n for n in names
                          if "icvconv: cannot write to %s: Input/output error" % n in err]
                self.assertEqual(len(err.splitlines()), len(failed) + 5, err)
                if cuts_fail:
                    # The files written over old ones: most of the second batch.
                    self.assertGreater(len(failed), 60)
                    self.assertEqual([n for n in failed if n < names[128]], [])
                else:
                    self.assertEqual(failed, [])
                for n in failed:
                    i = names.index(n)
                    want[i] = GOOD * (1 + i % 3)
                self.assertEqual([self.read(n) for n in names], want)
                self.assertEqual(self.listing(), sorted(names))


class Jobs(InPlaceTest):
    def outcome(self, args, names):
        rc, out, err = self.run_in(args + names)
        return rc, out, err, [self.read(n) for n in names]

    def test_jobs_give_the_same_result_as_one(self):
        for mode in [["--in-place"], ["--in-place", "--unconvertible=replace"],
                     ["--in-place", "-c"], ["--in-place", "--report"], ["--check"],
                     ["--check", "-c"]]:
            results = []
            for jobs in ["1", "4", "0"]:
                for n in os.listdir(self.tmp):
                    os.unlink(self.path(n))
                names = tree(self)
                results.append(self.outcome(mode + ["-j", jobs] + CONV, names))
            with self.subTest(mode=mode):
                self.assertEqual(results[1], results[0])
                self.assertEqual(results[2], results[0])
                self.assertNotEqual(results[0][2], "")

    def test_jobs_over_several_batches(self):
        results = []
        for jobs in ["1", "4"]:
            for n in os.listdir(self.tmp):
                os.unlink(self.path(n))
            names, want = many_files(self)
            before = [os.stat(self.path(n)).st_mode for n in names]
            rc, out, err = self.run_in(["--in-place", "-j", jobs] + CONV + names)
            self.assertEqual([self.read(n) for n in names], want)
            self.assertEqual([os.stat(self.path(n)).st_mode for n in names], before)
            self.assertEqual(self.listing(), sorted(names))
            results.append((rc, out, err))
        self.assertEqual(results[1], results[0])

    def test_every_job_writes_and_resolves_references(self):
        # Each job's converter and output have the references of the options.
        names = ["r%02d.txt" % i for i in range(12)]
        self.files([(n, EURO) for n in names])
        rc, _, err = self.run_in(["--in-place", "-j", "4", "-s", "--unconvertible=xml-dec"]
                                 + CONV + names)
        self.assertEqual(rc, 0, err)
        self.assertEqual({self.read(n) for n in names}, {b"price 5&#8364;\n"})
        rc, _, err = self.run_in(["--in-place", "-j", "4", "--unescape=xml", "-f", "GB2312",
                                  "-t", "UTF-8"] + names)
        self.assertEqual(rc, 0, err)
        self.assertEqual({self.read(n) for n in names}, {EURO})

    def test_messages_in_the_order_of_the_files(self):
        names = ["e%03d.txt" % i for i in range(60)]
        self.files([(n, EURO if i % 2 else GOOD * 2000) for i, n in enumerate(names)])
        rc, _, err = self.run_in(["--in-place", "-j", "8"] + CONV + names)
        self.assertEqual(rc, 1)
        self.assertEqual(err.splitlines(), [
            "icvconv: %s: cannot convert U+20AC '€' at line 1, column 8 (byte offset 7)" % n
            for i, n in enumerate(names) if i % 2])


class Check(InPlaceTest):
    def test_check_writes_nothing_and_says_which_convert(self):
        paths = self.files([("a.txt", GOOD), ("euro.txt", EURO), ("bad.txt", ILLEGAL),
                            ("empty.txt", b"")])
        before = [os.stat(p) for p in paths]
        rc, out, err = self.run_in(["--check"] + CONV +
                                   ["a.txt", "euro.txt", "bad.txt", "empty.txt", "missing"])
        self.assertEqual(rc, 1)
        self.assertEqual(out.decode().splitlines(), [
            "a.txt: converts", "euro.txt: does not convert", "bad.txt: does not convert",
            "empty.txt: converts", "missing: does not convert"])
        # The first place of what would be lost.
        self.assertEqual(err.splitlines(), [
            "icvconv: euro.txt: cannot convert U+20AC '€' at line 1, column 8 (byte offset 7)",
            "icvconv: bad.txt: illegal input at line 1, column 3 (byte offset 2): byte FF",
            "icvconv: cannot open missing: No such file or directory"])
        for p, b in zip(paths, before):
            self.assertEqual((os.stat(p).st_ino, os.stat(p).st_mtime_ns),
                             (b.st_ino, b.st_mtime_ns))
        self.assertEqual(self.read("a.txt"), GOOD)
        self.assertEqual(self.listing(), ["a.txt", "bad.txt", "empty.txt", "euro.txt"])

    def test_check_under_the_chosen_policies(self):
        paths = self.files([("a.txt", GOOD), ("euro.txt", "x\n€ ©\n".encode())])
        for args, verdict, status, says in [
                ([], "does not convert", 1, "euro.txt: cannot convert U+20AC"),
                (["--unconvertible=replace"], "converts", 0, "2 characters had no equivalent"),
                (["-c"], "does not convert", 1, "(the first in %s at line 2, column 1)"
                 % paths[1])]:
            with self.subTest(args=args):
                rc, out, err = run(["--check"] + args + CONV + paths)
                self.assertEqual(rc, status, err)
                self.assertEqual(out.decode().splitlines(),
                                 ["%s: converts" % paths[0], "%s: %s" % (paths[1], verdict)])
                self.assertIn(says, err)
                self.assertEqual(self.read("euro.txt"), "x\n€ ©\n".encode())

    def test_check_reads_standard_input_and_all_converting_is_exit_0(self):
        rc, out, err = run(["--check"] + CONV, GOOD)
        self.assertEqual((rc, out, err), (0, b"<stdin>: converts\n", ""))
        rc, out, _ = run(["--check"] + CONV + ["-"], EURO)
        self.assertEqual((rc, out), (1, b"<stdin>: does not convert\n"))


class ReportAndProgress(InPlaceTest):
    def test_report_sums_the_files(self):
        paths = self.files([("a.txt", GOOD), ("b.txt", "€€\n".encode()),
                            ("c.txt", "© €\n".encode()), ("bad.txt", ILLEGAL)])
        rc, _, err = run(["--in-place", "--report", "--unconvertible=replace"] + CONV + paths)
        self.assertEqual(rc, 1, err)
        lines = err.splitlines()
        self.assertEqual(lines[0], "icvconv: bad.txt: illegal input at line 1, column 3"
                         " (byte offset 2): byte FF".replace("bad.txt", paths[3]))
        self.assertEqual(lines[1], "icvconv: report (UTF-8 -> GB2312, 4 inputs)")
        report = "\n".join(lines[2:])
        self.assertRegex(report, r"read: +%d bytes" % (len(GOOD) + 7 + 7 + len(ILLEGAL)))
        self.assertRegex(report, r"no equivalent in GB2312: +4 characters")
        self.assertRegex(report, r"first: +%s, line 1, column 1" % paths[1])
        self.assertRegex(report, r"U\+20AC '€': +3")
        self.assertRegex(report, r"U\+00A9 '©': +1")
        # Written: the files replaced.
        self.assertRegex(report, r"written: +%d bytes" % (len(GOOD_GB) + 3 + 4))

    def test_progress_over_many_files(self):
        import progress_test
        names = ["p%02d.txt" % i for i in range(30)]
        paths = self.files([(n, GOOD * 5000) for n in names])
        for jobs in ["1", "4"]:
            with self.subTest(jobs=jobs):
                for p in paths:
                    with open(p, "wb") as f:
                        f.write(GOOD * 5000)
                rc, out, seen = progress_test.run_with_terminal_stderr(
                    ["--in-place", "--progress", "-j", jobs] + CONV + paths)
                self.assertEqual(rc, 0, seen)
                self.assertRegex(seen, r"\d+%")
                self.assertEqual([self.read(n) for n in names], [GOOD_GB * 5000] * 30)

    def test_progress_counts_each_file_once_over_several_batches(self):
        import progress_test
        # More files than a batch holds, converted slowly enough to be drawn
        # several times on the way.
        paths = self.files([("q%03d.txt" % i, GOOD * 2000) for i in range(300)])
        rc, _, seen = progress_test.run_with_terminal_stderr(
            ["--in-place", "--progress", "-j", "4", "--buffer-size=64",
             "--output-buffer-size=600"] + CONV + paths)
        self.assertEqual(rc, 0, seen)
        percents = [int(p) for p in re.findall(r"(\d+)%", seen)]
        self.assertGreater(len(set(percents)), 2, seen)
        self.assertEqual(percents, sorted(percents))
        # Full only at the end.
        self.assertEqual(percents.index(100) if 100 in percents else len(percents) - 1,
                         len(percents) - 1, percents)


if __name__ == "__main__":
    clitest.main()
