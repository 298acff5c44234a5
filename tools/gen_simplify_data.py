#!/usr/bin/env python3
"""Generate simplify/simplify_data.cpp, the traditional -> simplified Chinese
table of the simplification stage (simplify_data.h declares it).

The source is OpenCC's t2s dictionaries as Debian's libopencc-data ships
them: TSPhrases (phrases of 2 or more characters) and TSCharacters (single
characters).  Where OpenCC lists several candidates, the first is kept, as
`opencc -c t2s.json` does.  Characters that TSCharacters maps to themselves
are left out (converting them changes nothing); characters that only begin
a phrase are listed with no simplified form of their own.

The table has three parts:

  kKeys     every character that has a simplified form or begins a phrase,
            ascending by code point, with the range of its phrases
  kPhrases  the phrases, grouped by their first character, longest first
  kBmpBlockOf, kBmpBlocks
            the keys of the Basic Multilingual Plane by code point: blocks
            of 64 key numbers (a key's position in kKeys plus 1; 0: none),
            block 0 empty, and each code point's block by its upper bits

The dictionaries are binary (.ocd2); opencc_dict (package opencc) dumps them
as text, or --ts-phrases/--ts-characters give text files in OpenCC's format
(KEY<TAB>CANDIDATE[ CANDIDATE...]).  The output depends only on the inputs.

  python3 tools/gen_simplify_data.py            # writes simplify/simplify_data.cpp
  python3 tools/gen_simplify_data.py --check    # exits 1 if the file differs
"""

import argparse
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gen_translit_data import PINNED_PACKAGES, dump_opencc_dictionary, version_mismatches  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = ROOT / "simplify" / "simplify_data.cpp"
DEFAULT_OPENCC_DIR = pathlib.Path("/usr/share/opencc")

# The stage holds back at most the bytes of the longest phrase but one; its
# buffer is this large.
MAX_PHRASE_BYTES = 64
# Phrase ranges and key numbers are 16-bit.
MAX_PHRASES = 0xFFFF
MAX_KEYS = 0xFFFE
# The BMP index: blocks of 1 << BLOCK_BITS code points.
BLOCK_BITS = 6


class DataError(Exception):
    pass


def read_dictionary(path):
    """{key: first candidate} of an OpenCC text dictionary."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            key, sep, value = line.partition("\t")
            candidates = value.split(" ")
            if not sep or not key or not candidates[0]:
                raise DataError(f"{path}:{lineno}: not KEY<TAB>CANDIDATE")
            if key in out:
                raise DataError(f"{path}:{lineno}: {key} listed twice")
            out[key] = candidates[0]
    return out


def c_string(s):
    """A C string literal of s in UTF-8, readable where it is Han text."""
    out = []
    for ch in s:
        if ch in '"\\' or ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
            out.extend(f"\\x{b:02X}" for b in ch.encode("utf-8"))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def build(phrases, characters):
    for key, value in characters.items():
        if len(key) != 1 or len(value) != 1:
            raise DataError(f"TSCharacters entry {key} -> {value} is not one character each")
    for key in phrases:
        if len(key) < 2:
            raise DataError(f"TSPhrases entry {key} is shorter than two characters")
        if len(key.encode("utf-8")) > MAX_PHRASE_BYTES:
            raise DataError(f"TSPhrases entry {key} is longer than {MAX_PHRASE_BYTES} bytes")
    if len(phrases) > MAX_PHRASES:
        raise DataError(f"{len(phrases)} phrases do not fit 16-bit ranges")

    ordered = sorted(phrases, key=lambda k: (ord(k[0]), -len(k.encode("utf-8")), k))
    ranges = {}
    for i, key in enumerate(ordered):
        first, count = ranges.get(ord(key[0]), (i, 0))
        ranges[ord(key[0])] = (first, count + 1)

    simplified = {ord(k): ord(v) for k, v in characters.items() if k != v}
    keys = []
    for cp in sorted(set(simplified) | set(ranges)):
        first, count = ranges.get(cp, (0, 0))
        keys.append((cp, simplified.get(cp, 0), first, count))
    if len(keys) > MAX_KEYS:
        raise DataError(f"{len(keys)} keys do not fit 16-bit key numbers")
    identities = sum(1 for k, v in characters.items() if k == v)
    return keys, [(k, phrases[k]) for k in ordered], identities


def bmp_index(keys):
    """(block of each upper-bits value, blocks of key numbers) for the keys
    of the BMP; block 0 is empty."""
    size = 1 << BLOCK_BITS
    block_of = [0] * (0x10000 >> BLOCK_BITS)
    blocks = [[0] * size]
    for number, (cp, _, _, _) in enumerate(keys, 1):
        if cp >= 0x10000:
            break
        hi = cp >> BLOCK_BITS
        if block_of[hi] == 0:
            block_of[hi] = len(blocks)
            blocks.append([0] * size)
        blocks[block_of[hi]][cp & (size - 1)] = number
    return block_of, blocks


def fmt_rows(items, per_row, indent="    "):
    return "\n".join(indent + " ".join(items[i:i + per_row]) for i in range(0, len(items), per_row))


def render(keys, phrases, identities, sources):
    out = []
    w = out.append
    w("// Generated by tools/gen_simplify_data.py -- do not edit.")
    w("//")
    w("// Source: OpenCC's traditional -> simplified dictionaries (t2s), first candidates:")
    for s in sources:
        w(f"//   {s}")
    w("//")
    w("// Regenerate with:  python3 tools/gen_simplify_data.py")
    w("//")
    with_phrases = sum(1 for k in keys if k[3])
    w(f"// {len(keys)} keys: {sum(1 for k in keys if k[1])} with a simplified form, {with_phrases}"
      f" beginning phrases; {identities} characters that map to themselves left out."
      f"  {len(phrases)} phrases.")
    w("")
    w('#include "simplify_data.h"')
    w("")
    w("#include <iterator>")
    w("")
    w("namespace simplification {")
    w("")
    w(f"constexpr key_char kKeys[{len(keys)}] = {{")
    for cp, to, first, count in keys:
        shown = chr(cp) + (" -> " + chr(to) if to else "")
        w(f"    {{0x{cp:05X}, 0x{to:05X}, {first}, {count}}},  // {shown}")
    w("};")
    w("const std::size_t kKeyCount = std::size(kKeys);")
    w(f"const std::size_t kBmpKeys = {sum(1 for k in keys if k[0] < 0x10000)};")
    w("")
    w(f"constexpr phrase kPhrases[{len(phrases)}] = {{")
    for key, value in phrases:
        w(f"    {{{c_string(key)}, {c_string(value)}}},")
    w("};")
    w("const std::size_t kPhraseCount = std::size(kPhrases);")
    w("")
    w("static_assert(valid_table(kKeys, kPhrases), \"keys strictly ascending, phrase ranges inside \"")
    w("                                          \"kPhrases, phrases of at most kMaxPhraseBytes\");")
    w("")
    block_of, blocks = bmp_index(keys)
    w(f"const std::uint16_t kBmpBlockOf[{len(block_of)}] = {{")
    w(fmt_rows([f"{b}," for b in block_of], 16))
    w("};")
    w("")
    w(f"const std::uint16_t kBmpBlocks[{len(blocks)}][{1 << BLOCK_BITS}] = {{")
    for i, block in enumerate(blocks):
        if i == 0:
            w("    // block 0: no keys")
        else:
            hi = block_of.index(i)
            w(f"    // U+{hi << BLOCK_BITS:04X}..U+{(hi << BLOCK_BITS) + (1 << BLOCK_BITS) - 1:04X}")
        w("    {")
        w(fmt_rows([f"{n}," for n in block], 16, "        "))
        w("    },")
    w("};")
    w("")
    w("}  // namespace simplification")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    ap.add_argument("--check", action="store_true",
                    help="compare with the existing output instead of writing it")
    ap.add_argument("--opencc-dir", type=pathlib.Path, default=DEFAULT_OPENCC_DIR)
    ap.add_argument("--ts-phrases", type=pathlib.Path,
                    help="TSPhrases as text (default: dump TSPhrases.ocd2)")
    ap.add_argument("--ts-characters", type=pathlib.Path,
                    help="TSCharacters as text (default: dump TSCharacters.ocd2)")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        def text_of(given, name):
            if given:
                return given, str(given)
            ocd2 = args.opencc_dir / f"{name}.ocd2"
            return dump_opencc_dictionary(ocd2, tmp), f"{ocd2} (dumped with opencc_dict)"

        phrases_file, phrases_source = text_of(args.ts_phrases, "TSPhrases")
        characters_file, characters_source = text_of(args.ts_characters, "TSCharacters")
        phrases = read_dictionary(phrases_file)
        characters = read_dictionary(characters_file)

    keys, ordered, identities = build(phrases, characters)
    # The table names the pinned package, never the host's: another
    # distribution with the same data checks clean.
    version = PINNED_PACKAGES["libopencc-data"]
    mismatches = [m for m in version_mismatches() if m.startswith("libopencc-data ")]
    for line in mismatches:
        print(f"gen_simplify_data: note: {line}", file=sys.stderr)
    sources = [
        f"{phrases_source}, {len(phrases)} entries,",
        f"{characters_source}, {len(characters)} entries",
        f"-- Debian libopencc-data {version}",
    ]
    text = render(keys, ordered, identities, sources)

    if args.check:
        current = args.output.read_text(encoding="utf-8") if args.output.exists() else ""
        if current != text:
            print(f"{args.output} is out of date against libopencc-data {version};"
                  " run tools/gen_simplify_data.py", file=sys.stderr)
            if mismatches:
                print("gen_simplify_data: the installed package differs from the pinned one "
                      "(above); the data it holds may be why", file=sys.stderr)
            return 1
        print(f"{args.output} matches libopencc-data {version}")
        return 0
    args.output.write_text(text, encoding="utf-8")
    print(f"{args.output}: {len(keys)} keys, {len(ordered)} phrases")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DataError as e:
        print(f"gen_simplify_data: {e}", file=sys.stderr)
        sys.exit(2)
