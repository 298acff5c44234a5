"""-o FILE when the calls around the replacement fail: setting the temporary
file's permissions, syncing the directory before and after the rename.  The
faults come from a preloaded shim (fault_shim.c) that ICV_FAULT controls."""

import os
import subprocess

import clitest
from clitest import CliTest

CONV = ["-f", "UTF-8", "-t", "GB2312"]
OLD = b"old content\n"
SHIM = os.environ.get("ICV_FAULT_SHIM", "")


def run_with_fault(fault, args, stdin=b""):
    env = dict(clitest.env(), LD_PRELOAD=SHIM, ICV_FAULT=fault)
    # A sanitizer build wants its runtime first among the preloaded
    # libraries; the shim comes first here, which is harmless.
    env["ASAN_OPTIONS"] = ":".join(
        x for x in [os.environ.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0"] if x)
    p = subprocess.run([clitest.ICVCONV] + args, input=stdin, capture_output=True, env=env,
                       timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


class OutputFaults(CliTest):
    def setUp(self):
        super().setUp()
        if not SHIM:
            self.fail("ICV_FAULT_SHIM is not set")

    def listing(self):
        return sorted(os.listdir(self.tmp))

    def test_the_shim_passes_calls_on_without_a_fault(self):
        out = self.write("out.txt", OLD)
        rc, stdout, err = run_with_fault("", CONV + ["-o", out], b"abc")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(self.read("out.txt"), b"abc")

    def test_failures_before_the_rename_keep_the_old_file(self):
        cases = [
            ("fchmod=EPERM",
             "cannot set the permissions of the temporary file for %s: Operation not permitted"),
            ("fchmod=EIO",
             "cannot set the permissions of the temporary file for %s: Input/output error"),
            # The directory is synced before the rename too, so that one
            # that cannot be synced is found while the old file is there.
            ("fsync-dir=EIO",
             "cannot sync the directory of %s: Input/output error; it was left as it was"),
            ("fsync-dir=EPERM",
             "cannot sync the directory of %s: Operation not permitted; it was left as it was"),
        ]
        for fault, message in cases:
            with self.subTest(fault=fault):
                out = self.write("out.txt", OLD)
                before = os.stat(out)
                rc, stdout, err = run_with_fault(fault, CONV + ["-o", out], "\u4e2d".encode())
                self.assertEqual(rc, 1, err)
                self.assertEqual(err, "icvconv: " + message % out + "\n")
                self.assertEqual(self.read("out.txt"), OLD)
                after = os.stat(out)
                self.assertEqual((after.st_ino, after.st_mtime_ns),
                                 (before.st_ino, before.st_mtime_ns))
                self.assertEqual(self.listing(), ["out.txt"])
                # Nor is a new FILE created.
                os.unlink(out)
                rc, stdout, err = run_with_fault(fault, CONV + ["-o", out], b"abc")
                self.assertEqual(rc, 1, err)
                self.assertEqual(self.listing(), [])

    def test_a_failed_sync_after_the_rename_is_reported(self):
        # The new file is in place and whole, but it may not survive a
        # crash: the status says so.
        out = self.write("out.txt", OLD)
        rc, stdout, err = run_with_fault("fsync-dir=EIO@2", CONV + ["-o", out],
                                         "\u4e2d".encode())
        self.assertEqual(rc, 1, err)
        self.assertEqual(err, "icvconv: %s was replaced, but its directory could not be synced:"
                         " Input/output error\n" % out)
        self.assertEqual(self.read("out.txt"), b"\xd6\xd0")
        self.assertEqual(self.listing(), ["out.txt"])

    def test_a_file_system_that_cannot_sync_a_directory_is_no_error(self):
        out = self.write("out.txt", OLD)
        rc, stdout, err = run_with_fault("fsync-dir=EINVAL", CONV + ["-o", out], b"abc")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(self.read("out.txt"), b"abc")


if __name__ == "__main__":
    clitest.main()
