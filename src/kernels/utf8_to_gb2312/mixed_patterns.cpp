// The window patterns, computed at compile time.
#include "kernels/utf8_to_gb2312/mixed_patterns.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

constexpr uint8_t NONE = 0x80;

// The leads of `leads` in front of the first that is less than three bytes
// after the one before it.
constexpr unsigned spaced_prefix(unsigned leads)
{
    unsigned kept = 0;
    // Starting at -3 lets a lead at byte 0 pass the distance test. For leads at 0, 3 and 5, the
    // last is only two bytes after its predecessor, so the result is 0x09.
    int last = -3;
    for (int i = 0; i < (int)MIXED_WINDOW; i++) {
        if (!(leads >> i & 1))
            continue;
        if (i - last < 3)
            break;
        kept |= 1u << i;
        last = i;
    }
    return kept;
}

struct Layout {
    MixedPattern pattern;
    MixedPrefix prefix;
};

// Expects leads that spaced_prefix leaves unchanged; closer ones would be skipped over as the
// inside of a character. With a lead at byte 0 only, the cell takes output bytes 0 and 1, input
// bytes 3 to 11 follow as ASCII, and output_len is 11.
constexpr Layout layout(unsigned leads)
{
    Layout l{};
    MixedPattern &pat = l.pattern;
    for (unsigned q = 0; q < 16; q++)
        pat.ascii_to_output[q] = pat.cells_to_output[q] = pat.gather_han[q] = NONE;
    unsigned out = 0, han = 0;
    for (unsigned i = 0; i < MIXED_WINDOW;) {
        // Bytes inside a three-byte character keep the count at its start; after an ASCII byte,
        // the next character overwrites the entries set ahead. The bound keeps q within the array.
        for (unsigned q = i; q < i + 3 && q <= MIXED_WINDOW; q++)
            l.prefix.output_before[q] = (uint8_t)out;
        if (leads >> i & 1) {
            pat.cells_to_output[out] = (uint8_t)(2 * han);
            pat.cells_to_output[out + 1] = (uint8_t)(2 * han + 1);
            for (unsigned b = 0; b < 3; b++)
                pat.gather_han[3 * han + b] = (uint8_t)(i + b);
            pat.han_slots |= (uint8_t)(1u << han);
            pat.han_output[han] = (uint8_t)out;
            l.prefix.han_start[han] = (uint8_t)i;
            han++;
            out += 2;
            i += 3;
        } else {
            pat.ascii_to_output[out] = (uint8_t)i;
            out++;
            i++;
        }
    }
    pat.output_len = (uint8_t)out;
    // A character starting at byte 10 or 11 has left the count in front of itself here, but it
    // belongs to the window, so the total replaces it.
    l.prefix.output_before[MIXED_WINDOW] = (uint8_t)out;
    return l;
}

constexpr MixedPatterns build()
{
    MixedPatterns t{};
    unsigned count = 0;
    for (unsigned leads = 0; leads < (1u << MIXED_WINDOW); leads++) {
        if (spaced_prefix(leads) != leads)
            continue;
        const Layout l = layout(leads);
        t.index[leads] = (uint8_t)count;
        t.pattern[count] = l.pattern;
        t.prefix[count] = l.prefix;
        count++;
    }
    // This can be done in place: a spaced set is its own prefix and keeps its number, while a set
    // such as 0x003 takes the number of 0x001.
    for (unsigned leads = 0; leads < (1u << MIXED_WINDOW); leads++)
        t.index[leads] = t.index[spaced_prefix(leads)];
    // without_bytes[0] removes nothing; then each q of 1..15 alone, then
    // each pair q1 < q2 (a cell's second byte is never byte 0).
    unsigned removals = 0;
    // Returns the row it filled. Passing 16 for a position removes nothing there. For 3 and 7 the
    // row reads 0, 1, 2, 4, 5, 6, 8 up to 15, then two NONE entries that keep the tail zero.
    const auto add_removal = [&t, &removals](unsigned q1, unsigned q2) {
        unsigned from = 0;
        for (unsigned i = 0; i < 16; i++) {
            while (from == q1 || from == q2)
                from++;
            t.without_bytes[removals][i] = from < 16 ? (uint8_t)from : NONE;
            from++;
        }
        return removals++;
    };
    unsigned single[16] = {}, pair[16][16] = {};
    add_removal(16, 16);
    for (unsigned q = 1; q < 16; q++)
        single[q] = add_removal(q, 16);
    for (unsigned q1 = 1; q1 < 16; q1++)
        for (unsigned q2 = q1 + 1; q2 < 16; q2++)
            pair[q1][q2] = add_removal(q1, q2);
    for (unsigned k = 0; k < MIXED_PATTERNS; k++) {
        const MixedPattern &pat = t.pattern[k];
        for (unsigned set = 0; set < (1u << MIXED_MAX_HAN); set++) {
            // The positions come out ascending, because han_output grows with j, so q[0] < q[1]
            // and only the filled half of pair is read. Leads at 0 and 3 with both characters
            // replaced give positions 1 and 3.
            unsigned q[MIXED_MAX_HAN], n = 0;
            for (unsigned j = 0; j < MIXED_MAX_HAN; j++)
                if (set >> j & 1)
                    q[n++] = pat.han_output[j] + 1u; // the cell's second byte
            MixedRemoval &r = t.removal[k][set];
            // A bit for a character that the pattern does not have would have read a han_output of
            // zero, so such sets are refused before q is used.
            if ((set & ~pat.han_slots) != 0 || n > 2) {
                r = {0, MIXED_NOT_REPLACED};
                continue;
            }
            r.count = (uint8_t)n;
            r.shuffle = (uint8_t)(n == 0 ? 0 : n == 1 ? single[q[0]] : pair[q[0]][q[1]]);
        }
    }
    return t;
}

constexpr unsigned spaced_sets()
{
    unsigned count = 0;
    for (unsigned leads = 0; leads < (1u << MIXED_WINDOW); leads++)
        count += spaced_prefix(leads) == leads;
    return count;
}
// The count sizes the pattern, prefix and removal arrays, which build fills by running number; a
// mismatch would overrun them or leave entries empty.
static_assert(spaced_sets() == MIXED_PATTERNS);
// Row numbers are stored in the uint8_t shuffle field.
static_assert(MIXED_REMOVALS <= 256);

} // namespace

alignas(64) constexpr MixedPatterns mixed_patterns = build();

// A window's output is at least 8 bytes (its bytes less one per three-byte
// character), so with two characters replaced at least 6 are left.
constexpr bool outputs_of_at_least_8()
{
    for (const MixedPattern &pat : mixed_patterns.pattern)
        if (pat.output_len < 8)
            return false;
    return true;
}
static_assert(outputs_of_at_least_8());

} // namespace icv::kernels::utf8_to_gb2312
