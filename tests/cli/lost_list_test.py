"""The list of characters GB2312 lacks that warnings and --report give: each
distinct one with its count, most frequent first, and the place of the
first.  icvconv remembers what the module made of each character it looked
at; these texts put characters GB2312 has right next to ones it lacks that
differ from them in one bit of the code point, in runs dense and sparse in
such characters, across every kind of cut (reads, calls, pieces looked at)
and over several inputs.  And -s, which skips the list, keeps the exit status
and the message of a stop."""

import random
import re

import clitest
from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]
# Where Python's codec and the module's table differ.
DIFFERENT = {0x00B7, 0x2014, 0x2015, 0x30FB} | set(range(0xE810, 0xE815))


def lacks(c):
    try:
        c.encode("gb2312")
        return False
    except UnicodeEncodeError:
        return True


def neighbour_pairs():
    """For each bit of a code point of two or three UTF-8 bytes, a
    character GB2312 has and one it lacks that differ in that bit alone;
    and one of four bytes."""
    pairs = []
    for bit in range(16):
        for cp in list(range(0x4E00, 0x9FA6)) + list(range(0xA0, 0x4E00)):
            other = cp ^ (1 << bit)
            if (cp in DIFFERENT or other in DIFFERENT or 0xD800 <= other < 0xE000
                    or other < 0xA0):
                continue
            if not lacks(chr(cp)) and lacks(chr(other)):
                pairs.append((chr(cp), chr(other)))
                break
    pairs.append(("\u4e2d", "\U0001f600"))
    return pairs


PAIRS = neighbour_pairs()
HAS = [h for h, _ in PAIRS]
LACKS = [l for _, l in PAIRS]


def dense(rng):
    """Mostly characters GB2312 lacks, each next to one it has."""
    out = []
    for i in range(6000):
        h, l = PAIRS[rng.randrange(len(PAIRS))]
        out.append(h + l if rng.random() < 0.5 else l + h)
        if i % 97 == 0:
            out.append("\n")
    return "".join(out)


def sparse(rng):
    """Long runs of text GB2312 has, with a character it lacks now and then,
    some of them right at multiples of 128 and 4096 bytes."""
    out = []
    size = 0
    while size < 40000:
        if rng.random() < 0.02 or size % 4096 in (4093, 4094, 4095) or size % 128 == 127:
            c = rng.choice(LACKS)
        else:
            c = rng.choice(HAS + ["a", "b", " ", "\n"])
        out.append(c)
        size += len(c.encode())
    return "".join(out)


def expected(texts, names):
    """The report's lines for the characters lost, as icvconv prints them."""
    counts = {}
    first = None
    for text, name in zip(texts, names):
        for number, line in enumerate(text.split("\n"), 1):
            for column, c in enumerate(line, 1):
                if lacks(c):
                    counts[c] = counts.get(c, 0) + 1
                    if first is None:
                        first = "%s, line %d, column %d" % (name, number, column)
    order = sorted(counts, key=lambda c: -counts[c])  # stable: first met first
    total = sum(counts.values())
    nbytes = sum(len(c.encode()) * n for c, n in counts.items())
    lines = ["no equivalent in GB2312: %d characters (%d bytes of input)" % (total, nbytes),
             "first: " + first]
    lines += ["U+%04X '%s': %d" % (ord(c), c, counts[c]) for c in order]
    return lines


def reported(err):
    """The same lines from a report, spaces squeezed and the policy cut off."""
    lines = []
    for line in err.splitlines():
        line = re.sub(r"\s+", " ", line.strip())
        if line.startswith("no equivalent in GB2312:"):
            lines.append(line.split("),")[0] + ")")
        elif line.startswith("first:") or line.startswith("U+"):
            lines.append(line)
    return lines


class LostList(CliTest):
    def test_counts_order_and_first_place(self):
        rng = random.Random(9)
        texts = {"dense": dense(rng), "sparse": sparse(rng)}
        self.assertLessEqual(len(PAIRS), 50)  # the report lists them all
        cases = [
            # inputs, options
            (["dense"], []),
            (["sparse"], []),
            (["sparse", "dense"], []),
            (["dense", "dense"], ["--buffer-size=16"]),
            (["sparse"], ["--buffer-size=100"]),
            (["dense", "sparse"], ["--buffer-size=4099"]),
            (["dense"], ["--unconvertible=hex"]),
            (["sparse", "dense"], ["--unhex=ni", "--buffer-size=1000"]),
            (["sparse", "sparse"], ["-c"]),
        ]
        for inputs, options in cases:
            with self.subTest(inputs=inputs, options=options):
                files = [self.write("%d-%s.txt" % (i, n), texts[n].encode())
                         for i, n in enumerate(inputs)]
                policy = [] if options and options[0] in ("-c", "--unconvertible=hex") else \
                    ["--unconvertible=replace"]
                rc, out, err = run(CONV + policy + options + ["--report", "-o",
                                                              self.path("out")] + files)
                self.assertEqual(rc, 1 if "-c" in options else 0, err)
                want = expected([texts[n] for n in inputs], files)
                self.assertEqual(reported(err), want)
                if not options or options[0].startswith("--buffer"):
                    self.assertEqual(self.read("out"),
                                     b"".join(clitest.gb2312(texts[n]) for n in inputs))
                # The warning lists the eight most frequent of them.
                rc, out, err = run(CONV + policy + options + ["-o", self.path("out")] + files)
                listed = re.findall(r"U\+[0-9A-F]+ '.' \(\d+\)", err)
                self.assertEqual(listed, ["%s (%s)" % tuple(l.rsplit(": ", 1))
                                          for l in want[2:10]], err)

    def test_silence_keeps_the_status_and_the_stop(self):
        rng = random.Random(3)
        text = sparse(rng)
        first = min(i for i, c in enumerate(text) if lacks(c))
        line = text.count("\n", 0, first) + 1
        column = first - (text.rfind("\n", 0, first) + 1) + 1
        offset = len(text[:first].encode())
        c = text[first]
        stop = ("icvconv: %%s: cannot convert U+%04X '%s' at line %d, column %d (byte offset %d)\n"
                % (ord(c), c, line, column, offset))
        cases = [
            # options, status, output, message
            ([], 1, clitest.gb2312(text[:first]), stop),
            (["--unconvertible=replace"], 0, clitest.gb2312(text), ""),
            (["-c"], 1, text.encode("gb2312", errors="ignore"), ""),
            (["-t", "GB2312//IGNORE"], 1, text.encode("gb2312", errors="ignore"), ""),
        ]
        f = self.write("in.txt", text.encode())
        for options, status, output, message in cases:
            for size in [[], ["--buffer-size=16"]]:
                with self.subTest(options=options, size=size):
                    rc, out, err = run(CONV + options + size + ["-s", f])
                    self.assertEqual((rc, out), (status, output), err)
                    self.assertEqual(err, message.replace("%s", f, 1))
        # With --report the list is made under -s too.
        rc, out, err = run(CONV + ["--unconvertible=replace", "--report", "-s", f])
        self.assertEqual(reported(err), expected([text], [f]))


if __name__ == "__main__":
    clitest.main()
