// icvf_convert_watched: the same conversion as icvf_convert, and a report
// of each character the target lacks and each illegal sequence, at its
// exact place, however the input and the output room are cut.
#include <errno.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_result.h"
#include "icvframework.h"
#include "utf8_encode.h"

namespace {

using icv_test::FAIL;

struct Met {
    int what;
    int outcome;
    size_t offset;
    size_t length;
    unsigned long value;
    bool operator==(const Met &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Met &m)
{
    return os << "{what " << m.what << ", outcome " << m.outcome << ", offset " << m.offset
              << ", length " << m.length << ", value U+" << std::hex << m.value << std::dec
              << "}";
}

struct Outcome {
    size_t ret;
    int err;
    std::string out;
    size_t in_left;
    std::vector<Met> met;
};

void collect(const icvf_met *m, void *arg)
{
    static_cast<std::vector<Met> *>(arg)->push_back(
        {m->what, m->outcome, m->offset, m->length, m->value});
}

icvf_t open(const char *to, const char *from, int flags)
{
    icvf_open_options opt = {ICV_TEST_MODULE_DIR, flags};
    icvf_t cd = icvf_open_with(to, from, &opt);
    EXPECT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    return cd;
}

// One call over all of in.
Outcome one_call(icvf_t cd, const std::string &in, bool watched, int options = 0,
             size_t room = 0)
{
    if (room == 0)
        room = in.size() * 8 + 64;
    Outcome r{};
    std::string buf(room, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    r.ret = watched ? icvf_convert_watched(cd, &ip, &il, &op, &ol, options, collect, &r.met)
                    : icvf_convert(cd, &ip, &il, &op, &ol);
    r.err = errno;
    buf.resize(room - ol);
    r.out = buf;
    r.in_left = il;
    return r;
}

// What the converter makes of all of in, then the flush.
std::string whole(const char *to, const char *from, int flags, const std::string &in)
{
    icvf_t cd = open(to, from, flags);
    Outcome r = one_call(cd, in, false);
    EXPECT_NE(r.ret, FAIL) << "errno " << r.err;
    std::string tail(64, '\0');
    char *op = tail.data();
    size_t ol = tail.size();
    icvf_convert(cd, nullptr, nullptr, &op, &ol);
    icvf_close(cd);
    return r.out + tail.substr(0, tail.size() - ol);
}

std::string utf8(char32_t c)
{
    return icv_test::utf8(c);
}

const std::string EURO = utf8(0x20AC);   // GB2312 lacks it
const std::string ZHONG = utf8(0x4E2D);  // D6 D0
const std::string GUO = utf8(0x570B);    // traditional; transliterated to 国
const std::string HANGUL = utf8(0xAC00); // lacking, no transliteration

struct Case {
    const char *name;
    int flags;
    int options;
    std::string in;
    size_t ret;
    int err;
    std::string out;
    size_t in_left;
    std::vector<Met> met;
};

class WatchedCases : public testing::TestWithParam<Case> {};

TEST_P(WatchedCases, TellsWhatItMet)
{
    const Case &c = GetParam();
    icvf_t cd = open("GB2312", "UTF-8", c.flags);
    Outcome r = one_call(cd, c.in, true, c.options);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.in_left, c.in_left);
    EXPECT_EQ(r.met, c.met);
    icvf_close(cd);
}

constexpr int LOST = ICVF_MET_LOST;
constexpr int ILLEGAL = ICVF_MET_ILLEGAL;

const Case cases[] = {
    {"plain", 0, 0, "a" + ZHONG, 0, 0, "a\xD6\xD0", 0, {}},
    {"lost_replaced", 0, 0, "a" + EURO + "b", 3, 0, "a?b", 0,
     {{LOST, ICVF_REPLACED, 1, 3, 0x20AC}}},
    {"lost_stops", 0, ICVF_STOP_AT_LOST, "a" + ZHONG + EURO + "b", FAIL, EILSEQ, "a\xD6\xD0", 4,
     {{LOST, ICVF_STOPPED, 4, 3, 0x20AC}}},
    {"lost_dropped", BEHAV_NONID_DISCARD, 0, EURO + "b", 3, 0, "b", 0,
     {{LOST, ICVF_DROPPED, 0, 3, 0x20AC}}},
    {"lost_marked", BEHAV_NONID_HEX, 0, "x" + EURO, 3, 0, "xNI--E2NI--82NI--AC", 0,
     {{LOST, ICVF_MARKED, 1, 3, 0x20AC}}},
    {"four_byte_lost", 0, 0, utf8(0x1F600), 4, 0, "?", 0, {{LOST, ICVF_REPLACED, 0, 4, 0x1F600}}},
    // Read as values, then lacking: the report says which value.
    {"surrogate", 0, 0, "\xED\xA0\x80", 3, 0, "?", 0, {{LOST, ICVF_REPLACED, 0, 3, 0xD800}}},
    {"five_byte_form", 0, 0, "\xF8\x88\x80\x80\x80", 5, 0, "?", 0,
     {{LOST, ICVF_REPLACED, 0, 5, 0x200000}}},
    {"illegal_stops", 0, 0, "ab\xFF" "c", FAIL, EILSEQ, "ab", 2,
     {{ILLEGAL, ICVF_STOPPED, 2, 1, 0}}},
    // A sequence cut short by another byte is the bytes before it.
    {"broken_sequence_stops", 0, 0, "a\xE4\xB8" "c", FAIL, EILSEQ, "a", 3,
     {{ILLEGAL, ICVF_STOPPED, 1, 2, 0}}},
    {"illegal_dropped", BEHAV_ILLEGAL_DISCARD, 0, "a\xFF" "b\xE4\xB8" "c", 0, 0, "abc", 0,
     {{ILLEGAL, ICVF_DROPPED, 1, 1, 0}, {ILLEGAL, ICVF_DROPPED, 3, 2, 0}}},
    {"illegal_replaced", BEHAV_ILLEGAL_SUBST, 0, "\xC0\x80" "b", 0, 0, "??b", 0,
     {{ILLEGAL, ICVF_REPLACED, 0, 1, 0}, {ILLEGAL, ICVF_REPLACED, 1, 1, 0}}},
    {"illegal_marked", BEHAV_ILLEGAL_HEX, 0, "\xE0\x80\x80" "b", 0, 0, "IL--E0IL--80IL--80b", 0,
     {{ILLEGAL, ICVF_MARKED, 0, 3, 0}}},
    // Both kinds in one call, in input order.
    {"both_in_order", BEHAV_ILLEGAL_SUBST, 0, EURO + "\xFF" + EURO, 6, 0, "???", 0,
     {{LOST, ICVF_REPLACED, 0, 3, 0x20AC},
      {ILLEGAL, ICVF_REPLACED, 3, 1, 0},
      {LOST, ICVF_REPLACED, 4, 3, 0x20AC}}},
    // The stop at a lost character comes after the illegal input before it.
    {"illegal_then_stop", BEHAV_ILLEGAL_SUBST, ICVF_STOP_AT_LOST, "\xFF" + EURO, FAIL, EILSEQ,
     "?", 3, {{ILLEGAL, ICVF_REPLACED, 0, 1, 0}, {LOST, ICVF_STOPPED, 1, 3, 0x20AC}}},
    // A restored marker is no character the target lacks.
    {"restored_marker", BEHAV_NONID_UNHEX, 0, "aNI--41b", 0, 0, "aAb", 0, {}},
    {"marker_then_lost", BEHAV_ILLEGAL_UNHEX, 0, "IL--41" + EURO, 3, 0, "A?", 0,
     {{LOST, ICVF_REPLACED, 6, 3, 0x20AC}}},
    // An incomplete character at the end is EINVAL and not reported.
    {"incomplete_at_end", 0, 0, "a\xE4\xB8", FAIL, EINVAL, "a", 2, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WatchedCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

TEST(Watched, StopsWithoutAWatchToo)
{
    icvf_t cd = open("GB2312", "UTF-8", 0);
    const std::string in = "a" + EURO + "b";
    char buf[16];
    char *ip = const_cast<char *>(in.data()), *op = buf;
    size_t il = in.size(), ol = sizeof buf;
    EXPECT_EQ(icvf_convert_watched(cd, &ip, &il, &op, &ol, ICVF_STOP_AT_LOST, nullptr, nullptr),
              FAIL);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(std::string(buf, sizeof buf - ol), "a");
    EXPECT_EQ(il, in.size() - 1);
    icvf_close(cd);
}

TEST(Watched, TransliterationIsToldFromReplacement)
{
    icvf_t cd = open("GB2312//TRANSLIT", "UTF-8", 0);
    Outcome r = one_call(cd, GUO + HANGUL, true);
    ASSERT_EQ(r.ret, 6u);
    ASSERT_EQ(r.met.size(), 2u);
    if (r.met[0].outcome != ICVF_TRANSLITERATED)
        GTEST_SKIP() << "the transliteration library is not installed at " ICV_TEST_TRANSLIT_PATH;
    EXPECT_EQ(r.out, "\xB9\xFA?");
    EXPECT_EQ(r.met[1], (Met{LOST, ICVF_REPLACED, 3, 3, 0xAC00}));
    icvf_close(cd);
}

TEST(Watched, MirrorReportsIllegalInput)
{
    icvf_t cd = open("UTF-8", "GB2312", BEHAV_ILLEGAL_SUBST);
    Outcome r = one_call(cd, "a\xD6\xD0\xFF" "b", true);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.met, (std::vector<Met>{{ILLEGAL, ICVF_REPLACED, 3, 1, 0}}));
    icvf_close(cd);
}

TEST(Watched, FlushWritesPendingMarkerText)
{
    icvf_t cd = open("GB2312", "UTF-8", BEHAV_ILLEGAL_UNHEX);
    Outcome r = one_call(cd, "aIL-", true);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "a");
    char buf[16];
    char *op = buf;
    size_t ol = sizeof buf;
    EXPECT_EQ(icvf_convert_watched(cd, nullptr, nullptr, &op, &ol, 0, collect, &r.met), 0u);
    EXPECT_EQ(std::string(buf, sizeof buf - ol), "IL-");
    EXPECT_TRUE(r.met.empty());
    icvf_close(cd);
}

TEST(Watched, ForeignModuleIsNotSupported)
{
    icvf_open_options opt = {ICV_TEST_FOREIGN_DIR "copy", 0};
    icvf_t cd = icvf_open_with("FOREIGN", "UTF-8", &opt);
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    Outcome r = one_call(cd, "abc", true);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, ENOTSUP);
    EXPECT_EQ(r.in_left, 3u);
    icvf_close(cd);
}

// Long text with characters to report far apart and close together: each
// is found at its place whatever the size of the pieces the module's call
// ran over when it met it.
TEST(Watched, FindsEachInLongText)
{
    std::string in;
    std::vector<Met> expected;
    std::mt19937 rng(7);
    for (int i = 0; i < 400; i++) {
        size_t gap = rng() % 3 == 0 ? rng() % 8 : rng() % 20000;
        for (size_t k = 0; k < gap; k++)
            in += rng() % 2 ? "a" : ZHONG;
        expected.push_back({LOST, ICVF_REPLACED, in.size(), 3, 0x20AC});
        in += EURO;
    }
    icvf_t cd = open("GB2312", "UTF-8", 0);
    Outcome r = one_call(cd, in, true);
    EXPECT_EQ(r.ret, 3 * expected.size());
    EXPECT_EQ(r.met, expected);
    EXPECT_EQ(r.out, whole("GB2312", "UTF-8", 0, in));
    icvf_close(cd);
}

// Random text, flags and cuts of input and room: the output, the result of
// each call and the converter's end state are those of icvf_convert, and
// the reports, placed in the whole input, are the same for every cut.
std::string random_text(std::mt19937 &rng, size_t n)
{
    static const std::string pieces[] = {"a",   "\n",  ZHONG,  EURO,     GUO,   HANGUL, "\xFF",
                                         "\xE4\xB8", "\xC0\x80", "IL--4", "IL--41",
                                         "NI--E2NI--82NI--AC", "NI--",  "\xED\xA0\x80",
                                         std::string(1, '\0')};
    std::string s;
    while (s.size() < n)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

struct Total {
    std::string out;
    std::vector<Met> met;
    size_t count = 0;
    bool stopped = false;
    int err = 0;
    size_t consumed = 0;
};

// Converts in, cut into calls of at most `cut` input bytes and `room`
// output bytes, as a caller that carries an incomplete tail and gives more
// room after E2BIG does; stops at EILSEQ.
Total convert_cut(icvf_t cd, const std::string &in, size_t cut, size_t room, bool watched,
                  int options)
{
    Total t;
    size_t pos = 0;
    size_t want = cut;
    std::vector<Met> met;
    std::string buf(room, '\0');
    while (pos < in.size()) {
        size_t give = std::min(want, in.size() - pos);
        char *ip = const_cast<char *>(in.data() + pos);
        size_t il = give;
        char *op = buf.data();
        size_t ol = room;
        met.clear();
        size_t r = watched ? icvf_convert_watched(cd, &ip, &il, &op, &ol, options, collect, &met)
                           : icvf_convert(cd, &ip, &il, &op, &ol);
        int err = errno;
        t.out.append(buf.data(), room - ol);
        for (Met m : met) {
            if (m.offset != (size_t)-1) // a report without place stays so
                m.offset += pos;
            t.met.push_back(m);
        }
        // A failed call has converted, and counted, what came before.
        t.count += r != FAIL ? r : icvf_non_identical_count(cd);
        const size_t used = give - il;
        pos += used;
        want = cut;
        if (r == FAIL) {
            if (err == E2BIG && (used > 0 || ol < room))
                continue;
            if (err == EINVAL && pos + il < in.size()) {
                want = il + cut; // the cut character with more after it
                continue;
            }
            t.stopped = err == EILSEQ;
            t.err = err;
            break;
        }
    }
    t.consumed = pos;
    return t;
}

TEST(Watched, CutsAnywhereGiveTheSame)
{
    const int flag_sets[] = {0,
                             BEHAV_ILLEGAL_SUBST,
                             BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD,
                             BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX,
                             BEHAV_ILLEGAL_HEX | BEHAV_ILLEGAL_UNHEX,
                             BEHAV_ILLEGAL_SUBST | BEHAV_NONID_UNHEX | BEHAV_ILLEGAL_UNHEX,
                             BEHAV_ILLEGAL_DISCARD | BEHAV_TRANSLIT};
    std::mt19937 rng(11);
    for (int round = 0; round < 60; round++) {
        std::string in = random_text(rng, 50 + rng() % 3000);
        for (int flags : flag_sets) {
            for (int options : {0, ICVF_STOP_AT_LOST}) {
                icvf_t ref_cd = open("GB2312", "UTF-8", flags);
                Total ref = convert_cut(ref_cd, in, in.size(), in.size() * 8 + 64, true, options);
                icvf_t plain_cd = open("GB2312", "UTF-8", flags);
                Total plain = convert_cut(plain_cd, in, in.size(), in.size() * 8 + 64, false, 0);
                if (options == 0) {
                    // Without the stop the output is icvf_convert's.
                    EXPECT_EQ(ref.out, plain.out) << "flags " << flags;
                    EXPECT_EQ(ref.count, plain.count) << "flags " << flags;
                    size_t lost_bytes = 0;
                    for (const Met &m : ref.met)
                        if (m.what == LOST && m.outcome != ICVF_STOPPED)
                            lost_bytes += m.length;
                    EXPECT_EQ(lost_bytes, ref.count) << "flags " << flags;
                }
                for (int k = 0; k < 3; k++) {
                    size_t cut = 1 + rng() % 200;
                    size_t room = 40 + rng() % 200;
                    icvf_t cd = open("GB2312", "UTF-8", flags);
                    Total t = convert_cut(cd, in, cut, room, true, options);
                    SCOPED_TRACE(testing::Message() << "round " << round << " flags " << flags
                                                    << " options " << options << " cut " << cut
                                                    << " room " << room);
                    EXPECT_EQ(t.out, ref.out);
                    EXPECT_EQ(t.met, ref.met);
                    EXPECT_EQ(t.stopped, ref.stopped);
                    EXPECT_EQ(t.consumed, ref.consumed);
                    icvf_close(cd);
                }
                icvf_close(ref_cd);
                icvf_close(plain_cd);
            }
        }
    }
}

} // namespace

namespace {

// Characters the target lacks as references: what each style writes, what
// has none, and what comes first.
struct ReferenceCase {
    const char *name;
    int flags; // the style and the module's flags
    std::string in;
    std::string out;
    std::vector<int> outcomes; // of the characters reported, in order
};

class References : public testing::TestWithParam<ReferenceCase> {};

TEST_P(References, StandInForTheReplacement)
{
    const ReferenceCase &c = GetParam();
    icvf_t cd = open("GB2312", "UTF-8", c.flags);
    // icvf_convert writes them, as the watched call does and reports.
    Outcome plain = one_call(cd, c.in, false);
    EXPECT_EQ(plain.out, c.out);
    EXPECT_EQ(plain.err, 0);
    icvf_close(cd);
    cd = open("GB2312", "UTF-8", c.flags);
    Outcome watched = one_call(cd, c.in, true);
    EXPECT_EQ(watched.out, c.out);
    std::vector<int> outcomes;
    for (const Met &m : watched.met)
        outcomes.push_back(m.outcome);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(plain.ret, watched.ret);
    icvf_close(cd);
}

constexpr int REF = ICVF_REFERENCED;
constexpr int DEC = ICVF_REFERENCE_XML_DEC;
constexpr int HEX = ICVF_REFERENCE_XML_HEX;
constexpr int BACK = ICVF_REFERENCE_BACKSLASH;

const ReferenceCase reference_cases[] = {
    {"dec", DEC, "a" + GUO + EURO + "b", "a&#22283;&#8364;b", {REF, REF}},
    {"hex", HEX, GUO + utf8(0x1F600), "&#x570b;&#x1f600;", {REF, REF}},
    {"backslash_bmp", BACK, GUO, "\\u570b", {REF}},
    {"backslash_latin1", BACK, utf8(0xE4) + utf8(0xFE), "\\xe4\\xfe", {REF, REF}},
    {"backslash_astral", BACK, utf8(0x1F600), "\\U0001f600", {REF}},
    {"plain_text_untouched", DEC, "a" + ZHONG, "a\xD6\xD0", {}},
    // Values that are no characters get the replacement.
    {"surrogate_replaced", DEC, "\xED\xA0\x80" + EURO, "?&#8364;", {ICVF_REPLACED, REF}},
    {"beyond_unicode_replaced", HEX, "\xF4\x90\x80\x80", "?", {ICVF_REPLACED}},
    // Dropping and markers come first.
    {"discard_first", DEC | (int)BEHAV_NONID_DISCARD, EURO + "b", "b", {ICVF_DROPPED}},
    {"markers_first", DEC | (int)BEHAV_NONID_HEX, EURO, "NI--E2NI--82NI--AC", {ICVF_MARKED}},
    // Illegal input keeps its own policy.
    {"illegal_subst", DEC | (int)BEHAV_ILLEGAL_SUBST, "\xFF" + EURO, "?&#8364;",
     {ICVF_REPLACED, REF}},
};

INSTANTIATE_TEST_SUITE_P(Styles, References, testing::ValuesIn(reference_cases),
                         [](const testing::TestParamInfo<ReferenceCase> &i) {
                             return i.param.name;
                         });

TEST(References, AfterTransliterationOnlyWhatHasNone)
{
    icvf_t cd = open("GB2312//TRANSLIT", "UTF-8", DEC);
    Outcome r = one_call(cd, GUO + HANGUL, true);
    if (!r.met.empty() && r.met[0].outcome != ICVF_TRANSLITERATED)
        GTEST_SKIP() << "the transliteration library is not installed at " ICV_TEST_TRANSLIT_PATH;
    EXPECT_EQ(r.out, "\xB9\xFA&#44032;");
    icvf_close(cd);
}

TEST(References, AreWrittenWholeOrNotAtAll)
{
    // "a&#8364;b" with room for "a&#836": the reference waits for room.
    icvf_t cd = open("GB2312", "UTF-8", DEC);
    const std::string in = "a" + EURO + "b";
    Outcome r = one_call(cd, in, false, 0, 6);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.in_left, in.size() - 1);
    icvf_close(cd);
}

TEST(References, OneStyleAndOnlyEngineModules)
{
    icvf_open_options two = {ICV_TEST_MODULE_DIR, DEC | HEX};
    EXPECT_EQ(icvf_open_with("GB2312", "UTF-8", &two), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, EINVAL);
    icvf_open_options foreign = {ICV_TEST_FOREIGN_DIR "copy", DEC};
    EXPECT_EQ(icvf_open_with("FOREIGN", "UTF-8", &foreign), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, ENOTSUP);
    // The style is the framework's: the module's flags do not show it.
    icvf_t cd = open("GB2312", "UTF-8", DEC | (int)BEHAV_ILLEGAL_SUBST);
    int flags = 0;
    EXPECT_EQ(icvf_control(cd, CTL_GET_BEHAVIOR, &flags), 0);
    EXPECT_EQ(flags, (int)BEHAV_ILLEGAL_SUBST);
    icvf_close(cd);
}

// Every character's decimal reference, alone and amid the mixed text that
// the wide kernels convert a window at a time, through the call that writes
// them itself and the one that reports them.
TEST(References, DecimalOfEveryCharacter)
{
    icvf_t cd = open("GB2312", "UTF-8", DEC);
    std::string amid, want_amid;
    for (unsigned cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x20000 ? 1 : 0x1001) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string ch = utf8(cp);
        const Outcome alone = one_call(cd, ch, false);
        ASSERT_EQ(alone.err, 0) << std::hex << cp;
        if (alone.out.size() == 2 && (alone.out[0] & 0x80))
            continue; // GB2312 has it
        const std::string want = "&#" + std::to_string(cp) + ";";
        ASSERT_EQ(alone.out, want);
        amid += ZHONG + ch + "a" + ZHONG;
        want_amid += "\xD6\xD0" + want + "a\xD6\xD0";
    }
    EXPECT_EQ(one_call(cd, amid, false).out, want_amid);
    EXPECT_EQ(one_call(cd, amid, true).out, want_amid);
    icvf_close(cd);
}

// Input and room cut anywhere give what one call gives, references
// included.
TEST(References, CutsAnywhereGiveTheSame)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; round++) {
        std::string in = random_text(rng, 50 + rng() % 2000);
        for (int flags : {DEC, HEX | (int)BEHAV_ILLEGAL_HEX, BACK | (int)BEHAV_ILLEGAL_DISCARD,
                          DEC | (int)(BEHAV_TRANSLIT | BEHAV_ILLEGAL_SUBST)}) {
            icvf_t ref_cd = open("GB2312", "UTF-8", flags);
            Total ref = convert_cut(ref_cd, in, in.size(), in.size() * 10 + 64, false, 0);
            for (int k = 0; k < 3; k++) {
                size_t cut = 1 + rng() % 200, room = 40 + rng() % 200;
                icvf_t cd = open("GB2312", "UTF-8", flags);
                Total t = convert_cut(cd, in, cut, room, k == 0, 0);
                SCOPED_TRACE(testing::Message() << "round " << round << " flags " << flags
                                                << " cut " << cut << " room " << room);
                EXPECT_EQ(t.out, ref.out);
                EXPECT_EQ(t.consumed, ref.consumed);
                icvf_close(cd);
            }
            icvf_close(ref_cd);
        }
    }
}

} // namespace

namespace {

// Without places the same reports come in the same order, each with its
// place or none, however the input and room are cut.
TEST(Watched, ReportsWithoutPlacesAreTheSame)
{
    const int flag_sets[] = {0, BEHAV_ILLEGAL_SUBST, BEHAV_ILLEGAL_HEX | BEHAV_ILLEGAL_UNHEX,
                             ICVF_REFERENCE_XML_DEC, ICVF_REFERENCE_BACKSLASH | BEHAV_ILLEGAL_DISCARD,
                             BEHAV_TRANSLIT, BEHAV_NONID_HEX};
    std::mt19937 rng(13);
    size_t unplaced = 0; // the module's own call found them
    for (int round = 0; round < 40; round++) {
        std::string in = random_text(rng, 50 + rng() % 3000);
        for (int flags : flag_sets) {
            icvf_t ref_cd = open("GB2312", "UTF-8", flags);
            Total ref = convert_cut(ref_cd, in, in.size(), in.size() * 12 + 64, true, 0);
            size_t cut = 1 + rng() % 700, room = 40 + rng() % 700;
            icvf_t cd = open("GB2312", "UTF-8", flags);
            Total t = convert_cut(cd, in, cut, room, true, ICVF_NO_PLACES);
            SCOPED_TRACE(testing::Message() << "round " << round << " flags " << flags << " cut "
                                            << cut << " room " << room);
            EXPECT_EQ(t.out, ref.out);
            EXPECT_EQ(t.consumed, ref.consumed);
            ASSERT_EQ(t.met.size(), ref.met.size());
            for (size_t i = 0; i < t.met.size(); i++) {
                Met m = t.met[i];
                if (m.offset == (size_t)-1) {
                    EXPECT_EQ(m.what, ICVF_MET_LOST);
                    m.offset = ref.met[i].offset;
                    unplaced++;
                }
                EXPECT_EQ(m, ref.met[i]) << "report " << i;
            }
            icvf_close(cd);
            icvf_close(ref_cd);
        }
    }
    EXPECT_GT(unplaced, 0u);
}

} // namespace
