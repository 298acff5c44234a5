"""References come from the module's own call: its fast path writes them
through the stand-in for the transliteration function, and the engine's
loop converts only the characters above U+FFFF, in front of which the
module's pieces end.  Either failing leaves every reference right (the
engine's loop writes them too) and costs several times the work, so
valgrind counts the instructions of icvconv -s writing decimal references
and writing "?" for text with 5% characters GB2312 lacks and some above
U+FFFF: the references may cost less than 2.4 times as much (about 1.4
here; with the kernel leaving them to the module's step about 3, with the
long characters found by converting pieces again about 5).  Instructions,
unlike time, do not depend on the machine's load.

Where ASCII and Han alternate, the AVX2 windows convert the text, and after
a character GB2312 lacks they put the steps in a block, written out when
full, instead of branching on whether each step has one.  Without the block
the instructions hardly change but the time does, by the branches the CPU
mispredicts: so on such text the mispredictions of valgrind's model of a
branch predictor are counted too, with the AVX2 kernel (about 1.2 times
those of "?" with the block, 1.9 without; the check is skipped where the
CPU lacks AVX2).

  references_work_test.py <icvconv> <zh_cn text>
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

icvconv, corpus = sys.argv[1:3]
if shutil.which("valgrind") is None:
    print("skipped: valgrind is not installed")
    sys.exit(77)

with open(corpus, encoding="utf-8") as f:
    text = f.read()
rng = random.Random(1)
lacking = [c for c in map(chr, range(0x4E00, 0x9FA6)) if not c.encode("gb2312", "ignore")]
chars = []
for i, c in enumerate(text * 10):
    chars.append(c)
    if i % 20 == 7:
        chars.append(rng.choice(lacking))
    if i % 400 == 9:
        chars.append(chr(0x1F600 + i % 50))
data = "".join(chars).encode("utf-8")


def counts(policy, path, kernel=None):
    """Instructions and, with a kernel named, the conditional branches
    valgrind's model mispredicts; None where the CPU cannot run the kernel."""
    env = dict(os.environ)
    env.pop("ICV_KERNEL", None)
    options = []
    if kernel is not None:
        env["ICV_KERNEL"] = kernel
        options = ["--branch-sim=yes"]
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                       options + [icvconv, "-s", "-f", "UTF-8", "-t", "GB2312",
                                  "--unconvertible=" + policy, "-o", os.devnull, path],
                       env=env, capture_output=True, text=True, timeout=600)
    if p.returncode not in (0, 1):
        sys.exit("icvconv failed under valgrind:\n" + p.stderr)
    if "cannot run" in p.stderr:
        return None
    m = re.search(r"Collected : (\d+)(?: \d+ (\d+))?", p.stderr)
    if not m:
        sys.exit("no counts in valgrind's output:\n" + p.stderr)
    return int(m.group(1)), int(m.group(2) or 0)


def instructions(policy, path):
    return counts(policy, path)[0]


with tempfile.NamedTemporaryFile(suffix=".txt") as f:
    f.write(data)
    f.flush()
    replaced = instructions("replace", f.name)
    referenced = instructions("xml-dec", f.name)
print('%d bytes: %d instructions writing "?", %d writing references (%.2fx)'
      % (len(data), replaced, referenced, referenced / replaced))
if not referenced < 2.4 * replaced:
    print("FAILED: the references do not come from the module's own call")
    sys.exit(1)

# ASCII and Han in turn, 5% of the characters lacking.
han = [c for c in text if "\u4e00" <= c <= "\u9fa5"]
chars = []
for i in range(60000):
    r = rng.random()
    chars.append(rng.choice(lacking) if r < 0.05 else han[i % len(han)] if r < 0.45
                 else rng.choice("abcdefghij [];=0123456789"))
with tempfile.NamedTemporaryFile(suffix=".txt") as f:
    f.write("".join(chars).encode("utf-8"))
    f.flush()
    replaced = counts("replace", f.name, "avx2")
    referenced = counts("xml-dec", f.name, "avx2")
if replaced is None or referenced is None:
    print("skipped the mixed text: this CPU does not run avx2")
    sys.exit(0)
print('mixed text: %d mispredicted branches writing "?", %d writing references (%.2fx)'
      % (replaced[1], referenced[1], referenced[1] / replaced[1]))
if not referenced[1] < 1.6 * replaced[1]:
    print("FAILED: the windows do not put the steps after a character GB2312 lacks in a block")
    sys.exit(1)
