#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ (run from anywhere).

Each seed is a small input in the layout its target documents at the top of
its source; together they reach every policy once, so that fuzzing starts
from inputs that convert rather than from random bytes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SKIP_NUL, SUBST = 0x1, 0x2
IL_DISCARD, IL_HEX, IL_UNHEX = 0x100, 0x200, 0x400
NI_DISCARD, NI_HEX, NI_UNHEX, TRANSLIT = 0x800, 0x1000, 0x2000, 0x4000

ZHONG = "\u4e2d".encode()        # GB2312 D6 D0
EURO = "\u20ac".encode()         # no GB2312 equivalent
AUML = "\u00e4".encode()         # transliterated to "a"
GUO = "\u570b".encode()          # traditional form, transliterated
GRIN = "\U0001f600".encode()     # astral
OVERLONG_NUL = b"\xe0\x80\x80"


def convert(chunk, room, generic=False, sweep=False):
    return bytes([(0x10 if generic else 0) | (0x20 if sweep else 0), chunk, room, 0])


def set_behavior(flags):
    return bytes([8, flags & 0xFF, (flags >> 8) & 0xFF, (flags >> 24) & 0xFF])


def ctl(kind, arg):
    return bytes([kind, arg & 0xFF, 0, 0])


def converter_seed(flags, ops, text):
    return struct.pack("<IB", flags, len(ops)) + b"".join(ops) + text


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


mixed = b"abc" + ZHONG + EURO + b"\xff" + AUML + GUO + GRIN + b"\xe4\x41" + b"z"

write("fuzz_converter", "plain", converter_seed(0, [convert(4, 1, sweep=True)] * 4, b"abc" + ZHONG * 3 + EURO))
write("fuzz_converter", "hex", converter_seed(IL_HEX | NI_HEX, [convert(5, 7, sweep=True), convert(9, 0)], mixed))
write("fuzz_converter", "unhex", converter_seed(
    IL_UNHEX | NI_UNHEX, [convert(3, 2), convert(3, 2, generic=True), ctl(13, 0), convert(5, 1, sweep=True)],
    b"xIL--FFyNI--D6NI--d0IIL--41IL-"))
write("fuzz_converter", "translit", converter_seed(TRANSLIT, [convert(6, 3, sweep=True)] * 3, AUML + GUO + EURO + b"q"))
write("fuzz_converter", "discard_subst", converter_seed(
    IL_DISCARD | NI_DISCARD, [convert(4, 8), set_behavior(SUBST), convert(4, 8), ctl(9, 1), ctl(11, 1)],
    mixed + b"\xe4\xb8"))
write("fuzz_converter", "ctl", converter_seed(
    0, [convert(2, 9), ctl(10, 1), ctl(11, 2), convert(8, 9, generic=True), set_behavior(IL_HEX | IL_UNHEX),
        ctl(14, 0), convert(30, 30), ctl(12, 8)], mixed + b"IL--41"))
write("fuzz_converter", "nul", converter_seed(0, [convert(3, 3)], b"a\x00b" + OVERLONG_NUL + b"c"))

# Broken and overlong sequences: the byte that breaks a sequence is read
# again; overlong forms are illegal; a pending marker meets a call without a
# restoring flag.
write("fuzz_converter", "broken", converter_seed(
    IL_HEX, [convert(4, 9), set_behavior(SUBST), convert(9, 3, sweep=True)],
    b"ab\xe4\ncd\xe0\x80\xaf\xf0\x80\x80\xbcx\xe4\xe4\xb8\xady\xfc\x84\x80\x80\x80A"))
write("fuzz_converter", "pending_then_plain", converter_seed(
    IL_UNHEX, [convert(5, 9), set_behavior(0), convert(2, 1, sweep=True), convert(9, 9)],
    b"abIL-cdIL--41"))

write("fuzz_iconvstr", "nul", struct.pack("<IH", 0, 10) + b"ab\x00cd")
write("fuzz_iconvstr", "skip_nul", struct.pack("<IH", SKIP_NUL, 10) + b"ab\x00cd" + OVERLONG_NUL)
write("fuzz_iconvstr", "incomplete", struct.pack("<IH", SUBST, 10) + b"a\xe4\xb8")
write("fuzz_iconvstr", "broken", struct.pack("<IH", SUBST, 20) + b"a\xe4b\xe0\x80\x80c\xd6")
write("fuzz_iconvstr", "mixed", struct.pack("<IH", 0xFFFFFFFF, 7) + mixed)

write("fuzz_readers", "gb2312", bytes.fromhex("d6d041a0f8a1d641aaa1a1a4d7fef7fe") + b"\xd6")
write("fuzz_readers", "utf8", "a\u00e9\u4e2d\U0001f600".encode() + bytes.fromhex(
    "f888808080fc8480808080fdbfbfbfbfbfc080e0808041e4") + struct.pack("<II", 0x30002B50, 0xFFFE))
write("fuzz_readers", "broken", bytes.fromhex("e441e4b841fc8480808041e080aff08080bcd641a2ffb0ffa1a1"))
write("fuzz_readers", "wide", struct.pack("<6I", 0x41, 0, 0x30002B50, 0x7FFF2B50, 0x30000000, 0xFFFFFFFF))

write("fuzz_translit", "samples", struct.pack("<6I", 0xE4, 0x570B, 0x20AC, 0x1F600, 0x4E2D, 0xFFFFFFFF))

# fuzz_round_trip: u32 seed of the sizes, u16 flags of the reverse module's
# check (bit 15: _generic_iconv), then the text.
GENERIC = 0x8000
write("fuzz_round_trip", "utf8_mixed", struct.pack("<IH", 1, IL_UNHEX | NI_UNHEX) + mixed + b"\x00"
      + OVERLONG_NUL + bytes.fromhex("e080afc0aff4908080edb080") + b"\xe4\xb8")
write("fuzz_round_trip", "near_markers", struct.pack("<IH", 7, GENERIC | IL_UNHEX | IL_HEX)
      + b"IL-\xff-41NI--4" + AUML + b"1il--41xIL--4")
write("fuzz_round_trip", "gb2312", struct.pack("<IH", 99, SUBST | NI_UNHEX | IL_UNHEX)
      + bytes.fromhex("d6d041a0f8a1d641aaa1a1a4d7fef7fe") + b"NI--E4NI--b8NI--ADIL--ff\x00IL-" + b"\xd6")
write("fuzz_round_trip", "gb2312_generic", struct.pack("<IH", 12345, GENERIC | SKIP_NUL | IL_HEX)
      + bytes.fromhex("b0a1b0a2b0a3") * 8 + b"\xff" + bytes.fromhex("d6d0") * 20 + b"\xd6")
