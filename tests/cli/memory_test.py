"""icvconv streams in bounded memory: its peak resident size is the same for
a small and a large input sent through a pipe."""

import os
import subprocess
import sys
import time

import clitest
from clitest import CliTest

CONV = ["-f", "UTF-8", "-t", "GB2312"]
MB = 1 << 20
BLOCK = ("\u706b\u661f\u662f\u79bb\u592a\u9633\u7b2c\u56db\u8fd1\u7684\u884c\u661f Mars,"
         " the fourth planet \u4e3a\u592a\u9633\u7cfb\n" * 20000).encode()[:MB]
# Cut at a character boundary, so that blocks can follow one another.
BLOCK = BLOCK[:BLOCK.rindex(b"\n") + 1]
SMALL_MB = 4
LARGE_MB = 200
BUDGET_S = 12.0  # for the large run


def vm_hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for %d" % pid)


def peak_kib(megabytes):
    """Streams about megabytes MiB through icvconv; returns (peak RSS in KiB,
    seconds).  The peak is the program's VmHWM read while it waits for the
    end of its input: a child's ru_maxrss would count the memory of this
    Python process, which the child had until it ran exec."""
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        p = subprocess.Popen([clitest.ICVCONV] + CONV, stdin=subprocess.PIPE, stdout=null,
                             env=clitest.env())
        for _ in range(megabytes * MB // len(BLOCK)):
            p.stdin.write(BLOCK)
        p.stdin.flush()
        time.sleep(0.05)
        peak = vm_hwm_kib(p.pid)
        p.stdin.close()
        assert p.wait(timeout=60) == 0, p.returncode
        elapsed = time.monotonic() - start
    return peak, elapsed


class Memory(CliTest):
    def test_peak_rss_is_flat(self):
        small_kib, small_s = peak_kib(SMALL_MB)
        # Slow builds (sanitizers) get a smaller large input, still 10 times
        # the read buffer and more.
        rate = SMALL_MB / max(small_s, 1e-3)
        large_mb = LARGE_MB if LARGE_MB / rate < BUDGET_S else max(16, int(rate * BUDGET_S))
        large_kib, large_s = peak_kib(large_mb)
        print("peak RSS: %d MiB -> %d KiB (%.2f s), %d MiB -> %d KiB (%.2f s)"
              % (SMALL_MB, small_kib, small_s, large_mb, large_kib, large_s), file=sys.stderr)
        # Same buffers either way: allow for page-level noise only.
        self.assertLess(large_kib - small_kib, 512)


if __name__ == "__main__":
    clitest.main()
