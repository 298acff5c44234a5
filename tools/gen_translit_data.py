#!/usr/bin/env python3
"""Generate translit/translit_data.cpp, the table of the CJKV transliteration
library cjkv_translit.so.1.

For every character that GB2312 lacks, the table holds at most one answer: a
sequence of at most 8 characters, every one of which GB2312 has (or ASCII),
or the empty sequence (drop the character).  The answers come, first match
wins, from

  symbol            the curated table tools/translit/symbols.txt (its
                    letters, such as U+00DF -> "ss", count as base_letter)
  compat_ideograph  canonical singleton decompositions of CJK compatibility
                    ideographs, and CJK radicals' equivalent unified
                    ideographs (EquivalentUnifiedIdeograph.txt)
  simplified        traditional -> simplified Chinese: OpenCC's
                    TSCharacters, then Unihan kSimplifiedVariant
  base_letter       letters with diacritics: the base letter of their
                    canonical decomposition
  compat_form       compatibility decompositions (ligatures, width,
                    circled, superscript, square forms ...) and the other
                    canonical singletons
  variant           other Han characters: a Unihan kZVariant, else a
                    kSemanticVariant (e.g. U+66B1 -> U+6635)

and each character of an answer that GB2312 lacks is itself looked up the
same way (for instance compatibility ideograph -> traditional -> simplified).

GB2312 coverage is the module's own table: the committed mapping
tools/gb2312/gb2312_mapping.txt with its deliberate differences, as
tools/gen_gb2312_tables.py applies them.

Needs Debian's unicode-data and libopencc-data (and opencc for opencc_dict,
which dumps OpenCC's binary dictionary as text), or the files given by the
options.  The output depends only on the inputs: it names the package
versions the committed table was made from (PINNED_PACKAGES), and the script
says so when the installed packages are others.

  python3 tools/gen_translit_data.py                # writes translit/translit_data.cpp
  python3 tools/gen_translit_data.py --check        # exits 1 if the file differs
"""

import argparse
import bz2
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in tools/
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_gb2312_tables  # noqa: E402  (the module's GB2312 mapping)

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = ROOT / "translit" / "translit_data.cpp"
DEFAULT_SYMBOLS = ROOT / "tools" / "translit" / "symbols.txt"
DEFAULT_UNICODE_DIR = pathlib.Path("/usr/share/unicode")
DEFAULT_OPENCC_DIR = pathlib.Path("/usr/share/opencc")

CONTRACT_HEADER = ROOT / "src" / "contract" / "converter_state.h"


def contract_value(name):
    """A #define of the engine's contract: the limits the answers must keep."""
    text = CONTRACT_HEADER.read_text(encoding="utf-8")
    match = re.search(r"^#define %s (\d+)$" % name, text, re.M)
    if match is None:
        sys.exit("%s: no #define %s" % (CONTRACT_HEADER, name))
    return int(match.group(1))


MAX_UNITS = contract_value("GENERIC_TRANSLIT_MAX_UNITS")
MAX_DEPTH = 6

KINDS = ["simplified", "compat_ideograph", "base_letter", "compat_form", "symbol", "variant"]

# The Debian packages whose data translit/translit_data.cpp was made from.
# Other versions may give another table; the output names these, never the
# host's, so that --check compares data only.
PINNED_PACKAGES = {"unicode-data": "15.0.0-1", "libopencc-data": "1.1.6+ds1-1"}


class DataError(Exception):
    pass


# ---------------------------------------------------------------- GB2312

def gb2312_coverage():
    """Code points >= 0x80 that the module's GB2312 table maps."""
    have = {cp for cp, _ in gen_gb2312_tables.module_mapping()}
    if len(have) != 7450:
        raise DataError(f"GB2312 coverage has {len(have)} code points, expected 7450")
    return have


# ---------------------------------------------------------------- Unicode

class Char:
    __slots__ = ("gc", "ccc", "tag", "decomp")

    def __init__(self, gc, ccc, tag, decomp):
        self.gc = gc
        self.ccc = ccc
        self.tag = tag
        self.decomp = decomp


def read_unicode_data(path):
    chars = {}
    ranges = []
    first = None
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name, gc, ccc, dm = fields[1], fields[2], int(fields[3]), fields[5]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                ranges.append((first, cp, gc))
                continue
            tag = None
            decomp = None
            if dm:
                parts = dm.split()
                if parts[0].startswith("<"):
                    tag = parts[0][1:-1]
                    parts = parts[1:]
                decomp = [int(p, 16) for p in parts]
            chars[cp] = Char(gc, ccc, tag, decomp)
    return chars, ranges


def read_equivalent_ideographs(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            key, value = (s.strip() for s in line.split(";"))
            target = int(value, 16)
            if ".." in key:
                lo, hi = (int(k, 16) for k in key.split(".."))
            else:
                lo = hi = int(key, 16)
            for cp in range(lo, hi + 1):
                out[cp] = target
    return out


UNIHAN_FIELDS = ("kSimplifiedVariant", "kZVariant", "kSemanticVariant")


def read_unihan_variants(path):
    """{field: {code point: [variants in file order]}} for UNIHAN_FIELDS."""
    out = {f: {} for f in UNIHAN_FIELDS}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            key, field, value = line.rstrip("\n").split("\t")
            if field not in out:
                continue
            # Values look like "U+5468" or "U+5468<kLau,kMatthews".
            targets = [int(v.split("<")[0][2:], 16) for v in value.split()]
            out[field].setdefault(int(key[2:], 16), []).extend(targets)
    return out


def read_opencc_characters(path):
    """OpenCC's text dictionary: KEY<TAB>CANDIDATE[ CANDIDATE...]."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            key, value = line.split("\t")
            if len(key) != 1:
                continue
            out[ord(key)] = [ord(v) for v in value.split() if len(v) == 1]
    return out


def dump_opencc_dictionary(ocd2, workdir):
    text = pathlib.Path(workdir) / (ocd2.stem + ".txt")
    subprocess.run(["opencc_dict", "-i", str(ocd2), "-o", str(text), "-f", "ocd2", "-t", "text"],
                   check=True, stdout=subprocess.DEVNULL)
    return text


# ---------------------------------------------------------------- curated table

TOKEN = re.compile(r'\s*(?:"((?:[^"\\]|\\x[0-9A-Fa-f]{2})*)"|([0-9A-Fa-f]{4,6})|(;))')


def parse_quoted(s):
    return [int(m.group(1), 16) if m.group(1) else ord(m.group(2))
            for m in re.finditer(r'\\x([0-9A-Fa-f]{2})|(.)', s)]


def read_symbols(path, chars, ranges):
    out = {}
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            where = f"{path}:{lineno}"
            key, sep, rest = line.partition(";")
            if not sep:
                raise DataError(f"{where}: no ';'")
            key = key.strip()
            units = []
            pos = 0
            while True:
                m = TOKEN.match(rest, pos)
                if not m:
                    raise DataError(f"{where}: bad replacement")
                pos = m.end()
                if m.group(3):
                    break
                if m.group(2):
                    units.append(int(m.group(2), 16))
                else:
                    units.extend(parse_quoted(m.group(1)))
            if ".." in key:
                lo, hi = (int(k, 16) for k in key.split(".."))
                if units:
                    raise DataError(f"{where}: a range must have an empty replacement")
                keys = [cp for cp in range(lo, hi + 1) if is_assigned(cp, chars, ranges)]
            else:
                keys = [int(key, 16)]
                if not is_assigned(keys[0], chars, ranges):
                    raise DataError(f"{where}: U+{keys[0]:04X} is not assigned")
            for cp in keys:
                if cp in out:
                    raise DataError(f"{where}: U+{cp:04X} listed twice")
                out[cp] = units
    return out


def is_assigned(cp, chars, ranges):
    if cp in chars:
        return True
    return any(lo <= cp <= hi for lo, hi, _ in ranges)


# ---------------------------------------------------------------- resolution

class Resolver:
    def __init__(self, gb, chars, symbols, equivalents, opencc, unihan):
        self.gb = gb
        self.chars = chars
        self.symbols = symbols
        self.equivalents = equivalents
        self.opencc = opencc
        self.unihan = unihan["kSimplifiedVariant"]
        self.variants = [unihan["kZVariant"], unihan["kSemanticVariant"]]
        self.parenthesized = {}
        for cp, c in chars.items():
            if cp in gb and c.tag == "compat" and c.decomp and len(c.decomp) > 2 \
                    and c.decomp[0] == 0x28 and c.decomp[-1] == 0x29:
                self.parenthesized[tuple(c.decomp[1:-1])] = cp

    def has(self, cp):
        return cp < 0x80 or cp in self.gb

    def is_mark(self, cp):
        c = self.chars.get(cp)
        return c is not None and c.gc in ("Mn", "Mc", "Me")

    def is_cjk_compat(self, cp):
        return 0xF900 <= cp <= 0xFAFF or 0x2F800 <= cp <= 0x2FA1F

    def resolve(self, cp, stack=()):
        """cp itself if GB2312 has it, else its answer; None when there is none."""
        if self.has(cp):
            return [cp]
        found = self.answer(cp, stack)
        return None if found is None else found[1]

    def resolve_all(self, units, stack):
        out = []
        for u in units:
            r = self.resolve(u, stack)
            if r is None:
                return None
            out.extend(r)
        return out if len(out) <= MAX_UNITS else None

    def answer(self, cp, stack=()):
        """(kind, units) for a character that GB2312 lacks, or None."""
        if cp in stack or len(stack) >= MAX_DEPTH:
            return None
        stack = stack + (cp,)
        c = self.chars.get(cp)

        if cp in self.symbols:
            units = self.resolve_all(self.symbols[cp], stack)
            if units is None:
                raise DataError(f"curated U+{cp:04X} has no GB2312 form")
            return ("base_letter" if c and c.gc.startswith("L") else "symbol"), units

        if c and c.decomp and c.tag is None and len(c.decomp) == 1 and self.is_cjk_compat(cp):
            units = self.resolve(c.decomp[0], stack)
            return None if units is None else ("compat_ideograph", units)
        if cp in self.equivalents:
            units = self.resolve(self.equivalents[cp], stack)
            if units is not None:
                return "compat_ideograph", units

        candidates = []
        for t in self.opencc.get(cp, []) + self.unihan.get(cp, []):
            if t != cp and t not in candidates:
                candidates.append(t)
        # Prefer a form that GB2312 has as it is, then one that resolves.
        for t in candidates:
            if self.has(t):
                return "simplified", [t]
        for t in candidates:
            units = self.resolve(t, stack)
            if units is not None:
                return "simplified", units

        if c and c.decomp and c.tag is None:
            if len(c.decomp) == 1:
                units = self.resolve(c.decomp[0], stack)
                return None if units is None else ("compat_form", units)
            base, marks = c.decomp[0], c.decomp[1:]
            if c.gc.startswith("L") and all(self.is_mark(m) for m in marks):
                units = self.resolve(base, stack)
                return None if units is None else ("base_letter", units)
            return None

        if c and c.decomp and c.tag is not None:
            return self.compat(c, stack)

        # Last resort for Han characters without a simplified form: a variant
        # of the same character (Z) or of the same meaning (semantic).
        for table in self.variants:
            candidates = [t for t in table.get(cp, []) if t != cp]
            for t in candidates:
                if self.has(t):
                    return "variant", [t]
            for t in candidates:
                units = self.resolve(t, stack)
                if units is not None and len(units) == 1:
                    return "variant", units
        return None

    def compat(self, c, stack):
        units = c.decomp
        if units[0] == 0x20 and all(self.is_mark(u) for u in units[1:]):
            return None  # a spacing accent: a bare space would say nothing
        if c.tag == "circle" and tuple(units) in self.parenthesized:
            return "compat_form", [self.parenthesized[tuple(units)]]
        kept = [u for i, u in enumerate(units) if i == 0 or not self.is_mark(u)]
        out = self.resolve_all(kept, stack)
        if out is None:
            return None
        if c.tag == "circle":
            out = [0x28] + out + [0x29]
        return None if len(out) > MAX_UNITS or not out else ("compat_form", out)


# ---------------------------------------------------------------- output

def installed_version(name):
    """The installed version of a Debian package, or None."""
    try:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                           capture_output=True, text=True, check=True)
        return r.stdout.strip() or None
    except (OSError, subprocess.CalledProcessError):
        return None


def version_mismatches():
    """Lines naming each pinned package installed in another version."""
    out = []
    for name, pinned in PINNED_PACKAGES.items():
        have = installed_version(name)
        if have != pinned:
            out.append(f"{name} is {have or 'not installed'} here; the table was made from {pinned}")
    return out


def render(table, sources):
    units = []
    offsets = {}
    rows = []
    for cp in sorted(table):
        kind, seq = table[cp]
        key = tuple(seq)
        if key not in offsets:
            offsets[key] = len(units)
            units.extend(seq)
        rows.append((cp, offsets[key] if seq else 0, len(seq), kind))
    if len(units) > 0xFFFF:
        raise DataError("unit pool does not fit 16-bit offsets")

    counts = {k: sum(1 for r in rows if r[3] == k) for k in KINDS}
    dropped = sum(1 for r in rows if r[2] == 0)
    out = []
    w = out.append
    w("// Generated by tools/gen_translit_data.py -- do not edit.")
    w("//")
    w("// Sources:")
    for s in sources:
        w(f"//   {s}")
    w("//")
    w("// Regenerate with:  python3 tools/gen_translit_data.py")
    w("//")
    w(f"// {len(rows)} entries: " + ", ".join(f"{counts[k]} {k}" for k in KINDS)
      + f"; {dropped} of them drop the character.  {len(units)} units in the pool.")
    w("")
    w('#include "translit_table.h"')
    w("")
    w("#include <algorithm>")
    w("")
    w("namespace cjkv_translit {")
    w("namespace {")
    w("")
    w(f"constexpr std::uint16_t kUnits[{max(len(units), 1)}] = {{")
    for i in range(0, len(units), 12):
        w("    " + " ".join(f"0x{u:04X}," for u in units[i:i + 12]))
    w("};")
    w("")
    w("using enum answer_kind;")
    w("")
    w(f"constexpr translit_entry kEntries[{len(rows)}] = {{")
    for cp, off, n, kind in rows:
        w(f"    {{0x{cp:05X}, {off}, {n}, {kind}}},")
    w("};")
    w("")
    w("constexpr bool units_in_range()")
    w("{")
    w("    for (const translit_entry &e : kEntries)")
    w("        if (e.length > kMaxUnits || e.first + e.length > std::size(kUnits))")
    w("            return false;")
    w("    return true;")
    w("}")
    w("")
    w("static_assert(std::ranges::adjacent_find(kEntries, std::ranges::greater_equal{}, &translit_entry::code) ==")
    w("                  std::ranges::end(kEntries),")
    w('              "entries must be strictly ascending by code point");')
    w('static_assert(units_in_range(), "every answer lies in the unit pool and has at most kMaxUnits units");')
    w("")
    w("}  // namespace")
    w("")
    w("constinit const translit_data kTranslitData{kEntries, std::size(kEntries), kUnits, std::size(kUnits)};")
    w("")
    w("}  // namespace cjkv_translit")
    return "\n".join(out) + "\n", counts, dropped


def build_table(resolver, keys):
    table = {}
    for cp in sorted(keys):
        if resolver.has(cp):
            continue
        found = resolver.answer(cp)
        if found is None:
            continue
        kind, units = found
        if len(units) > MAX_UNITS or not all(resolver.has(u) for u in units):
            raise DataError(f"bad answer for U+{cp:04X}: {units}")
        table[cp] = (kind, units)
    return table


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    ap.add_argument("--check", action="store_true",
                    help="compare with the existing output instead of writing it")
    ap.add_argument("--unicode-dir", type=pathlib.Path, default=DEFAULT_UNICODE_DIR)
    ap.add_argument("--opencc-dir", type=pathlib.Path, default=DEFAULT_OPENCC_DIR)
    ap.add_argument("--ts-characters", type=pathlib.Path,
                    help="OpenCC TSCharacters as text (default: dump TSCharacters.ocd2)")
    ap.add_argument("--symbols", type=pathlib.Path, default=DEFAULT_SYMBOLS)
    args = ap.parse_args()

    udir = args.unicode_dir
    chars, ranges = read_unicode_data(udir / "UnicodeData.txt")
    equivalents = read_equivalent_ideographs(udir / "EquivalentUnifiedIdeograph.txt")
    unihan = read_unihan_variants(udir / "Unihan_Variants.txt.bz2")
    with tempfile.TemporaryDirectory() as tmp:
        ts = args.ts_characters or dump_opencc_dictionary(args.opencc_dir / "TSCharacters.ocd2", tmp)
        opencc = read_opencc_characters(ts)
    symbols = read_symbols(args.symbols, chars, ranges)
    gb = gb2312_coverage()

    for cp in symbols:
        if cp < 0x80 or cp in gb:
            raise DataError(f"curated U+{cp:04X} has a GB2312 code already")

    resolver = Resolver(gb, chars, symbols, equivalents, opencc, unihan)
    keys = set(symbols) | set(equivalents) | set(opencc)
    for field in UNIHAN_FIELDS:
        keys |= set(unihan[field])
    keys |= {cp for cp, c in chars.items() if c.decomp}
    table = build_table(resolver, keys)

    sources = [
        "UnicodeData.txt, EquivalentUnifiedIdeograph.txt, Unihan_Variants.txt.bz2",
        f"  ({', '.join(UNIHAN_FIELDS)}) of Debian unicode-data {PINNED_PACKAGES['unicode-data']}",
        "TSCharacters.ocd2 of Debian libopencc-data "
        f"{PINNED_PACKAGES['libopencc-data']} (dumped with opencc_dict)",
        "tools/translit/symbols.txt (curated)",
        "GB2312 coverage: the module's table (tools/gb2312/gb2312_mapping.txt",
        "  with U+00B7, U+2014, U+E810..U+E814 mapped and U+30FB, U+2015 not)",
    ]
    text, counts, dropped = render(table, sources)
    mismatches = version_mismatches()
    for line in mismatches:
        print(f"gen_translit_data: note: {line}", file=sys.stderr)

    if args.check:
        current = args.output.read_text(encoding="ascii") if args.output.exists() else ""
        if current != text:
            print(f"{args.output} is out of date; run tools/gen_translit_data.py", file=sys.stderr)
            if mismatches:
                print("gen_translit_data: the packages differ from the pinned ones (above); "
                      "the data they hold may be why", file=sys.stderr)
            return 1
        return 0
    if mismatches:
        print("gen_translit_data: update PINNED_PACKAGES if this table is to come from "
              "the installed packages", file=sys.stderr)
    args.output.write_text(text, encoding="ascii")
    print(f"{args.output}: {len(table)} entries ("
          + ", ".join(f"{counts[k]} {k}" for k in KINDS) + f"; {dropped} drop)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DataError as e:
        print(f"gen_translit_data: {e}", file=sys.stderr)
        sys.exit(2)
