"""./icvconv, the script at the top of the tree, on a copy of the tree: its
first runs, several at once, build once and all convert; later runs say
nothing; a change in any folder the converter is built from rebuilds."""

import os
import shutil
import subprocess
import time

import clitest
from clitest import CliTest, run

SAMPLE = ["-f", "UTF-8", "-t", "GB2312", "examples/sample.txt"]


class Script(CliTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        shutil.copytree(clitest.SOURCE_DIR, self.src, symlinks=True,
                        ignore=lambda d, names: [n for n in names if n in ("build", ".git")]
                        if d == clitest.SOURCE_DIR else [])
        self.log = os.path.join(self.src, "build", "local", "build.log")
        with open(os.path.join(clitest.SOURCE_DIR, "examples", "sample.txt"), "rb") as f:
            rc, self.want, err = run(SAMPLE[:-1], f.read())
        self.assertEqual(rc, 0, err)

    def start(self, path=None):
        env = dict(clitest.env())
        env.pop("ICVCONV_BUILD_DIR", None)
        if path:
            env["PATH"] = path
        return subprocess.Popen([os.path.join(self.src, "icvconv")] + SAMPLE, cwd=self.src,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def script(self):
        p = self.start()
        out, err = p.communicate(timeout=240)
        return p.returncode, out, err.decode("utf-8", "replace")

    def first_runs_at_once(self, path=None):
        """Starts four runs at once on the unbuilt tree; checks that all
        convert and one configures.  Returns their standard errors."""
        runs = [self.start(path) for _ in range(4)]
        results = [p.communicate(timeout=240) for p in runs]
        errs = [err.decode("utf-8", "replace") for _, err in results]
        for p, (out, _), err in zip(runs, results, errs):
            self.assertEqual(p.returncode, 0, err)
            self.assertEqual(out, self.want, err)
        self.assertEqual(sum("first use: configuring" in e for e in errs), 1, errs)
        return errs

    def log_size(self):
        return os.path.getsize(self.log)

    def log_since(self, size):
        with open(self.log, "rb") as f:
            f.seek(size)
            return f.read().decode("utf-8", "replace")

    def test_first_runs_at_once_later_runs_and_changes(self):
        # Four first runs at once on a tree never built: one configures and
        # builds, the others wait for it; all convert.
        errs = self.first_runs_at_once()
        self.assertEqual(sum("building the converter" in e for e in errs), 1, errs)

        # Later runs build nothing and say nothing.
        self.assertEqual(self.script(), (0, self.want, ""))

        # A change in each folder the converter is built from, and in what
        # configures the build: rebuilt, with what the build log shows.
        for changed, logged in [
                ("simplify/simplifier.cpp", "simplifier.cpp.o"),
                ("cli/diag.cpp", "diag.cpp.o"),
                ("framework/code_names.cpp", "code_names.cpp.o"),
                ("src/GB2312%UTF-8.cpp", "GB2312_UTF_8.cpp.o"),
                ("translit/transliterate.cpp", "transliterate.cpp.o"),
                ("src/contract/icv_assert.h", "icv_assert.cpp.o"),
                ("cmake/icv_module.cmake", "Configuring done"),
                ("CMakeLists.txt", "Configuring done")]:
            with self.subTest(changed=changed):
                time.sleep(0.01)
                os.utime(os.path.join(self.src, changed))
                size = self.log_size()
                rc, out, err = self.script()
                self.assertEqual((rc, out), (0, self.want), err)
                self.assertIn("building the converter", err)
                self.assertIn(logged, self.log_since(size))
                # Once.
                self.assertEqual(self.script(), (0, self.want, ""))

        # A file the build does not read is no reason to build.
        os.utime(os.path.join(self.src, "README.md"))
        with open(os.path.join(self.src, "out.txt"), "wb"):
            pass
        self.assertEqual(self.script(), (0, self.want, ""))

    def test_without_flock_a_lock_directory_serialises_first_runs(self):
        # PATH without flock(1): every other program of the PATH's
        # directories is there, through a link.
        tools = self.path("tools")
        os.mkdir(tools)
        for d in os.environ["PATH"].split(os.pathsep):
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                link = os.path.join(tools, name)
                if name != "flock" and not os.path.lexists(link):
                    os.symlink(os.path.join(d, name), link)
        # A lock left by a run that is gone is taken over.
        lock = os.path.join(self.src, "build", "local", ".icvconv-lock")
        os.makedirs(lock)
        gone = subprocess.Popen(["true"])
        gone.wait()
        with open(os.path.join(lock, "pid"), "w") as f:
            f.write("%d\n" % gone.pid)
        self.first_runs_at_once(tools)
        self.assertFalse(os.path.lexists(lock))
        self.assertFalse(os.path.lexists(os.path.join(self.src, "build", "local",
                                                      ".icvconv-lock-file")))


if __name__ == "__main__":
    clitest.main()
