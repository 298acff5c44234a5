// A marker split across calls: the characters read so far wait in the
// converter and the next call, or the call without input, decides what they
// become.
#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

struct Kind {
    const char *name;
    int own_flag;   // the restoring flag for this prefix
    int other_flag; // the restoring flag for the other prefix
    std::string marker; // restores 0x4A, "J"
};

void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

const Kind KINDS[] = {
    {"il", BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_UNHEX, "IL--4a"},
    {"ni", BEHAV_NONID_UNHEX, BEHAV_ILLEGAL_UNHEX, "NI--4a"},
};

// kind, whether the other restoring flag is set too, split position, entry
using SplitParam = std::tuple<Kind, bool, size_t, Entry>;

class SplitMarker : public testing::TestWithParam<SplitParam> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(main_module().error, "");
        const auto &[kind, both, k, entry] = GetParam();
        marker = kind.marker;
        head = marker.substr(0, k);
        tail = marker.substr(k);
        complete = k == marker.size();
        cv = std::make_unique<Converter>(main_module(), kind.own_flag | (both ? kind.other_flag : 0),
                                         entry);
        ASSERT_TRUE(cv->opened());
        // The first call ends inside the marker: all of it is consumed and
        // only the text before it is written.
        EXPECT_EQ(cv->convert("ab" + head, 10), ok(0, complete ? "abJ" : "ab", complete ? 7 : 8));
    }

    // The call without input writes what is still pending, then nothing.
    void expect_flushed(const std::string &pending)
    {
        errno = 0;
        EXPECT_EQ(cv->flush(10), ok(0, pending, 10 - pending.size()));
        EXPECT_EQ(cv->flush(10), ok(0, "", 10));
    }

    // What the first call left pending.
    std::string pending() const { return complete ? "" : head; }

    std::string marker, head, tail;
    bool complete = false;
    std::unique_ptr<Converter> cv;
};

// Positions at which the first call leaves characters pending.
class SplitMarkerPending : public SplitMarker {};

TEST_P(SplitMarker, CompletedByTheNextCall)
{
    EXPECT_EQ(cv->convert(tail + "c", 10), ok(0, complete ? "c" : "Jc", complete ? 9 : 8));
    expect_flushed("");
}

TEST_P(SplitMarker, NotCompletedByTheNextCall)
{
    const std::string expected = pending() + "xyz";
    EXPECT_EQ(cv->convert("xyz", 10), ok(0, expected, 10 - expected.size()));
    expect_flushed("");
}

// The carried characters are text, and a whole marker right after them is
// still found.
TEST_P(SplitMarker, FollowedByAWholeMarker)
{
    const std::string expected = pending() + "Jc";
    EXPECT_EQ(cv->convert(marker + "c", 10), ok(0, expected, 10 - expected.size()));
    expect_flushed("");
}

TEST_P(SplitMarker, FollowedByTheCallWithoutInput) { expect_flushed(pending()); }

// Carried characters that turn out to be text are written in groups: up to
// the next one that could begin a marker itself, which stays carried and is
// read again.  "NI" with both restoring flags is "N" then "I" (the start of an
// "IL--" marker); every other carried run is one group.
std::vector<std::string> text_groups(const std::string &carried, bool both)
{
    std::vector<std::string> groups;
    for (char c : carried) {
        const bool starts = both && !groups.empty() && (c == 'I' || c == 'N');
        if (groups.empty() || starts)
            groups.emplace_back();
        groups.back() += c;
    }
    return groups;
}

TEST_P(SplitMarkerPending, PendingWithTooLittleRoomStayPending)
{
    const bool both = std::get<1>(GetParam());
    const std::string first = text_groups(head, both).front();
    // No room for the first group: nothing written, nothing consumed.
    EXPECT_EQ(cv->convert("xyz", first.size() - 1), fail(E2BIG, "", 3, first.size() - 1));
    EXPECT_EQ(cv->convert("xyz", 0), fail(E2BIG, "", 3, 0));
    // Room for exactly the carried characters: they are written, the input waits.
    EXPECT_EQ(cv->convert("xyz", head.size()), fail(E2BIG, head, 3, 0));
    EXPECT_EQ(cv->convert("xyz", 3), ok(0, "xyz", 0));
    expect_flushed("");
}

TEST_P(SplitMarkerPending, PendingWithTooLittleRoomThenEnough)
{
    const bool both = std::get<1>(GetParam());
    // With room for one character less than the carried run, whole groups
    // are written while they fit; the rest stays carried.
    std::string written;
    for (const std::string &g : text_groups(head, both)) {
        if (written.size() + g.size() > head.size() - 1)
            break;
        written += g;
    }
    const size_t room = head.size() - 1;
    EXPECT_EQ(cv->convert("xyz", room), fail(E2BIG, written, 3, room - written.size()));
    const std::string rest = head.substr(written.size()) + "xyz";
    EXPECT_EQ(cv->convert("xyz", rest.size()), ok(0, rest, 0));
    expect_flushed("");
}

TEST_P(SplitMarkerPending, FlushWithTooLittleRoomThenEnough)
{
    errno = 0;
    EXPECT_EQ(cv->flush(head.size() - 1), fail(E2BIG, "", 0, head.size() - 1));
    errno = 0;
    EXPECT_EQ(cv->flush(head.size()), ok(0, head, 0));
    expect_flushed("");
}

// The completing call with room for the byte only.
TEST_P(SplitMarkerPending, CompletedWithOneByteOfRoom)
{
    EXPECT_EQ(cv->convert(tail + "c", 1), fail(E2BIG, "J", 1, 0));
    EXPECT_EQ(cv->convert("c", 1), ok(0, "c", 0));
}

// Calls that convert nothing leave the pending characters alone.
TEST_P(SplitMarker, EmptyCallsInBetween)
{
    EXPECT_EQ(cv->convert("", 10), ok(0, "", 10));
    if (!complete) {
        EXPECT_EQ(cv->convert(tail, 0), fail(E2BIG, "", tail.size(), 0));
    }
    EXPECT_EQ(cv->convert(tail + "c", 10), ok(0, complete ? "c" : "Jc", complete ? 9 : 8));
}

auto split_name = [](const testing::TestParamInfo<SplitParam> &i) {
    return std::string(std::get<0>(i.param).name) +
           (std::get<1>(i.param) ? "_both_flags" : "_own_flag") + "_at_" +
           std::to_string(std::get<2>(i.param)) + "_" + entry_name(std::get<3>(i.param));
};

INSTANTIATE_TEST_SUITE_P(Positions, SplitMarker,
                         testing::Combine(testing::ValuesIn(KINDS), testing::Bool(),
                                          testing::Range<size_t>(0, 7),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         split_name);
INSTANTIATE_TEST_SUITE_P(Positions, SplitMarkerPending,
                         testing::Combine(testing::ValuesIn(KINDS), testing::Bool(),
                                          testing::Range<size_t>(1, 6),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         split_name);

class SplitMarkerCalls : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

// A marker that starts right at carried characters that turn out to be text:
// the same output as in one call.
TEST_P(SplitMarkerCalls, CarriedTextThenMarker)
{
    {
        Converter cv(main_module(), BEHAV_ILLEGAL_UNHEX, GetParam());
        EXPECT_EQ(cv.convert("I", 10), ok(0, "", 10));
        EXPECT_EQ(cv.convert("IL--41", 10), ok(0, "IA", 8));
    }
    {
        Converter cv(main_module(), BEHAV_ILLEGAL_UNHEX, GetParam());
        EXPECT_EQ(cv.convert("IIL--41", 10), ok(0, "IA", 8));
    }
}

// A marker that starts at the second carried character is still found:
// carried "NI" followed by "L--41" gives "NA", as one call with "NIL--41".
TEST_P(SplitMarkerCalls, MarkerStartingInsideCarriedCharacters)
{
    const int both = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;
    {
        Converter cv(main_module(), both, GetParam());
        EXPECT_EQ(cv.convert("NIL--41", 10), ok(0, "NA", 8));
    }
    {
        Converter cv(main_module(), both, GetParam());
        EXPECT_EQ(cv.convert("NI", 10), ok(0, "", 10));
        EXPECT_EQ(cv.convert("L--41", 10), ok(0, "NA", 8));
        errno = 0;
        EXPECT_EQ(cv.flush(10), ok(0, "", 10));
    }
    {
        Converter cv(main_module(), both, GetParam());
        EXPECT_EQ(cv.convert("N", 10), ok(0, "", 10));
        EXPECT_EQ(cv.convert("I", 10), ok(0, "", 10));
        EXPECT_EQ(cv.convert("L-", 10), ok(0, "N", 9));
        EXPECT_EQ(cv.convert("-41", 10), ok(0, "A", 9));
    }
}

TEST_P(SplitMarkerCalls, OneCharacterPerCall)
{
    for (const Kind &kind : KINDS) {
        Converter cv(main_module(), kind.own_flag, GetParam());
        for (size_t i = 0; i + 1 < kind.marker.size(); i++)
            EXPECT_EQ(cv.convert(kind.marker.substr(i, 1), 4), ok(0, "", 4)) << kind.name << i;
        EXPECT_EQ(cv.convert(kind.marker.substr(kind.marker.size() - 1), 4), ok(0, "J", 3))
            << kind.name;
        errno = 0;
        EXPECT_EQ(cv.flush(4), ok(0, "", 4));
    }
}

// The match is judged with the flags of the call that continues it.
TEST_P(SplitMarkerCalls, OwnFlagClearedOtherStaysSet)
{
    for (const Kind &kind : KINDS) {
        Converter cv(main_module(), kind.own_flag | kind.other_flag, GetParam());
        EXPECT_EQ(cv.convert(kind.marker.substr(0, 3), 10), ok(0, "", 10)) << kind.name;
        cv.set_flags(kind.other_flag);
        EXPECT_EQ(cv.convert(kind.marker.substr(3), 10), ok(0, kind.marker, 4)) << kind.name;
        errno = 0;
        EXPECT_EQ(cv.flush(10), ok(0, "", 10));
    }
}

TEST_P(SplitMarkerCalls, OtherFlagAddedKeepsTheMatch)
{
    for (const Kind &kind : KINDS) {
        Converter cv(main_module(), kind.own_flag, GetParam());
        EXPECT_EQ(cv.convert(kind.marker.substr(0, 3), 10), ok(0, "", 10)) << kind.name;
        cv.set_flags(kind.own_flag | kind.other_flag);
        EXPECT_EQ(cv.convert(kind.marker.substr(3), 10), ok(0, "J", 9)) << kind.name;
    }
}

// Without a restoring flag the reader does not run: a converting call writes
// the pending characters as text first, so they keep their place before the
// text that followed them, and none are left for a flag set again later.
TEST_P(SplitMarkerCalls, BothFlagsClearedThenSetAgain)
{
    Converter cv(main_module(), BEHAV_ILLEGAL_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("IL-", 10), ok(0, "", 10));
    cv.set_flags(0);
    EXPECT_EQ(cv.convert("xy", 10), ok(0, "IL-xy", 5));
    cv.set_flags(BEHAV_ILLEGAL_UNHEX);
    EXPECT_EQ(cv.convert("-41", 10), ok(0, "-41", 7));
}

TEST_P(SplitMarkerCalls, BothFlagsClearedThenFlushed)
{
    Converter cv(main_module(), BEHAV_NONID_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("NI-", 10), ok(0, "", 10));
    cv.set_flags(0);
    EXPECT_EQ(cv.convert("-41", 10), ok(0, "NI--41", 4));
    errno = 0;
    EXPECT_EQ(cv.flush(10), ok(0, "", 10));
}

// The call without input writes pending characters as text, even when they
// are a whole marker's worth, and resets the converter.
TEST_P(SplitMarkerCalls, FlushResetsTheMatch)
{
    Converter cv(main_module(), BEHAV_ILLEGAL_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("abIL--4", 10), ok(0, "ab", 8));
    errno = 0;
    EXPECT_EQ(cv.flush(10), ok(0, "IL--4", 5));
    EXPECT_EQ(cv.convert("1c", 10), ok(0, "1c", 8));
}

// The carried characters meet a character that is not part of a marker.
TEST_P(SplitMarkerCalls, CarriedThenOtherCharacters)
{
    struct {
        std::string second;
        Outcome expected;
    } const cases[] = {
        {hx("E4 B8 AD"), ok(0, "IL-" + hx("D6 D0"), 5)},
        {hx("E2 82 AC"), ok(3, "IL-?", 6)},
        {std::string(1, '\0'), ok(0, std::string("IL-\0", 4), 6)},
        {hx("FF"), fail(EILSEQ, "IL-", 1, 7)},
        {hx("E4 B8"), fail(EINVAL, "IL-", 2, 7)},
    };
    for (const auto &c : cases) {
        Converter cv(main_module(), BEHAV_ILLEGAL_UNHEX, GetParam());
        EXPECT_EQ(cv.convert("IL-", 10), ok(0, "", 10));
        EXPECT_EQ(cv.convert(c.second, 10), c.expected) << show(c.second);
        errno = 0;
        EXPECT_EQ(cv.flush(10), ok(0, "", 10)) << show(c.second);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, SplitMarkerCalls, testing::ValuesIn(ALL_ENTRIES),
                         [](const testing::TestParamInfo<Entry> &i) {
                             return std::string(entry_name(i.param));
                         });

// Marker characters carried over from one call that turn out to be text,
// continued by the next call's input: the chunked calls must write what one
// call over the same input writes.  The first case is the input the
// converter fuzzer found (fuzz/corpus/fuzz_converter/regress-carried-marker-
// text-leaves-bogus-prefix): "NI-" then "--E2" restored the byte E2 from
// "I---E2", which is no marker.
struct CarriedCase {
    const char *name;
    int flags;
    std::vector<std::string> chunks;
    std::string want;
};

constexpr int BOTH_UNHEX = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;

const CarriedCase CARRIED_CASES[] = {
    {"prefix_then_wrong_character", BOTH_UNHEX, {"NI-", "--E2"}, "NI---E2"},
    {"prefix_split_then_wrong_character", BOTH_UNHEX, {"NI", "-", "--E2"}, "NI---E2"},
    {"marker_starting_inside_carried_text", BOTH_UNHEX, {"NI", "L--41"}, "NA"},
    {"carried_text_then_plain_text", BEHAV_ILLEGAL_UNHEX, {"IL-", "xyz"}, "IL-xyz"},
    {"carried_marker_completed", BOTH_UNHEX, {"NI-", "-E", "2"}, "\xE2"},
};

// The chunks one call each with ample room, then the call without input.
std::string convert_chunks(int flags, const std::vector<std::string> &chunks, Entry entry)
{
    Converter cv(main_module(), flags, entry);
    EXPECT_TRUE(cv.opened());
    std::string out;
    for (const std::string &c : chunks) {
        const Outcome o = cv.convert(c, 64);
        EXPECT_EQ(o.result, 0u) << show(c);
        EXPECT_EQ(o.in_left, 0u) << show(c);
        out += o.out;
    }
    const Outcome f = cv.flush(16);
    EXPECT_EQ(f.result, 0u);
    return out + f.out;
}

class CarriedMarkerText : public testing::TestWithParam<std::tuple<CarriedCase, Entry>> {};

TEST_P(CarriedMarkerText, ChunkedCallsWriteWhatOneCallWrites)
{
    const auto &[c, entry] = GetParam();
    std::string whole;
    for (const std::string &s : c.chunks)
        whole += s;
    EXPECT_EQ(convert_chunks(c.flags, {whole}, entry), c.want);
    EXPECT_EQ(convert_chunks(c.flags, c.chunks, entry), c.want);
}

INSTANTIATE_TEST_SUITE_P(FuzzerFindings, CarriedMarkerText,
                         testing::Combine(testing::ValuesIn(CARRIED_CASES),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         [](const testing::TestParamInfo<std::tuple<CarriedCase, Entry>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    entry_name(std::get<1>(i.param));
                         });

} // namespace
