// Every two-byte code A1..FE x A1..FE and every single byte through the
// reverse module, against the C library's GB2312 decoder (iconv(3) "GB2312"
// -> "UTF-8"): the same characters, except the seven codes where our table
// deliberately differs, and illegal input exactly where glibc has none.
#include <errno.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pair_support.h"

using namespace icv_test;

namespace {

std::string code_bytes(unsigned b0, unsigned b1) { return {(char)b0, (char)b1}; }

// The codes where our table differs from the standard mapping that glibc
// follows: ours, then glibc's (nullopt: glibc has no character there).
struct TableRow {
    unsigned b0, b1;
    char32_t ours;
    std::optional<char32_t> glibc;
};
const TableRow kOwnRows[] = {
    {0xA1, 0xA4, 0x00B7, 0x30FB},     {0xA1, 0xAA, 0x2014, 0x2015},
    {0xD7, 0xFA, 0xE810, std::nullopt}, {0xD7, 0xFB, 0xE811, std::nullopt},
    {0xD7, 0xFC, 0xE812, std::nullopt}, {0xD7, 0xFD, 0xE813, std::nullopt},
    {0xD7, 0xFE, 0xE814, std::nullopt},
};

const TableRow *own_row(unsigned b0, unsigned b1)
{
    for (const TableRow &r : kOwnRows)
        if (r.b0 == b0 && r.b1 == b1)
            return &r;
    return nullptr;
}

// glibc's decoder, used as a black box.  nullopt: EILSEQ.
class GlibcDecoder {
public:
    GlibcDecoder() : cd_(iconv_open("UTF-8", "GB2312")) {}
    ~GlibcDecoder()
    {
        if (cd_ != (iconv_t)-1)
            iconv_close(cd_);
    }
    bool available() const { return cd_ != (iconv_t)-1; }

    // The UTF-8 of a whole code, nullopt when glibc rejects it.
    std::optional<std::string> decode(const std::string &in)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char *ip = const_cast<char *>(in.data()), *op = out;
        size_t il = in.size(), ol = sizeof out;
        const size_t r = iconv(cd_, &ip, &il, &op, &ol);
        if (r == (size_t)-1 || il != 0)
            return std::nullopt;
        return std::string(out, op);
    }

private:
    iconv_t cd_;
};

// What our reverse module must make of one two-byte code, or nullopt for
// illegal input; taken from glibc except where our table differs.
struct Expectations {
    bool usable = false;
    std::string why_not;
    std::optional<std::string> chars[0x5E][0x5E];

    const std::optional<std::string> &at(unsigned b0, unsigned b1) const
    {
        return chars[b0 - 0xA1][b1 - 0xA1];
    }
};

const Expectations &expectations()
{
    static const Expectations e = [] {
        Expectations x;
        GlibcDecoder glibc;
        if (!glibc.available()) {
            x.why_not = "the C library has no GB2312 decoder";
            return x;
        }
        // What the comparison takes for granted about glibc.
        for (const TableRow &r : kOwnRows) {
            const std::optional<std::string> g = glibc.decode(code_bytes(r.b0, r.b1));
            const std::optional<std::string> want =
                r.glibc ? std::optional<std::string>(utf8(*r.glibc)) : std::nullopt;
            if (g != want) {
                x.why_not = "glibc decodes " + show(code_bytes(r.b0, r.b1)) +
                            " otherwise than assumed";
                return x;
            }
        }
        if (glibc.decode(hx("D6 D0")) != utf8(0x4E2D)) {
            x.why_not = "glibc does not decode D6 D0 as U+4E2D";
            return x;
        }
        for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++)
            for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
                const TableRow *own = own_row(b0, b1);
                x.chars[b0 - 0xA1][b1 - 0xA1] =
                    own ? std::optional<std::string>(utf8(own->ours))
                        : glibc.decode(code_bytes(b0, b1));
            }
        x.usable = true;
        return x;
    }();
    return e;
}

class Gb2312Codes : public ReverseModuleTest {
protected:
    void SetUp() override
    {
        ReverseModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!expectations().usable)
            GTEST_SKIP() << expectations().why_not;
    }
};

// Each code by itself, without flags: its character, or EILSEQ with the
// input pointer at its first byte.
TEST_F(Gb2312Codes, EveryTwoByteCodeDecodesAsGlibcDecodesIt)
{
    for (Entry entry : ALL_ENTRIES) {
        MismatchLog log(std::string("through ") + entry_name(entry));
        Converter cv(m, 0, entry);
        size_t mapped = 0;
        for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++)
            for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
                const std::string in = code_bytes(b0, b1);
                const std::optional<std::string> &want = expectations().at(b0, b1);
                mapped += want.has_value();
                log.check("code", in, want ? ok(0, *want, 8 - want->size()) : fail(EILSEQ, "", 2, 8),
                          cv.convert(in, 8));
            }
        log.report();
        // GB2312's 7445 characters and our five additions in D7 FA..D7 FE.
        EXPECT_EQ(mapped, 7450u);
    }
}

// The seven codes where we differ from glibc, each on its own: ours in
// both directions of the pair, glibc's as assumed.
TEST_F(Gb2312Codes, SevenCodesFollowOurTable)
{
    const Module &forward = main_module();
    ASSERT_EQ(forward.error, "");
    GlibcDecoder glibc;
    for (const TableRow &r : kOwnRows) {
        const std::string code = code_bytes(r.b0, r.b1);
        SCOPED_TRACE(show(code));
        for (Entry entry : ALL_ENTRIES) {
            Converter cv(m, 0, entry);
            EXPECT_EQ(cv.convert(code, 3), ok(0, utf8(r.ours), 3 - utf8(r.ours).size()));
        }
        Converter back(forward, 0);
        EXPECT_EQ(back.convert(utf8(r.ours), 2), ok(0, code, 0));
        if (r.glibc) {
            EXPECT_EQ(glibc.decode(code), utf8(*r.glibc));
            // glibc's character for the code is one GB2312 lacks in our table.
            Converter other(forward, 0);
            EXPECT_EQ(other.convert(utf8(*r.glibc), 1), ok(3, "?", 0));
        } else {
            EXPECT_EQ(glibc.decode(code), std::nullopt);
        }
    }
}

// A code without a character (rows A1..F7) is one illegal sequence of both
// bytes; a first byte F8..FE is illegal by itself, and its second byte is
// then read again.  The "A" behind each shows that nothing more was taken.
TEST_F(Gb2312Codes, CodesWithoutACharacterAreIllegalUnderEachTreatment)
{
    for (Entry entry : ALL_ENTRIES)
        for (Treatment t : ALL_TREATMENTS) {
            MismatchLog log(std::string(treatment_name(t)) + " through " + entry_name(entry));
            Converter cv(m, flags_of(t), entry);
            for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++)
                for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
                    if (expectations().at(b0, b1))
                        continue;
                    const std::string code = code_bytes(b0, b1), in = code + "A";
                    const std::string out =
                        b0 <= 0xF7 ? treated(t, code)
                                   : treated(t, code.substr(0, 1)) + treated(t, code.substr(1));
                    const size_t room = 16;
                    log.check("code", in,
                              t == Treatment::stop ? fail(EILSEQ, "", 3, room)
                                                   : ok(0, out + "A", room - out.size() - 1),
                              cv.convert(in, room));
                }
            log.report();
        }
}

// All codes of rows A1..F7 in one input, so that a converter that decodes
// runs of characters at once meets every code inside a run: without flags
// the characters alone, with BEHAV_ILLEGAL_HEX the codes without one too,
// and once more with ASCII between the codes.
TEST_F(Gb2312Codes, AllCodesInOneCall)
{
    std::string chars_in, chars_out, all_in, all_out, mixed_in, mixed_out;
    for (unsigned b0 = 0xA1; b0 <= 0xF7; b0++)
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const std::string code = code_bytes(b0, b1);
            const std::optional<std::string> &want = expectations().at(b0, b1);
            const std::string out = want ? *want : il_markers(code);
            if (want) {
                chars_in += code;
                chars_out += *want;
            }
            all_in += code;
            all_out += out;
            const std::string ascii(1, (char)(0x20 + (b0 * 94 + b1) % 0x5F));
            const size_t gap = (b0 + b1) % 4; // 0 to 3 ASCII bytes between codes
            for (size_t i = 0; i < gap; i++) {
                mixed_in += ascii;
                mixed_out += ascii;
            }
            mixed_in += code;
            mixed_out += out;
        }
    const struct {
        const char *name;
        int flags;
        const std::string &in, &out;
    } runs[] = {
        {"characters", 0, chars_in, chars_out},
        {"all codes, hex", BEHAV_ILLEGAL_HEX, all_in, all_out},
        {"all codes with ASCII between, hex", BEHAV_ILLEGAL_HEX, mixed_in, mixed_out},
    };
    for (const auto &run : runs)
        for (Entry entry : ALL_ENTRIES) {
            SCOPED_TRACE(std::string(run.name) + " through " + entry_name(entry));
            Converter cv(m, run.flags, entry);
            const Outcome got = cv.convert(run.in, run.out.size());
            EXPECT_EQ(got.result, 0u);
            EXPECT_EQ(got.err, 0);
            EXPECT_EQ(got.in_left, 0u);
            EXPECT_EQ(got.out_left, 0u);
            if (got.out != run.out) {
                size_t i = 0;
                while (i < got.out.size() && i < run.out.size() && got.out[i] == run.out[i])
                    i++;
                const size_t from = i < 12 ? 0 : i - 12;
                ADD_FAILURE() << "output differs from byte " << i << " on: expected \""
                              << show(run.out.substr(from, 40)) << "\", got \""
                              << show(got.out.substr(from, 40)) << "\"";
            }
        }
}

// Every byte by itself and followed by "A": ASCII is itself; a first byte
// A1..F7 at the end of the input is incomplete whatever the flags (EINVAL,
// nothing consumed); every other byte is an illegal sequence of one byte.
TEST_F(Gb2312Codes, EverySingleByte)
{
    for (Entry entry : ALL_ENTRIES)
        for (Treatment t : ALL_TREATMENTS) {
            MismatchLog log(std::string(treatment_name(t)) + " through " + entry_name(entry));
            Converter cv(m, flags_of(t), entry);
            const size_t room = 10;
            for (unsigned b = 0; b <= 0xFF; b++) {
                const std::string alone(1, (char)b), with_a = alone + "A";
                const bool ascii = b < 0x80, first = b >= 0xA1 && b <= 0xF7;
                Outcome want_alone, want_with_a;
                if (ascii) {
                    want_alone = ok(0, alone, room - 1);
                    want_with_a = ok(0, with_a, room - 2);
                } else if (t == Treatment::stop) {
                    want_alone = fail(first ? EINVAL : EILSEQ, "", 1, room);
                    want_with_a = fail(EILSEQ, "", 2, room);
                } else {
                    const std::string out = treated(t, alone);
                    want_alone = first ? fail(EINVAL, "", 1, room) : ok(0, out, room - out.size());
                    want_with_a = ok(0, out + "A", room - out.size() - 1);
                }
                log.check("alone", alone, want_alone, cv.convert(alone, room));
                log.check("followed by A", with_a, want_with_a, cv.convert(with_a, room));
            }
            log.report();
        }
}

} // namespace
