#!/usr/bin/env python3
"""Measure cjkv_translit.so.1 on a real text going into GB2312.

For the characters of the text that GB2312 lacks (occurrences, not distinct
characters) it reports

  * the share that the library turns into GB2312 text (a non-empty answer),
    the share it drops (an empty answer) and the share left to "?";
  * the same share for the C library's `iconv -f UTF-8 -t GB2312//TRANSLIT`,
    counting every such character that does not come out as "?";
  * how often the library's answer for a Han character agrees, character by
    character, with `opencc -c t2s.json` on the same text.

Without file arguments the text is the zh_TW pages of Debian's manpages-zh
(/usr/share/man/zh_TW, every page's troff source, decompressed, in sorted
order, symbolic links skipped).  Needs iconv and opencc on the PATH; nothing of this runs in the build.

  python3 tools/measure_translit.py --library build/test/translit/cjkv_translit.so.1 [FILE...]
"""

import argparse
import collections
import ctypes
import gzip
import pathlib
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gen_translit_data import gb2312_coverage  # noqa: E402

DEFAULT_CORPUS = pathlib.Path("/usr/share/man/zh_TW")


def load_text(files):
    if files:
        return "".join(pathlib.Path(f).read_text(encoding="utf-8") for f in files)
    parts = []
    for page in sorted(DEFAULT_CORPUS.rglob("*.gz")):
        if page.is_symlink():  # another name for a page already read
            continue
        parts.append(gzip.decompress(page.read_bytes()).decode("utf-8"))
    return "".join(parts)


def is_han(cp):
    return unicodedata.name(chr(cp), "").startswith("CJK ") and \
        ("IDEOGRAPH" in unicodedata.name(chr(cp), ""))


class Library:
    def __init__(self, path):
        self.fn = ctypes.CDLL(str(path)).transliterate
        self.fn.restype = ctypes.c_int
        self.fn.argtypes = [ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_size_t),
                            ctypes.POINTER(ctypes.c_uint)]

    def __call__(self, cp):
        buf = (ctypes.c_uint * 8)()
        n = ctypes.c_size_t()
        u = ctypes.c_uint(cp)
        if self.fn(buf, ctypes.byref(n), ctypes.byref(u)) == 0:
            return None
        return "".join(chr(buf[i]) for i in range(n.value // 4))


def glibc_translit(chars):
    """{char: what iconv //TRANSLIT writes for it, decoded}, one call for all."""
    data = "".join(c + "\n" for c in chars).encode("utf-8")
    r = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GB2312//TRANSLIT"],
                       input=data, capture_output=True)
    lines = r.stdout.decode("gb2312").split("\n")
    if len(lines) != len(chars) + 1:
        raise SystemExit(f"iconv wrote {len(lines) - 1} lines for {len(chars)} characters:"
                         f" {r.stderr.decode(errors='replace')}")
    return dict(zip(chars, lines))


def opencc_t2s(text):
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "in.txt"
        dst = pathlib.Path(tmp) / "out.txt"
        src.write_text(text, encoding="utf-8")
        subprocess.run(["opencc", "-c", "t2s.json", "-i", str(src), "-o", str(dst)], check=True)
        return dst.read_text(encoding="utf-8")


def pct(a, b):
    return f"{100.0 * a / b:.3f}%" if b else "n/a"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--library", type=pathlib.Path, required=True)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    gb = gb2312_coverage()
    lib = Library(args.library)
    text = load_text(args.files)

    lacking = collections.Counter(c for c in text if ord(c) >= 0x80 and ord(c) not in gb)
    total = sum(lacking.values())
    ours = {c: lib(ord(c)) for c in lacking}
    glibc = glibc_translit(sorted(lacking))

    converted = sum(n for c, n in lacking.items() if ours[c])
    dropped = sum(n for c, n in lacking.items() if ours[c] == "")
    glibc_ok = sum(n for c, n in lacking.items() if glibc[c] != "?")

    print(f"text: {len(text)} characters, {sum(1 for c in text if ord(c) >= 0x80)} non-ASCII")
    print(f"characters GB2312 lacks: {total} occurrences of {len(lacking)} distinct characters")
    print(f"  cjkv_translit: {converted} become GB2312 text ({pct(converted, total)}),"
          f" {dropped} dropped, {total - converted - dropped} left to '?'")
    print(f"  iconv //TRANSLIT: {glibc_ok} do not become '?' ({pct(glibc_ok, total)})")
    left = [(c, n) for c, n in lacking.most_common() if ours[c] is None]
    if left:
        print("  left to '?' by cjkv_translit: "
              + ", ".join(f"U+{ord(c):04X} x{n}" for c, n in left[:20]))
    glibc_only = [(c, n) for c, n in lacking.most_common() if ours[c] is None and glibc[c] != "?"]
    if glibc_only:
        print("  converted by iconv only: "
              + ", ".join(f"U+{ord(c):04X} x{n}" for c, n in glibc_only[:20]))

    simplified = opencc_t2s(text)
    src_lines = text.split("\n")
    dst_lines = simplified.split("\n")
    if len(src_lines) != len(dst_lines):
        raise SystemExit("opencc changed the number of lines")
    agree = differ = skipped = 0
    differences = collections.Counter()
    for a, b in zip(src_lines, dst_lines):
        if len(a) != len(b):
            skipped += sum(1 for c in a if c in lacking and is_han(ord(c)))
            continue
        for x, y in zip(a, b):
            if x not in lacking or not is_han(ord(x)):
                continue
            if ours[x] == y:
                agree += 1
            else:
                differ += 1
                differences[(x, ours[x], y)] += 1
    han = agree + differ
    print(f"Han characters GB2312 lacks, compared with opencc -c t2s.json: {han} occurrences"
          f" ({skipped} more on lines opencc changed in length)")
    print(f"  same character: {agree} ({pct(agree, han)}), different: {differ}")
    for (x, o, y), n in differences.most_common(15):
        theirs = f"U+{ord(y):04X}" + ("" if ord(y) in gb or ord(y) < 0x80 else " (not GB2312)")
        mine = "no answer" if o is None else " ".join(f"U+{ord(c):04X}" for c in o)
        print(f"    U+{ord(x):04X} x{n}: cjkv_translit {mine}, opencc {theirs}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
