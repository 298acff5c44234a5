"""Each module's binding of its fast path does the work: its results are the
step's, so a binding that converted nothing would pass every differential
test.  valgrind counts the instructions of one conversion of real text with
the module as it is and with ICV_KERNEL=none (every character through the
step); the fast path must take less than half (about a tenth here).
Instructions, unlike time, do not depend on the machine's load.

  binding_work_test.py <probe> <forward module> <reverse module> <zh_cn text>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

probe, forward, reverse, corpus = sys.argv[1:5]
if shutil.which("valgrind") is None:
    print("skipped: valgrind is not installed")
    sys.exit(77)

with open(corpus, "rb") as f:
    utf8 = f.read()
gb2312 = utf8.decode("utf-8").encode("gb2312", errors="replace")


def instructions(module, text, kernel):
    with tempfile.NamedTemporaryFile() as f:
        f.write(text)
        f.flush()
        env = dict(os.environ)
        env.pop("ICV_KERNEL", None)
        if kernel:
            env["ICV_KERNEL"] = kernel
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                            probe, module, "-f", f.name], env=env, capture_output=True, text=True,
                           timeout=600)
    if p.returncode != 0:
        sys.exit("the probe failed under valgrind:\n" + p.stderr)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if not m:
        sys.exit("no instruction count in valgrind's output:\n" + p.stderr)
    return int(m.group(1))


failed = False
for name, module, text in [("UTF-8 -> GB2312", forward, utf8), ("GB2312 -> UTF-8", reverse, gb2312)]:
    fast = instructions(module, text, None)
    step = instructions(module, text, "none")
    print("%s, %d bytes: %d instructions with the fast path, %d through the step"
          % (name, len(text), fast, step))
    if not 2 * fast < step:
        print("FAILED: %s: the fast path does not take the text" % name)
        failed = True
sys.exit(1 if failed else 0)
