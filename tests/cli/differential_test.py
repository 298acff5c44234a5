"""icvconv over random input against one call of the module.

Each case is an input, biased to what is hard for a conversion in pieces
(characters, illegal sequences and markers at every seam), and a choice of
icvconv's options.  icvconv converts it with its default buffers, which is
compared with icv_one_call: ONE call of the module over the whole input with
the flags the options stand for, and the call without input.  Then icvconv
converts it again with small read and output buffers, from the smallest it
accepts up, and each run must write the same output, the same messages and
the same exit status as the run with the default buffers.

Where icvconv by design does more than one call of the module, the expected
output is built from the reference's pieces (see expected()).  --simplify is
checked against icvconv itself only.

ICV_DIFFERENTIAL_CASES sets the number of random cases from UTF-8 (a quarter
as many are added from GB2312 and a fifth with --simplify),
ICV_DIFFERENTIAL_SEED their seed, and ICV_DIFFERENTIAL_CASE=NAME (as a
failure names it, e.g. utf8:17) runs only that case.
"""

import concurrent.futures
import os
import random
import re
import subprocess
import tempfile
import unittest

import clitest

ONE_CALL = os.environ.get("ICV_ONE_CALL", "")
CASES = int(os.environ.get("ICV_DIFFERENTIAL_CASES", "1500"))
SEED = os.environ.get("ICV_DIFFERENTIAL_SEED", "20240611")
ONLY = os.environ.get("ICV_DIFFERENTIAL_CASE", "")

BOM = b"\xef\xbb\xbf"


def header_defines(path, prefix):
    """The hexadecimal values #defined for names starting with prefix in a
    header of the repository."""
    with open(os.path.join(clitest.SOURCE_DIR, *path)) as f:
        return {m.group(1): int(m.group(2), 16)
                for m in re.finditer(r"#define (%s\w+) (0x[0-9a-fA-F]+)u?\b" % prefix, f.read())}


# The module's BEHAV_* bits, and the framework's ICVF_REFERENCE_* ones.
BEHAV = header_defines(["src", "contract", "behaviour_flags.h"], "BEHAV_")
REFERENCE = header_defines(["framework", "include", "icvframework.h"], "ICVF_REFERENCE_")

# How icvconv's choices become the converter's flags (cli/main.cpp).
# --illegal=stop is the module's default, which fails at illegal input;
# --unconvertible=replace is its default, "?" for a character the target
# lacks, and --unconvertible=stop has no flag (see expected()).
ILLEGAL_FLAGS = {"stop": 0, "discard": BEHAV["BEHAV_ILLEGAL_DISCARD"],
                 "subst": BEHAV["BEHAV_ILLEGAL_SUBST"], "hex": BEHAV["BEHAV_ILLEGAL_HEX"]}
UNCONVERTIBLE_FLAGS = {"stop": 0, "replace": 0, "discard": BEHAV["BEHAV_NONID_DISCARD"],
                       "hex": BEHAV["BEHAV_NONID_HEX"], "translit": BEHAV["BEHAV_TRANSLIT"],
                       "xml-dec": REFERENCE["ICVF_REFERENCE_XML_DEC"],
                       "xml-hex": REFERENCE["ICVF_REFERENCE_XML_HEX"],
                       "backslash": REFERENCE["ICVF_REFERENCE_BACKSLASH"]}
UNHEX_FLAGS = {None: 0, "il": BEHAV["BEHAV_ILLEGAL_UNHEX"], "ni": BEHAV["BEHAV_NONID_UNHEX"],
               "both": BEHAV["BEHAV_ILLEGAL_UNHEX"] | BEHAV["BEHAV_NONID_UNHEX"]}

DIRECTIONS = {"utf8": ("UTF-8", "GB2312"), "gb": ("GB2312", "UTF-8")}
# What --illegal=subst writes: the target's replacement character.
REPLACEMENT = {"GB2312": b"?", "UTF-8": "\ufffd".encode()}


class Case:
    """An input and icvconv's options for it.

    illegal, unconvertible, unhex: the values of those options, None where not
    given; drop: -c; suffix: of the target (//TRANSLIT, //IGNORE); extra:
    options that change no output (-s, --report) or are checked against
    icvconv only (--simplify, then against_module is False)."""

    def __init__(self, name, direction, data, illegal=None, unconvertible=None, unhex=None,
                 drop=False, suffix="", keep_bom=False, extra=(), against_module=True):
        self.name, self.direction, self.data = name, direction, data
        self.illegal, self.unconvertible, self.unhex = illegal, unconvertible, unhex
        self.drop, self.suffix, self.keep_bom = drop, suffix, keep_bom
        self.extra, self.against_module = list(extra), against_module

    def args(self):
        frm, to = DIRECTIONS[self.direction]
        a = ["-f", frm, "-t", to + self.suffix]
        if self.drop:
            a.append("-c")
        for opt in ("illegal", "unconvertible", "unhex"):
            if getattr(self, opt) is not None:
                a.append("--%s=%s" % (opt, getattr(self, opt)))
        if self.keep_bom:
            a.append("--keep-bom")
        return a + self.extra

    def policies(self):
        """The treatments the options choose: an explicit option wins, then
        //TRANSLIT for missing characters, then -c and //IGNORE drop."""
        ignore = "//IGNORE" in self.suffix.upper()
        illegal = self.illegal or ("discard" if self.drop or ignore else "stop")
        unconvertible = self.unconvertible or (
            "translit" if "//TRANSLIT" in self.suffix.upper()
            else "discard" if self.drop or ignore else "stop")
        return illegal, unconvertible

    def flags(self):
        illegal, unconvertible = self.policies()
        flags = ILLEGAL_FLAGS[illegal] | UNCONVERTIBLE_FLAGS[unconvertible] | UNHEX_FLAGS[self.unhex]
        # References with //TRANSLIT: for what has no transliteration.
        if unconvertible in ("xml-dec", "xml-hex", "backslash") and \
                "//TRANSLIT" in self.suffix.upper():
            flags |= BEHAV["BEHAV_TRANSLIT"]
        return flags


def show(data, limit=600):
    """data as a Python expression, runs of one byte written as b'x' * n."""
    parts = []
    for m in re.finditer(rb"(.)\1{15,}|(?:(.)(?!\2{15}))+", data, re.S):
        run = m.group(0)
        if m.group(1) is not None:
            parts.append("%r * %d" % (run[:1], len(run)))
        else:
            parts.append(repr(run))
    text = " + ".join(parts) or "b''"
    return text if len(text) <= limit else text[:limit] + " ... (%d bytes)" % len(data)


def first_difference(want, got):
    n = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    lo = max(0, n - 24)
    return "first difference at byte %d of %d/%d: want %r, got %r" % (
        n, len(want), len(got), want[lo:n + 24], got[lo:n + 24])


def module_env():
    e = clitest.env()
    e["ICV_MODULE_PATH"] = os.environ.get("ICV_MODULE_DIR", "")
    return e


class Reference:
    """What icv_one_call made of an input (see tests/cli/one_call.cpp)."""

    def __init__(self, case, data):
        frm, to = DIRECTIONS[case.direction]
        stop_at_lost = case.policies()[1] == "stop"
        cmd = [ONE_CALL] + (["--stop-at-lost"] if stop_at_lost else []) + [
            frm, to, str(case.flags())]
        p = subprocess.run(cmd, input=data, capture_output=True, env=module_env(), timeout=60)
        line = p.stderr.decode("utf-8", "replace").strip()
        fields = line.split()
        if p.returncode > 3 or len(fields) != 4:
            raise AssertionError("icv_one_call failed (%d): %s" % (p.returncode, line))
        self.out = p.stdout
        self.end = fields[0]
        self.offset, self.count, self.illegal = int(fields[1]), int(fields[2]), fields[3] == "1"


def expected(case):
    """icvconv's output, exit status and stop (the words of its message, the
    byte offset in the input, the input from there) for the case, from one
    call of the module.

    Where icvconv differs from one call by design:
    - a UTF-8 byte-order mark at the start is dropped (unless --keep-bom),
      and offsets still count it;
    - --illegal=stop and --unconvertible=stop stop at the first problem and
      write the text before it: what the one call writes before it (the
      module has no flag to stop at a character the target lacks: the
      reference finds it, see one_call.cpp);
    - a character cut off at the very end of the input, where one call ends
      with EINVAL, is given to --illegal: stop reports it, discard drops it,
      subst writes the target's replacement, hex writes an IL--XX marker per
      byte, after what the call without input writes;
    - anything dropped (-c, //IGNORE, discard) makes the exit status 1."""
    data = case.data
    skip = 0
    if case.direction == "utf8" and not case.keep_bom and data.startswith(BOM):
        skip = len(BOM)
    body = data[skip:]
    ref = Reference(case, body)
    illegal, unconvertible = case.policies()
    out, stop = ref.out, None
    if ref.end == "EILSEQ":
        if illegal != "stop":
            raise AssertionError("icv_one_call failed at illegal input with a policy for it")
        stop = ("illegal input", ref.offset)
    elif ref.end == "lost":
        stop = ("cannot convert", ref.offset)
    elif ref.end == "EINVAL":
        tail = body[ref.offset:]
        if illegal == "stop":
            stop = ("incomplete character at the end of the input", ref.offset)
        elif illegal == "subst":
            out += REPLACEMENT[DIRECTIONS[case.direction][1]]
        elif illegal == "hex":
            out += b"".join(b"IL--%02X" % b for b in tail)
    dropped = ((illegal == "discard" and ref.illegal) or
               (unconvertible == "discard" and ref.count > 0 and ref.end != "lost"))
    status = 1 if stop or dropped else 0
    if stop:
        what, offset = stop
        stop = (what, offset + skip, body[offset:offset + 6])
    return out, status, stop


# A character is named by its code point, U+XXXX, or 0xXXXXXX beyond Unicode.
STOP_MESSAGE = re.compile(
    r"^icvconv: .*?: (illegal input|incomplete character at the end of the input|cannot convert)"
    r" (?:(?:U\+|0x)([0-9A-F]+)\b.*?)?at line \d+, column \d+ \(byte offset (\d+)\)"
    r"(?:: bytes? ([0-9A-F]{2}))?", re.M)


def utf8_value(b):
    """The code point of the UTF-8 form at the start of b as the module reads
    it: up to six bytes, overlong forms and surrogates too."""
    n = 1 if b[0] < 0xC0 else 2 if b[0] < 0xE0 else 3 if b[0] < 0xF0 else 4 if b[0] < 0xF8 \
        else 5 if b[0] < 0xFC else 6
    value = b[0] & (0x7F >> n) if n > 1 else b[0]
    for c in b[1:n]:
        value = value << 6 | (c & 0x3F)
    return value


# With --report, a stop says how much input had been read by then, and how
# much of that was not converted (a line of its own where there is some),
# which depends on the read buffer.
READ_SO_FAR = re.compile(r"^(  read:\s+)\d+|^  not converted:.*\n", re.M)


def read_so_far_left_out(err):
    return READ_SO_FAR.sub(lambda m: m.group(1) + "N" if m.group(1) else "", err)


def run_icvconv(args):
    p = subprocess.run([clitest.ICVCONV] + args, capture_output=True, env=clitest.env(),
                       timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def buffer_variants(rng):
    """Read buffers from the smallest icvconv accepts, 16, up; the smallest
    output buffer (128) and the default (8 bytes per input byte and 64)."""
    return [["--buffer-size=16"],
            ["--buffer-size=16", "--output-buffer-size=128"],
            ["--buffer-size=%d" % rng.randint(17, 64)],
            ["--buffer-size=%d" % rng.randint(65, 700),
             "--output-buffer-size=%d" % rng.randint(128, 400)]]


def check(case, tmpdir):
    """The differences found for a case, in words (empty if none)."""
    try:
        return compare(case, tmpdir)
    except Exception as e:  # named with its case, like any difference
        return ["case %s (ICV_DIFFERENTIAL_CASE=%s ICV_DIFFERENTIAL_SEED=%s): %s: %s\n"
                "  input (%d bytes): %s" % (case.name, case.name, SEED, type(e).__name__, e,
                                            len(case.data), show(case.data))]


def compare(case, tmpdir):
    path = os.path.join(tmpdir, case.name.replace(":", "-") + ".in")
    with open(path, "wb") as f:
        f.write(case.data)
    args = case.args()
    rng = random.Random("%s:%s:buffers" % (SEED, case.name))
    problems = []
    whole = run_icvconv(args + [path])
    rc, out, err = whole
    if case.against_module:
        want_out, want_rc, want_stop = expected(case)
        if out != want_out:
            problems.append("output differs from one call of the module: " +
                            first_difference(want_out, out))
        if rc != want_rc:
            problems.append("exit status %d, want %d" % (rc, want_rc))
        m = STOP_MESSAGE.search(err)
        if want_stop is None and m:
            problems.append("stopped, where one call of the module goes on")
        elif want_stop is not None:
            what, offset, there = want_stop
            if not m or m.group(1) != what or int(m.group(3)) != offset:
                problems.append("want a stop (%s) at byte offset %d" % (what, offset))
            elif what == "cannot convert" and case.direction == "utf8":
                code = utf8_value(there)
                if m.group(2) is None or int(m.group(2), 16) != code:
                    problems.append("stop names %s, want %04X" % (m.group(2), code))
            elif what != "cannot convert" and m.group(4) != "%02X" % there[0]:
                problems.append("stop names byte %s, want %02X" % (m.group(4), there[0]))
    if STOP_MESSAGE.search(err):
        err = read_so_far_left_out(err)
    for variant in buffer_variants(rng):
        got = run_icvconv(args + variant + [path])
        if STOP_MESSAGE.search(got[2]):
            got = got[:2] + (read_so_far_left_out(got[2]),)
        for label, a, b in (("exit status", got[0], rc), ("output", got[1], out),
                            ("messages", got[2], err)):
            if a != b:
                detail = (first_difference(b, a) if label == "output"
                          else "%r, with the default buffers %r" % (a, b))
                problems.append("%s with %s differs: %s" % (label, " ".join(variant), detail))
    if problems:
        return ["case %s (ICV_DIFFERENTIAL_CASE=%s ICV_DIFFERENTIAL_SEED=%s):\n"
                "  icvconv %s FILE\n  input (%d bytes): %s\n  %s\n  messages: %s"
                % (case.name, case.name, SEED, " ".join(args), len(case.data), show(case.data),
                   "\n  ".join(problems), err.strip()[:600])]
    return []


# Pieces of input.

ASCII = "abcdefxyzABC0123456789 .,;:-_=+*()[]{}!?'\"\t"
GB_CHARS = [c for c in "中文字国人的一是了和有大这主我们爱汉语啊齄、。《》【】〇"
            "αβγΩабвяё°±×÷ā" "áǎàéěèü①Ⅻ：，＂ＡＺ"
            if c.encode("gb2312", "ignore")]
LACKING = ["\u20ac", "\u00e4", "\u00df", "\u00a9", "\U0001f600", "\U0001f44d", "\ud55c",
           "\uae00", "\u570b", "\u6a02", "\u00c5", "\ufeff", "\u0100", "\u2603"]
ILLEGAL = [b"\x80", b"\xbf", b"\x8f\x8f", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\xaf",
           b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80",
           b"\xfc\x84\x80\x80\x80\x80", b"\xfe", b"\xff", b"\xc2", b"\xe4\xb8", b"\xf0\x9f\x98",
           b"\xf4\x90\x80\x80", b"\xc3", b"\xe2\x82"]
CUT = [b"\xc3", b"\xe4", b"\xe4\xb8", b"\xf0", b"\xf0\x9f", b"\xf0\x9f\x98", b"\xed\xa0"]


def marker(rng, prefix, byte=None):
    byte = rng.randrange(256) if byte is None else byte
    digits = "%02X" % byte
    if rng.random() < 0.3:
        digits = digits.lower() if rng.random() < 0.5 else digits[0] + digits[1].lower()
    return prefix + digits.encode()


def broken_marker(rng, prefix):
    """A marker that is not one, or only the start of one."""
    full = marker(rng, prefix)
    return rng.choice([full[:rng.randint(1, 5)], full[:3] + b"x" + full[3:],
                       full[:5] + b"G", full[:1] + full, full[:4] + b"-" + full[4:],
                       full[:rng.randint(1, 5)] + rng.choice(ILLEGAL)])


def markers_of(rng, prefix, text):
    """A character as the markers icvconv writes for it."""
    return b"".join(marker(rng, prefix, b) for b in text)


def text(rng, chars, most):
    return "".join(rng.choice(chars) for _ in range(rng.randint(1, most)))


def any_prefix(rng):
    return rng.choice([b"IL--", b"NI--"])


# The kinds of pieces of each input's encoding.  Each case draws its own mix
# of them (some absent, some frequent), so that some inputs are dense with
# problems and others run long before the first.
UTF8_PIECES = {
    "ascii": lambda rng: text(rng, ASCII, 12).encode(),
    "gb2312": lambda rng: text(rng, GB_CHARS, 6).encode(),
    "lacking": lambda rng: rng.choice(LACKING).encode(),
    "illegal": lambda rng: rng.choice(ILLEGAL),
    "control": lambda rng: rng.choice([b"\n", b"\r\n", b"\0", b"\n\n"]),
    "marker": lambda rng: marker(rng, any_prefix(rng)),
    "broken marker": lambda rng: broken_marker(rng, any_prefix(rng)),
    "character as markers": lambda rng: markers_of(
        rng, any_prefix(rng), rng.choice(GB_CHARS + LACKING).encode()),
    "illegal as markers": lambda rng: markers_of(rng, any_prefix(rng), rng.choice(ILLEGAL)),
    # Long text, so that icvconv looks for characters in pieces of it.
    "long": lambda rng: rng.choice(ASCII[:6]).encode() * rng.randint(300, 6000),
}

GB_PIECES = {
    "ascii": UTF8_PIECES["ascii"],
    "gb2312": lambda rng: text(rng, GB_CHARS, 6).encode("gb2312"),
    # A lead byte whose second byte is not A1..FE, a byte that leads
    # nothing, a code without a character.
    "illegal": lambda rng: rng.choice([
        bytes([rng.randint(0xA1, 0xF7), rng.randint(0x21, 0x7E)]),
        bytes([rng.randint(0x80, 0xA0)]), bytes([rng.randint(0xF8, 0xFF)]),
        b"\xaa\xa1", b"\xa2\xa1", b"\xd7\xfa", b"\xa1"]),
    "control": UTF8_PIECES["control"],
    "marker": UTF8_PIECES["marker"],
    "broken marker": UTF8_PIECES["broken marker"],
    "character as markers": lambda rng: markers_of(
        rng, any_prefix(rng), rng.choice(GB_CHARS).encode("gb2312")),
    "long": UTF8_PIECES["long"],
}

TRADITIONAL = ["乾淨", "乾隆", "著作", "於", "後", "髮", "國", "語言", "說話", "這個", "們",
               "時間", "來", "發展", "會議", "學習", "頭髮", "體", "電腦", "點", "臺灣", "鬱",
               "麵包", "裡面", "歷史", "乾", "著", "後來"]

SIMPLIFY_PIECES = dict(UTF8_PIECES, traditional=lambda rng: text(rng, TRADITIONAL, 8).encode())

# How an input ends: nothing more, a character cut off, the start of a
# marker, or both.
UTF8_ENDINGS = [lambda rng: b"", lambda rng: rng.choice(CUT),
                lambda rng: marker(rng, any_prefix(rng))[:rng.randint(1, 5)],
                lambda rng: marker(rng, any_prefix(rng))[:rng.randint(1, 5)] + rng.choice(CUT)]
GB_ENDINGS = [lambda rng: b"", lambda rng: bytes([rng.randint(0xA1, 0xF7)]),
              UTF8_ENDINGS[2],
              lambda rng: marker(rng, any_prefix(rng))[:rng.randint(1, 5)]
              + bytes([rng.randint(0xA1, 0xF7)])]


def random_input(rng, kinds, endings, bom):
    names = sorted(kinds)
    weights = [rng.choice([0, 0, 1, 1, 2, 4, 8]) for _ in names]
    weights[names.index("ascii")] += 1
    if rng.random() < 0.7:
        weights[names.index("long")] = 0
    count = rng.choice([rng.randint(1, 8), rng.randint(8, 60), rng.randint(60, 200)])
    pieces = [BOM] if bom and rng.random() < 0.2 else []
    pieces += [kinds[k](rng) for k in rng.choices(names, weights, k=count)]
    pieces.append(rng.choice(endings)(rng))
    return b"".join(pieces)


def policy_combinations(direction):
    """(illegal, unconvertible, unhex, -c, suffix) for every treatment each
    option can choose, and the choices -c and the suffixes make."""
    unhexes = [None, "il", "ni", "both"]
    combos = []
    uncs = (["stop", "replace", "discard", "hex", "translit", "xml-dec", "xml-hex", "backslash"]
            if direction == "utf8" else [None])
    for unhex in unhexes:
        for ill in ["stop", "discard", "subst", "hex"]:
            for unc in uncs:
                combos.append((ill, unc, unhex, False, ""))
        for drop, suffix in [(False, ""), (True, ""), (False, "//IGNORE"), (False, "//TRANSLIT"),
                             (False, "//TRANSLIT//IGNORE"), (True, "//TRANSLIT")]:
            combos.append((None, None, unhex, drop, suffix))
        if direction == "utf8":
            combos.append(("subst", "xml-dec", unhex, False, "//TRANSLIT"))
    return combos


def random_cases():
    cases = []
    for direction, count in (("utf8", CASES), ("gb", CASES // 4), ("simplify", CASES // 5)):
        combos = policy_combinations("gb" if direction == "gb" else "utf8")
        for i in range(count):
            name = "%s:%d" % (direction, i)
            rng = random.Random("%s:%s" % (SEED, name))
            ill, unc, unhex, drop, suffix = combos[i % len(combos)]
            extra = [o for o, p in (("-s", 0.5), ("--report", 0.3)) if rng.random() < p]
            kinds, endings = {"utf8": (UTF8_PIECES, UTF8_ENDINGS), "gb": (GB_PIECES, GB_ENDINGS),
                              "simplify": (SIMPLIFY_PIECES, UTF8_ENDINGS)}[direction]
            simplify = direction == "simplify"
            cases.append(Case(name, "gb" if direction == "gb" else "utf8",
                              random_input(rng, kinds, endings, bom=direction != "gb"),
                              ill, unc, unhex, drop, suffix,
                              keep_bom=direction != "gb" and rng.random() < 0.2,
                              extra=extra + (["--simplify"] if simplify else []),
                              against_module=not simplify))
    return cases


def E(s):
    return s.encode()


# Cases at known seams, each checked like the random ones.
FIXED = [
    # A marker's start pending at the end of a call, then illegal input cut
    # off by the end, with lost characters far apart (calls searched in
    # pieces for them: no -s).
    Case("fixed:pending-prefix-before-cut-end", "utf8",
         E("\u20ac") + b"a" * 4093 + E("\u20ac") + b"b" * 100 + b"IL-\xe4\xb8",
         illegal="hex", unconvertible="replace", unhex="il"),
    # A stop at a lost character whose call then fails at illegal input:
    # only the text before the character may be written.
    Case("fixed:stop-at-lost-before-illegal", "utf8", E("a\u20acxyzNI--") + b"\x80", unhex="ni"),
    Case("fixed:stop-at-lost-after-pending-prefix", "utf8",
         b"x" * 13 + E("IL-\u20ac") + b"tail", unhex="il"),
    Case("fixed:restored-character-is-not-lost", "utf8",
         b"y" * 11 + b"NI--E2NI--82NI--AC" + E("\u4e2d"), unhex="ni"),
    Case("fixed:illegal-marked-then-stop-at-lost", "utf8",
         b"a" * 15 + b"\xff" + E("\u00e4") + b"b", illegal="hex"),
    Case("fixed:bom-then-lost", "utf8", BOM + E("\u20ac"), extra=["-s"]),
    Case("fixed:bom-kept", "utf8", BOM + b"abc", unconvertible="hex", keep_bom=True),
    Case("fixed:gb-marker-before-cut-end", "gb",
         b"z" * 14 + b"NI--D6NI--D" + b"\xb0", illegal="hex", unhex="both"),
]


class Differential(unittest.TestCase):
    def run_cases(self, cases):
        if not clitest.ICVCONV or not ONE_CALL:
            self.fail("ICVCONV or ICV_ONE_CALL is not set")
        if ONLY:
            cases = [c for c in cases if c.name == ONLY]
        with tempfile.TemporaryDirectory(prefix="icvconv-differential-") as tmp:
            workers = max(2, len(os.sched_getaffinity(0)))
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                results = list(pool.map(lambda c: check(c, tmp), cases))
        problems = [p for r in results for p in r]
        self.assertFalse(problems, "\n\n%d of %d cases differ (seed %s):\n\n%s" % (
            len(problems), len(cases), SEED, "\n\n".join(problems[:12])))

    def test_known_seams(self):
        self.run_cases(FIXED)

    def test_random_inputs_every_policy_and_buffer(self):
        self.run_cases(random_cases())


if __name__ == "__main__":
    clitest.main()
