#!/usr/bin/env python3
"""Measure `icvconv --simplify` against `opencc -c t2s.json` on real
traditional Chinese text.

For each text, both convert the same UTF-8 file: icvconv to GB2312 (with
--unconvertible=replace, "?" for what GB2312 lacks), OpenCC to simplified UTF-8.  They
are compared character by character, line by line, at every position where
OpenCC writes a Han character or the text had one.  Positions where OpenCC
writes a Han character that GB2312 lacks are left out of the comparison and
counted apart: no GB2312 output can agree there.  For comparison the same
is measured for `icvconv -t GB2312//TRANSLIT` without --simplify.

Without file arguments the texts are the zh_TW pages of Debian's
manpages-zh (/usr/share/man/zh_TW, every page's troff source, decompressed,
in sorted order, symbolic links skipped) and corpus/zh_tw.txt.  Needs
opencc on the PATH; nothing of this runs in the build.

  python3 tools/measure_simplify.py --icvconv build/release/cli/icvconv [FILE...]
"""

import argparse
import collections
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gen_translit_data import gb2312_coverage  # noqa: E402
from measure_translit import DEFAULT_CORPUS as MAN_PAGES, is_han, load_text  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run(cmd, path):
    r = subprocess.run(cmd + [str(path)], capture_output=True)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed: {r.stderr.decode(errors='replace')}")
    return r.stdout


def compare(source, ours, theirs, gb):
    """(agree, differ, left_out, skipped, differences) over Han positions;
    left_out counts the characters left out."""
    agree = differ = skipped = 0
    left_out = collections.Counter()
    differences = collections.Counter()
    for s, a, b in zip(source.split("\n"), ours.split("\n"), theirs.split("\n")):
        if not (len(s) == len(a) == len(b)):
            skipped += sum(1 for c in b if is_han(ord(c)))
            continue
        for x, y, z in zip(s, a, b):
            if not (is_han(ord(z)) or is_han(ord(x))):
                continue
            if is_han(ord(z)) and ord(z) not in gb:
                left_out[z] += 1
            elif y == z:
                agree += 1
            else:
                differ += 1
                differences[(x, y, z)] += 1
    return agree, differ, left_out, skipped, differences


def pct(a, b):
    return f"{100.0 * a / b:.3f}%" if b else "n/a"


def measure(name, text, icvconv, gb, tmp):
    path = pathlib.Path(tmp) / "in.txt"
    path.write_bytes(text.encode("utf-8"))
    theirs = run(["opencc", "-c", "t2s.json", "-i"], path).decode("utf-8")
    if theirs.count("\n") != text.count("\n"):
        raise SystemExit("opencc changed the number of lines")
    print(f"{name}: {len(text.encode('utf-8'))} bytes, {len(text)} characters,"
          f" {sum(1 for c in text if is_han(ord(c)))} Han")
    for label, cmd in [
        ("icvconv --simplify -t GB2312", [icvconv, "-s", "--simplify", "--unconvertible=replace",
                                         "-f", "UTF-8", "-t", "GB2312"]),
        ("icvconv -t GB2312//TRANSLIT", [icvconv, "-s", "-f", "UTF-8", "-t", "GB2312//TRANSLIT"]),
    ]:
        ours = run(cmd, path).decode("gb2312", errors="replace")
        agree, differ, left_out, skipped, differences = compare(text, ours, theirs, gb)
        n = agree + differ
        print(f"  {label}: {agree} of {n} Han characters as opencc ({pct(agree, n)}),"
              f" {differ} different; left out: {sum(left_out.values())} where opencc writes a"
              f" character GB2312 lacks ("
              + ", ".join(f"{c} U+{ord(c):04X} x{k}" for c, k in left_out.most_common()) + ")"
              + (f", {skipped} on lines of another length" if skipped else ""))
        for (x, y, z), k in differences.most_common(8):
            print(f"      {x} x{k}: icvconv {y}, opencc {z}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--icvconv", required=True)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    gb = gb2312_coverage()
    if args.files:
        texts = [(f, pathlib.Path(f).read_text(encoding="utf-8")) for f in args.files]
    else:
        texts = [(f"{MAN_PAGES} (manpages-zh)", load_text([])),
                 ("corpus/zh_tw.txt", (ROOT / "corpus" / "zh_tw.txt").read_text(encoding="utf-8"))]
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in texts:
            measure(name, text, args.icvconv, gb, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
