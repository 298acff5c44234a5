#!/usr/bin/env python3
"""Writes the benchmark corpora, all UTF-8, into one directory.

    prepare_corpora.py <output dir> <module .so> [<Wikipedia corpus dir>]

Sources: the Wikipedia article text and HTML (zh_cn.txt, zh_cn.html, in the
repository's corpus/ unless another directory is given), the
zh_CN manual pages of Debian's manpages-zh and the Tang and Song poems of
fortunes-zh (both installed by run.sh).  The three converters compared (the
module, the C library's iconv and ICU's uconv, run as black boxes) disagree
on a few characters (U+00B7, U+30FB, U+2014, U+2015 among them), so every
corpus except the raw Wikipedia files keeps only the characters that all
three map to the same bytes; the corpus with unmapped characters adds
characters that none of them maps.  Everything generated is deterministic.
"""
import ctypes
import glob
import gzip
import os
import random
import subprocess
import sys
import unicodedata

MANPAGES_DIR = "/usr/share/man/zh_CN"
POEMS = ["/usr/share/games/fortunes/tang300", "/usr/share/games/fortunes/song100"]
SYNTHETIC_SIZE = 1 << 20
UNMAPPED_SHARE = 0.05


def per_line(cmd, chars):
    """Each character's output from a converter command that drops what it
    cannot convert; one character per line in and out."""
    text = "".join(c + "\n" for c in chars).encode("utf-8")
    out = subprocess.run(cmd, input=text, capture_output=True).stdout.split(b"\n")
    if len(out) != len(chars) + 1:
        sys.exit(f"{cmd[0]} changed the number of lines")
    return out[:-1]


def module_outputs(module, chars):
    """Each character's output from the module's _icv_iconvstr."""
    lib = ctypes.CDLL(module)
    fn = lib._icv_iconvstr
    fn.restype = ctypes.c_size_t
    fn.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p,
                   ctypes.POINTER(ctypes.c_size_t), ctypes.c_int]
    result = []
    for c in chars:
        data = c.encode("utf-8")
        out = ctypes.create_string_buffer(64)
        inlen, outlen = ctypes.c_size_t(len(data)), ctypes.c_size_t(64)
        fn(data, ctypes.byref(inlen), out, ctypes.byref(outlen), 0)
        result.append(out.raw[:64 - outlen.value])
    return result


class Mapping:
    """Which characters the three converters map alike, and which none maps."""

    def __init__(self, module, texts):
        chars = sorted({c for t in texts for c in t if ord(c) >= 0x80})
        glibc = per_line(["iconv", "-c", "-f", "UTF-8", "-t", "GB2312"], chars)
        icu = per_line(["uconv", "--no-fallback", "--callback", "skip", "-f", "UTF-8", "-t",
                        "GB2312"], chars)
        ours = module_outputs(module, chars)
        self.agreed = {c for c, g, i, o in zip(chars, glibc, icu, ours) if g and g == i == o}
        # ICU drops default-ignorable characters instead of substituting them;
        # format characters and marks are left out so that all agree on "?".
        self.none = [c for c, g, i, o in zip(chars, glibc, icu, ours) if not g and not i
                     and o == b"?" and unicodedata.category(c) not in ("Cf", "Mn")]

    def clean(self, text):
        """text less the characters that the converters do not map alike."""
        return "".join(c for c in text if ord(c) < 0x80 or c in self.agreed)


def read_manpages():
    pages = []
    for path in sorted(glob.glob(os.path.join(MANPAGES_DIR, "man*", "*.gz"))):
        if os.path.islink(path):
            continue
        with gzip.open(path) as f:
            data = f.read()
        try:
            pages.append(data.decode("utf-8"))
        except UnicodeDecodeError:
            continue  # a few pages are in another encoding; not UTF-8 input
    return "".join(pages)


def read_poems():
    return "".join(open(p, encoding="utf-8").read() for p in POEMS)


def repeat_to(text, size):
    """text repeated and cut at a character boundary to about size bytes."""
    data = text.encode("utf-8")
    data = data * (size // len(data) + 1)
    return data[:size].decode("utf-8", errors="ignore").encode("utf-8")


def write(out_dir, name, data):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
    print(f"  {name}: {len(data)} bytes")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_dir, module = sys.argv[1], sys.argv[2]
    wiki_dir = sys.argv[3] if len(sys.argv) > 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261221)

    def wiki(name):
        return open(os.path.join(wiki_dir, name), encoding="utf-8").read()

    wiki_txt, wiki_html, wiki_tw = wiki("zh_cn.txt"), wiki("zh_cn.html"), wiki("zh_tw.txt")
    manpages_raw, poems_raw = read_manpages(), read_poems()
    mapping = Mapping(module, [wiki_txt, wiki_html, wiki_tw, manpages_raw, poems_raw])
    manpages, poems = mapping.clean(manpages_raw), mapping.clean(poems_raw)

    write(out_dir, "wiki_txt_raw.txt", wiki_txt.encode("utf-8"))
    write(out_dir, "wiki_html_raw.txt", wiki_html.encode("utf-8"))
    write(out_dir, "wiki_txt.txt", mapping.clean(wiki_txt).encode("utf-8"))
    write(out_dir, "wiki_html.txt", mapping.clean(wiki_html).encode("utf-8"))
    write(out_dir, "manpages.txt", manpages.encode("utf-8"))
    write(out_dir, "poems.txt", poems.encode("utf-8"))

    ascii_text = "".join(c for c in manpages if ord(c) < 0x80 and c != "\0")
    write(out_dir, "ascii.txt", repeat_to(ascii_text, SYNTHETIC_SIZE))

    real = manpages + poems + mapping.clean(wiki_txt)
    han = "".join(c for c in real if 0x4E00 <= ord(c) <= 0x9FFF)
    write(out_dir, "han.txt", repeat_to(han, SYNTHETIC_SIZE))

    # Real mixed text in which about every twentieth character is one that
    # none of the converters maps: traditional Han forms, Latin, Greek,
    # symbols as they occur in the Wikipedia pages, and a few characters
    # outside the BMP.
    pool = mapping.none + ["\U0001F600", "\U00020000"]
    base = repeat_to(poems + mapping.clean(wiki_txt) + manpages[:300000],
                     SYNTHETIC_SIZE).decode("utf-8")
    mixed = "".join(rng.choice(pool) if c != "\n" and rng.random() < UNMAPPED_SHARE else c
                    for c in base)
    write(out_dir, "unmapped5.txt", mixed.encode("utf-8"))

    # The same mixed real text in 16..64-byte strings cut at character
    # boundaries, one per line, for the one-shot conversions.
    source = (poems + mapping.clean(wiki_txt)).replace("\n", " ")
    strings = []
    pos = 0
    while len(strings) < 20000:
        want = rng.randint(16, 64)
        piece = ""
        while len((piece + source[pos]).encode("utf-8")) <= want:
            piece += source[pos]
            pos = (pos + 1) % len(source)
        pos = (pos + 1) % len(source)
        if len(piece.encode("utf-8")) >= 16:
            strings.append(piece)
    write(out_dir, "short_strings.txt", ("\n".join(strings) + "\n").encode("utf-8"))

    # A 100 MB file of the mixed real text for the command-line converters.
    write(out_dir, "cli_100mb.txt", repeat_to(poems + manpages, 100 << 20))


if __name__ == "__main__":
    main()
