"""References come from the module's own call: its fast path writes them
through the stand-in for the transliteration function, and the engine's
loop converts only the characters above U+FFFF, in front of which the
module's pieces end.  Either failing leaves every reference right (the
engine's loop writes them too) and costs several times the work, so
valgrind counts the instructions of icvconv -s writing decimal references
and writing "?" for text with 5% characters GB2312 lacks and some above
U+FFFF: the references may cost less than 2.4 times as much (about 1.7
here; with the kernel leaving them to the module's step about 3, with the
long characters found by converting pieces again about 5).  Instructions,
unlike time, do not depend on the machine's load.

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


def instructions(policy, path):
    env = dict(os.environ)
    env.pop("ICV_KERNEL", None)
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                        icvconv, "-s", "-f", "UTF-8", "-t", "GB2312", "--unconvertible=" + policy,
                        "-o", os.devnull, path], env=env, capture_output=True, text=True,
                       timeout=600)
    if p.returncode not in (0, 1):
        sys.exit("icvconv failed under valgrind:\n" + p.stderr)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if not m:
        sys.exit("no instruction count in valgrind's output:\n" + p.stderr)
    return int(m.group(1))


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
