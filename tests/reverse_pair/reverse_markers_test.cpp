// Markers in GB2312 input restored by the reverse module: with
// BEHAV_ILLEGAL_UNHEX / BEHAV_NONID_UNHEX each IL--XX / NI--XX becomes the raw
// byte XX in the UTF-8 output, whatever that byte is; anything that is not a
// whole marker is text.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "pair_support.h"

using namespace icv_test;

namespace {

constexpr int IL = BEHAV_ILLEGAL_UNHEX, NI = BEHAV_NONID_UNHEX, BOTH = IL | NI;
const std::string ZH = "\xE4\xB8\xAD"; // D6 D0

const ConversionCase kCases[] = {
    {"illegal_marker", IL, "xIL--FFy", 8, ok(0, hx("78 FF 79"), 5)},
    {"lower_case_digits", IL, "IL--ff", 4, ok(0, hx("FF"), 3)},
    {"marker_for_nul", IL, "IL--00", 4, ok(0, std::string(1, '\0'), 3)},
    {"nonid_markers_of_one_character", NI, "NI--E4NI--B8NI--AD", 8, ok(0, ZH, 5)},
    {"nonid_marker_only_with_its_flag", IL, "NI--41", 8, ok(0, "NI--41", 2)},
    {"illegal_marker_only_with_its_flag", NI, "IL--41", 8, ok(0, "IL--41", 2)},
    {"both_flags", BOTH, "IL--C3NI--A4", 8, ok(0, hx("C3 A4"), 6)},
    {"marker_between_characters", BOTH, hx("D6 D0") + "NI--C3NI--A4" + hx("D6 D0"), 12,
     ok(0, ZH + hx("C3 A4") + ZH, 4)},
    {"character_ends_the_match", IL, "IL--4" + hx("D6 D0"), 12, ok(0, "IL--4" + ZH, 4)},
    {"character_in_the_prefix", IL, "IL-" + hx("D6 D0") + "-41", 12, ok(0, "IL-" + ZH + "-41", 3)},
    {"not_a_digit", IL, "IL--4G", 8, ok(0, "IL--4G", 2)},
    {"broken_prefix", IL, "IL-x41", 8, ok(0, "IL-x41", 2)},
    {"marker_found_after_a_false_start", IL, "IIL--41", 8, ok(0, "IA", 6)},
    {"lower_case_prefix_is_text", BOTH, "il--41ni--41", 16, ok(0, "il--41ni--41", 4)},
    // An illegal byte ends the match; the text read so far stays text.
    {"illegal_byte_ends_the_match", IL, "IL--4" + hx("FF"), 12, fail(EILSEQ, "IL--4", 1, 7)},
    {"illegal_byte_ends_the_match_hex", IL | (int)BEHAV_ILLEGAL_HEX, "IL--4" + hx("FF"), 12,
     ok(0, "IL--4IL--FF", 1)},
    {"first_byte_ends_the_match", IL | (int)BEHAV_ILLEGAL_SUBST, "IL--" + hx("D6") + "41", 12,
     ok(0, "IL--" + REPLACEMENT + "41", 3)},
    // A restored byte needs one byte of room.
    {"marker_with_one_byte_of_room", IL, "IL--41", 1, ok(0, "A", 0)},
};

class ReverseMarkers : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { require_reverse_module(); }
};

TEST_P(ReverseMarkers, Converts) { expect_conversion(reverse_module(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ReverseMarkers,
                         through_each_entry(kCases),
                         conversion_name);

// A marker split across calls is carried; text that turns out not to be one
// is written ahead of the next call's input, or by the call without input.
TEST_F(ReverseModuleTest, MarkerAcrossCalls)
{
    for (Entry entry : ALL_ENTRIES) {
        SCOPED_TRACE(entry_name(entry));
        {
            Converter cv(m, IL, entry);
            EXPECT_EQ(cv.convert("abIL-", 8), ok(0, "ab", 6));
            EXPECT_EQ(cv.convert("-41c", 8), ok(0, "Ac", 6));
        }
        {
            Converter cv(m, IL, entry);
            EXPECT_EQ(cv.convert("abIL-", 8), ok(0, "ab", 6));
            EXPECT_EQ(cv.convert(hx("D6 D0"), 8), ok(0, "IL-" + ZH, 2));
        }
        {
            Converter cv(m, IL, entry);
            EXPECT_EQ(cv.convert("abIL-", 8), ok(0, "ab", 6));
            errno = 0;
            EXPECT_EQ(cv.flush(8), ok(0, "IL-", 5));
        }
    }
}

// In long runs of text a marker is found at every offset: a converter that
// decodes runs at once must stop where a marker may begin.
TEST_F(ReverseModuleTest, MarkersAtEveryOffsetOfARun)
{
    for (Entry entry : ALL_ENTRIES) {
        MismatchLog log(std::string("markers in runs through ") + entry_name(entry));
        for (size_t before = 0; before <= 70; before++)
            for (const char *filler : {"a", "\xD6\xD0"}) {
                std::string in, out;
                for (size_t i = 0; i < before; i++) {
                    in += filler;
                    out += filler[0] == 'a' ? "a" : ZH;
                }
                const std::string marked = in + "IL--41NI--e4" + in;
                const std::string restored = out + "A" + hx("E4") + out;
                const size_t room = restored.size() + 4;
                Converter cv(m, BOTH, entry);
                log.check("offset " + std::to_string(before), marked, ok(0, restored, 4),
                          cv.convert(marked, room));
                // Without the flags the same text is converted as it stands.
                Converter plain(m, 0, entry);
                const std::string as_text = out + "IL--41NI--e4" + out;
                log.check("offset " + std::to_string(before) + ", no flags", marked,
                          ok(0, as_text, 0), plain.convert(marked, as_text.size()));
            }
        log.report();
    }
}

} // namespace
