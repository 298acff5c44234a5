#!/usr/bin/env python3
"""Generate the GB2312 <-> UCS-4 tables of the module and of its tests.

Input: tools/gb2312/gb2312_mapping.txt, the standard GB2312 mapping (7445
characters) as committed text, so that the tables depend on nothing on the
host.  On top of it the module uses seven different rows:

    0x2124 (A1 A4)  U+00B7  instead of U+30FB
    0x212A (A1 AA)  U+2014  instead of U+2015
    0x577A..0x577E  U+E810..U+E814 (unassigned in the standard)

giving 7450 pairs.  Outputs, both deterministic:

    src/encodings/gb2312_tables.cpp           the module's tables: the dense
                                              decoding table and the two-level
                                              encoding index
    tests/encodings/gb2312_reference_table.cpp
                                              the same pairs sorted by code
                                              point, which the tests search as
                                              a reference; not in the module
    src/kernels/gb2312_to_utf8/utf8_cells.cpp the decoding table in UTF-8:
                                              each cell's bytes and their count,
                                              for the GB2312 -> UTF-8 kernels
    src/kernels/utf8_to_gb2312/bmp_cells.cpp  the encoding index laid out flat,
                                              one cell per BMP code point, for
                                              the UTF-8 -> GB2312 kernels

Usage (from the repository root):
    python3 tools/gen_gb2312_tables.py            # writes the outputs
    python3 tools/gen_gb2312_tables.py --check    # exits 1 if they differ
    python3 tools/gen_gb2312_tables.py --derive-mapping
        # rewrites tools/gb2312/gb2312_mapping.txt from Python's "gb2312"
        # codec, after checking it code for code against the C library's
        # converter (iconv -f EUC-CN); the only step that uses the host
"""

import argparse
import difflib
import os
import platform
import struct
import subprocess
import sys

TAB_ROWS = 7450
STANDARD_CHARS = 7445
FIRST_LEAD = 0xA1
LAST_LEAD = 0xF7  # rows 1..87
UNICODE_CELLS = (LAST_LEAD - FIRST_LEAD + 1) * 94  # 8178

# 7-bit GB2312 code -> code point that replaces (or adds to) the standard one.
OVERRIDES = {
    0x2124: 0x00B7,
    0x212A: 0x2014,
    0x577A: 0xE810,
    0x577B: 0xE811,
    0x577C: 0xE812,
    0x577D: 0xE813,
    0x577E: 0xE814,
}
# What the standard mapping holds at the overridden codes (None: unassigned).
STANDARD_AT_OVERRIDES = {
    0x2124: 0x30FB,
    0x212A: 0x2015,
    0x577A: None,
    0x577B: None,
    0x577C: None,
    0x577D: None,
    0x577E: None,
}

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAPPING_FILE = "tools/gb2312/gb2312_mapping.txt"
TABLES_FILE = "src/encodings/gb2312_tables.cpp"
REFERENCE_FILE = "tests/encodings/gb2312_reference_table.cpp"
UTF8_CELLS_FILE = "src/kernels/gb2312_to_utf8/utf8_cells.cpp"
BMP_CELLS_FILE = "src/kernels/utf8_to_gb2312/bmp_cells.cpp"
REGEN_COMMAND = "python3 tools/gen_gb2312_tables.py"


def fail(msg):
    sys.stderr.write("gen_gb2312_tables: error: %s\n" % msg)
    sys.exit(1)


def all_two_byte_codes():
    return [(b0, b1) for b0 in range(0xA1, 0xFF) for b1 in range(0xA1, 0xFF)]


def python_mapping():
    """7-bit code -> code point, from Python's gb2312 codec."""
    m = {}
    for b0, b1 in all_two_byte_codes():
        try:
            s = bytes((b0, b1)).decode("gb2312")
        except UnicodeDecodeError:
            continue
        if len(s) != 1:
            fail("Python decodes %02X %02X to %d characters" % (b0, b1, len(s)))
        m[(b0 & 0x7F) << 8 | (b1 & 0x7F)] = ord(s)
    return m


def glibc_mapping():
    """7-bit code -> code point, from `iconv -c -f EUC-CN -t UTF-32BE`.

    All codes go through one process, each followed by a newline.  A newline
    can never complete a two-byte character, so whatever iconv skips for an
    unassigned code, the newlines keep the codes and the output lines aligned;
    the line count and the one-character-per-line check below enforce that.
    """
    codes = all_two_byte_codes()
    data = b"".join(bytes((b0, b1)) + b"\n" for b0, b1 in codes)
    try:
        r = subprocess.run(["iconv", "-c", "-f", "EUC-CN", "-t", "UTF-32BE"],
                           input=data, capture_output=True, check=False)
    except OSError as e:
        fail("cannot run iconv: %s" % e)
    if len(r.stdout) % 4:
        fail("iconv output is not a whole number of UTF-32 units (stderr: %r)"
             % r.stderr[:200])
    units = struct.unpack(">%dI" % (len(r.stdout) // 4), r.stdout)
    lines = [[]]
    for u in units:
        if u == 0x0A:
            lines.append([])
        else:
            lines[-1].append(u)
    if lines[-1]:
        fail("iconv output does not end with a newline")
    lines.pop()
    if len(lines) != len(codes):
        fail("iconv returned %d lines for %d codes (stderr: %r)"
             % (len(lines), len(codes), r.stderr[:200]))
    m = {}
    for (b0, b1), line in zip(codes, lines):
        if len(line) > 1:
            fail("iconv decodes %02X %02X to %d characters" % (b0, b1, len(line)))
        if line:
            m[(b0 & 0x7F) << 8 | (b1 & 0x7F)] = line[0]
    return m


def derived_mapping():
    """7-bit code -> code point: Python's codec, which must agree with iconv."""
    std = python_mapping()
    ref = glibc_mapping()
    if std != ref:
        diffs = sorted(set(std) | set(ref))
        diffs = [c for c in diffs if std.get(c) != ref.get(c)]
        for c in diffs[:20]:
            sys.stderr.write("  code 0x%04X: Python %s, iconv %s\n" % (
                c, "U+%04X" % std[c] if c in std else "none",
                "U+%04X" % ref[c] if c in ref else "none"))
        fail("Python and iconv disagree on %d codes" % len(diffs))
    return std


def render_mapping(std):
    libc = platform.libc_ver()
    out = [
        "# The standard GB2312 mapping: EUC-CN bytes, Unicode code point.",
        "# Written by tools/gen_gb2312_tables.py --derive-mapping from Python's",
        "# \"gb2312\" codec (CPython %d.%d), which agreed on every two-byte code"
        % sys.version_info[:2],
        "# A1A1..FEFE with the C library's converter, iconv -f EUC-CN (%s %s)."
        % (libc[0] or "C library", libc[1]),
        "# The module's tables are this mapping with seven rows changed; see",
        "# tools/gen_gb2312_tables.py.",
    ]
    for code, cp in sorted(std.items()):
        out.append("0x%04X\t0x%04X" % (code | 0x8080, cp))
    return "\n".join(out) + "\n"


def read_mapping(path):
    """7-bit code -> code point, from the committed mapping text."""
    m = {}
    try:
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    for n, line in enumerate(lines, 1):
        if not line or line.startswith("#"):
            continue
        try:
            euc, cp = (int(field, 16) for field in line.split("\t"))
        except ValueError:
            fail("%s:%d: expected '0xXXXX<tab>0xXXXX', got %r" % (path, n, line))
        if not (0xA1 <= euc >> 8 <= 0xFE and 0xA1 <= euc & 0xFF <= 0xFE):
            fail("%s:%d: 0x%04X is not a two-byte EUC-CN code" % (path, n, euc))
        code = euc & 0x7F7F
        if code in m:
            fail("%s:%d: 0x%04X occurs twice" % (path, n, euc))
        m[code] = cp
    return m


def build_pairs(std):
    if len(std) != STANDARD_CHARS:
        fail("standard mapping has %d characters, expected %d"
             % (len(std), STANDARD_CHARS))
    for code, cp in STANDARD_AT_OVERRIDES.items():
        if std.get(code) != cp:
            fail("standard mapping holds %r at 0x%04X, expected %r"
                 % (std.get(code), code, cp))

    m = dict(std)
    m.update(OVERRIDES)
    pairs = sorted((cp, code) for code, cp in m.items())
    if len(pairs) != TAB_ROWS:
        fail("%d pairs, expected %d" % (len(pairs), TAB_ROWS))
    if len({cp for cp, _ in pairs}) != TAB_ROWS:
        fail("a code point occurs twice")
    for cp, code in pairs:
        if not (0x80 <= cp <= 0xFFFF):
            fail("U+%04X is outside 0x80..0xFFFF" % cp)
        if not (0x21 <= (code >> 8) <= (LAST_LEAD & 0x7F) and 0x21 <= (code & 0xFF) <= 0x7E):
            fail("code 0x%04X is outside rows 1..87, cells 1..94" % code)
    return pairs


def module_mapping(path=None):
    """The module's 7450 pairs, (code point, 7-bit code), by code point."""
    return build_pairs(read_mapping(path or os.path.join(ROOT, MAPPING_FILE)))


def fmt_rows(items, per_line, indent="    "):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def header(what):
    return [
        "// Generated by tools/gen_gb2312_tables.py from " + MAPPING_FILE,
        "// (the standard GB2312 mapping), with 0x2124 -> U+00B7, 0x212A -> U+2014",
        "// and 0x577A..0x577E -> U+E810..U+E814.  " + what,
        "// Regenerate from the repository root with:",
        "//   " + REGEN_COMMAND,
        "// Do not edit.",
        "",
    ]


def render_tables(pairs):
    dense = [0] * UNICODE_CELLS
    for cp, code in pairs:
        dense[((code >> 8) - 0x21) * 94 + (code & 0xFF) - 0x21] = cp

    # Two-level index keyed by the code point: bits 6..15 select a block of
    # 64 cells, bits 0..5 the cell.  64 cells match the six payload bits of a
    # UTF-8 continuation byte, so the converter can index straight from the
    # bytes it reads.  Cells hold the EUC-CN bytes in output order; block 0
    # is all zeros and serves every block without a mapped code point.
    block_of = {}
    for cp, code in pairs:
        euc = code | 0x8080
        block_of.setdefault(cp >> 6, [(0, 0)] * 64)[cp & 0x3F] = (euc >> 8, euc & 0xFF)
    block_ids = sorted(block_of)
    block_map = [0] * 1024
    blocks = [[(0, 0)] * 64]
    for b in block_ids:
        block_map[b] = len(blocks)
        blocks.append(block_of[b])
    if len(blocks) > 65535:
        fail("%d index blocks do not fit a 16-bit block map" % len(blocks))

    out = header("The module's tables.")
    w = out.append
    w("#include \"encodings/gb2312_tables.h\"")
    w("")
    w("static_assert(GB2312_INDEX_BLOCKS == %d, \"index block count changed\");" % len(blocks))
    w("")
    w("const unsigned gb2312_unicode_tab[GB2312_UNICODE_CELLS] = {")
    for r in range(LAST_LEAD - FIRST_LEAD + 1):
        w("    // row %d (first byte 0x%02X)" % (r + 1, FIRST_LEAD + r))
        w(fmt_rows(["0x%04X," % c for c in dense[r * 94:(r + 1) * 94]], 8))
    w("};")
    w("")
    w("const unsigned short ucs4_gb2312_block_map[1024] = {")
    w(fmt_rows(["%d," % b for b in block_map], 16))
    w("};")
    w("")
    w("const unsigned char ucs4_gb2312_blocks[GB2312_INDEX_BLOCKS][64][2] = {")
    for i, block in enumerate(blocks):
        if i == 0:
            w("    // block 0: no mapped code points")
        else:
            b = block_ids[i - 1]
            w("    // block %d: U+%04X..U+%04X" % (i, b << 6, (b << 6) + 63))
        w("    {")
        w(fmt_rows(["{0x%02X, 0x%02X}," % c for c in block], 8, "        "))
        w("    },")
    w("};")
    return "\n".join(out) + "\n"


def utf8_cell(cp):
    """A cell of the UTF-8 table: the bytes of cp's UTF-8 form, zero-padded
    to three, then their count; all zeros where there is no character."""
    if cp == 0:
        return (0, 0, 0, 0)
    b = chr(cp).encode("utf-8")
    if len(b) not in (2, 3):
        fail("U+%04X: a GB2312 character of %d UTF-8 bytes" % (cp, len(b)))
    return tuple(b) + (0,) * (3 - len(b)) + (len(b),)


def render_utf8_cells(pairs):
    dense = [0] * UNICODE_CELLS
    for cp, code in pairs:
        dense[((code >> 8) - 0x21) * 94 + (code & 0xFF) - 0x21] = cp
    out = header("The decoding table in\n// UTF-8, for the GB2312 -> UTF-8 kernels.")
    w = out.append
    w("#include \"kernels/gb2312_to_utf8/utf8_cells.h\"")
    w("")
    w("namespace icv::kernels::gb2312_to_utf8 {")
    w("")
    w("alignas(4) const unsigned char utf8_cells[GB2312_UNICODE_CELLS][4] = {")
    for r in range(LAST_LEAD - FIRST_LEAD + 1):
        w("    // row %d (first byte 0x%02X)" % (r + 1, FIRST_LEAD + r))
        w(fmt_rows(["{0x%02X, 0x%02X, 0x%02X, %d}," % utf8_cell(c)
                    for c in dense[r * 94:(r + 1) * 94]], 4))
    w("};")
    w("")
    w("} // namespace icv::kernels::gb2312_to_utf8")
    return "\n".join(out) + "\n"


def render_bmp_cells(pairs):
    cells = [None] * 0x10000
    for cp, code in pairs:
        if cp > 0xFFFF:
            fail("U+%04X: a GB2312 character outside the BMP" % cp)
        cells[cp] = code | 0x8080
    out = header("The encoding index laid\n"
                 "// out flat, one cell per BMP code point, for the UTF-8 -> GB2312 kernels:\n"
                 "// constant data, so that loading the module copies nothing.")
    w = out.append
    w("#include \"kernels/utf8_to_gb2312/bmp_cells.h\"")
    w("")
    w("// The 64 cells of a block of code points none of which GB2312 has.")
    w("#define NO_CELLS_IN_BLOCK \\")
    w(fmt_rows(["{}," for _ in range(63)] + ["{}"], 16, "    ").replace("\n", " \\\n"))
    w("")
    w("namespace icv::kernels::utf8_to_gb2312 {")
    w("")
    w("alignas(64) const unsigned char bmp_cells[0x10000][2] = {")
    for b in range(1024):
        block = cells[b * 64:(b + 1) * 64]
        if all(c is None for c in block):
            w("    NO_CELLS_IN_BLOCK, // U+%04X..U+%04X" % (b << 6, (b << 6) + 63))
            continue
        w("    // U+%04X..U+%04X" % (b << 6, (b << 6) + 63))
        w(fmt_rows(["{}," if c is None else "{0x%02X, 0x%02X}," % (c >> 8, c & 0xFF)
                    for c in block], 8))
    w("};")
    w("")
    w("} // namespace icv::kernels::utf8_to_gb2312")
    return "\n".join(out) + "\n"


def render_reference(pairs):
    out = header("The sorted table the tests\n// search as a reference; no module links it.")
    w = out.append
    w("#include \"encodings/gb2312_reference_table.h\"")
    w("")
    w("const unsigned unicode_gb2312_tab[GB2312_TAB_ROWS][2] = {")
    w(fmt_rows(["{0x%04X, 0x%04X}," % p for p in pairs], 4))
    w("};")
    return "\n".join(out) + "\n"


def write_or_check(path, text, check):
    """Writes text to path; with check, reports whether path holds it."""
    if not check:
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        return True
    try:
        with open(path, encoding="ascii") as f:
            current = f.read()
    except OSError:
        current = ""
    if current == text:
        return True
    diff = difflib.unified_diff(current.splitlines(), text.splitlines(),
                                path, "generated", lineterm="", n=1)
    for i, line in enumerate(diff):
        if i == 40:
            sys.stderr.write("...\n")
            break
        sys.stderr.write(line + "\n")
    sys.stderr.write("gen_gb2312_tables: %s differs from the generator's output; "
                     "regenerate it with: %s\n" % (path, REGEN_COMMAND))
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--check", action="store_true",
                    help="compare the outputs with the files instead of writing them")
    ap.add_argument("--derive-mapping", action="store_true",
                    help="rewrite the mapping text from Python's codec and the C library")
    ap.add_argument("--root", default=ROOT, help="repository root (default: this script's)")
    args = ap.parse_args()
    mapping = os.path.join(args.root, MAPPING_FILE)
    if args.derive_mapping:
        ok = write_or_check(mapping, render_mapping(derived_mapping()), args.check)
        return 0 if ok else 1
    pairs = module_mapping(mapping)
    ok = write_or_check(os.path.join(args.root, TABLES_FILE), render_tables(pairs), args.check)
    ok = write_or_check(os.path.join(args.root, REFERENCE_FILE), render_reference(pairs),
                        args.check) and ok
    ok = write_or_check(os.path.join(args.root, UTF8_CELLS_FILE), render_utf8_cells(pairs),
                        args.check) and ok
    ok = write_or_check(os.path.join(args.root, BMP_CELLS_FILE), render_bmp_cells(pairs),
                        args.check) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
