// The place that icvconv's messages give (line, column, byte offset), kept
// as the converter takes text in pieces, against a count over the whole
// text: pieces of every size, lines longer and shorter than what is counted
// at a time, and runs of counted bytes long enough to fill each counter.
#include "position.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using icvconv::InputKind;
using icvconv::Position;

struct Place {
    uint64_t line, column, offset;
    bool operator==(const Place &) const = default;
};

void PrintTo(const Place &p, std::ostream *os)
{
    *os << "line " << p.line << ", column " << p.column << ", offset " << p.offset;
}

// Characters of the text: where each starts.
std::vector<size_t> character_starts(const std::string &text, InputKind kind)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        unsigned char c = (unsigned char)text[i];
        if (kind == InputKind::gb2312 && c >= 0x80)
            i += 2;
        else if (kind == InputKind::utf8)
            for (i++; i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80; i++) {
            }
        else
            i++;
    }
    return starts;
}

Place counted_whole(const std::string &text, InputKind kind)
{
    Place want = {1, 1, text.size()};
    for (size_t start : character_starts(text, kind)) {
        if (text[start] == '\n') {
            want.line++;
            want.column = 1;
        } else {
            want.column++;
        }
    }
    return want;
}

// The text given to advance() in pieces that end where cuts says (each a
// character's start).
Place counted_in_pieces(const std::string &text, InputKind kind, const std::vector<size_t> &cuts)
{
    Position pos(kind);
    size_t from = 0;
    for (size_t cut : cuts) {
        pos.advance(text.data() + from, cut - from);
        from = cut;
    }
    pos.advance(text.data() + from, text.size() - from);
    return {pos.line(), pos.column(), pos.offset()};
}

std::string random_text(std::mt19937 &rng, InputKind kind, size_t chars, int newline_one_in)
{
    // Characters of one, two, three and four bytes (with the lowest and
    // highest continuation bytes), and newlines.
    static const char *const utf8[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xEF\xBF\xBD",
                                       "\xF0\x9F\x98\x80"};
    std::string s;
    for (size_t i = 0; i < chars; i++) {
        if (rng() % newline_one_in == 0) {
            s += '\n';
        } else if (kind == InputKind::utf8) {
            s += utf8[rng() % 5];
        } else if (kind == InputKind::gb2312 && rng() % 3 != 0) {
            s += (char)(0xA1 + rng() % 0x56);
            s += (char)(0xA1 + rng() % 0x5E);
        } else {
            s += (char)(kind == InputKind::other ? rng() % 256 : 0x20 + rng() % 0x5F);
        }
    }
    return s;
}

const InputKind kinds[] = {InputKind::utf8, InputKind::gb2312, InputKind::other};

TEST(Position, PiecesOfEverySizeCountAsTheWholeText)
{
    std::mt19937 rng(2027);
    for (InputKind kind : kinds) {
        for (int newline_one_in : {3, 40, 100000}) {
            std::string text = random_text(rng, kind, 9000, newline_one_in);
            std::vector<size_t> starts = character_starts(text, kind);
            Place want = counted_whole(text, kind);
            SCOPED_TRACE(testing::Message() << "kind " << (int)kind << ", a newline one in "
                                            << newline_one_in);
            EXPECT_EQ(counted_in_pieces(text, kind, {}), want);
            // Pieces of one character to over a counter's worth of bytes.
            for (size_t step : {1, 2, 15, 16, 17, 255, 4079, 4080, 4081, 5000}) {
                std::vector<size_t> cuts;
                for (size_t i = step; i < starts.size(); i += step)
                    cuts.push_back(starts[i]);
                EXPECT_EQ(counted_in_pieces(text, kind, cuts), want) << "pieces of " << step;
            }
            std::vector<size_t> cuts;
            for (size_t i = 0; i < starts.size(); i += 1 + rng() % 300)
                cuts.push_back(starts[i]);
            EXPECT_EQ(counted_in_pieces(text, kind, cuts), want) << "random pieces";
        }
    }
}

TEST(Position, RunsOfCountedBytesLongerThanACounterHolds)
{
    // 255 blocks of 16 bytes fill each byte counter; more must not wrap it.
    struct Case {
        InputKind kind;
        std::string unit;
    };
    const Case cases[] = {{InputKind::utf8, "\n"},
                          {InputKind::utf8, "\xE4\xB8\xAD"},
                          {InputKind::utf8, "\xF0\x9F\x98\x80"},
                          {InputKind::gb2312, "\xD6\xD0"},
                          {InputKind::gb2312, "\n"},
                          {InputKind::other, "\n"}};
    for (const Case &c : cases) {
        for (size_t count : {4080u, 4096u, 8192u, 100000u}) {
            std::string text;
            for (size_t i = 0; i < count; i++)
                text += c.unit;
            for (size_t skew : {0u, 1u, 7u}) {
                std::string skewed = std::string(skew, 'x') + text;
                EXPECT_EQ(counted_in_pieces(skewed, c.kind, {}), counted_whole(skewed, c.kind))
                    << "kind " << (int)c.kind << ", " << count << " of a " << c.unit.size()
                    << "-byte unit after " << skew << " bytes";
            }
        }
    }
}

TEST(Position, AnIllegalSequenceIsOneColumn)
{
    struct Case {
        const char *before;
        const char *illegal;
        Place want;
    };
    const Case cases[] = {
        {"ab", "\xFF", {1, 4, 3}},
        {"ab\ncd", "\xFF\xFE", {2, 4, 7}},
        // A newline in what is skipped: the column after it.
        {"ab", "\xFF\n\xFE", {2, 2, 5}},
        {"ab", "\xFF\n", {2, 1, 4}},
    };
    for (const Case &c : cases) {
        Position pos(InputKind::utf8);
        pos.advance(c.before, strlen(c.before));
        pos.skip_illegal(c.illegal, strlen(c.illegal));
        EXPECT_EQ((Place{pos.line(), pos.column(), pos.offset()}), c.want)
            << "after \"" << c.before << "\"";
    }
}

} // namespace
