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

constexpr Layout layout(unsigned leads)
{
    Layout l{};
    MixedPattern &pat = l.pattern;
    for (unsigned q = 0; q < 16; q++)
        pat.ascii_to_output[q] = pat.cells_to_output[q] = pat.gather_han[q] = NONE;
    unsigned out = 0, han = 0;
    for (unsigned i = 0; i < MIXED_WINDOW;) {
        for (unsigned q = i; q < i + 3 && q <= MIXED_WINDOW; q++)
            l.prefix.output_before[q] = (uint8_t)out;
        if (leads >> i & 1) {
            pat.cells_to_output[out] = (uint8_t)(2 * han);
            pat.cells_to_output[out + 1] = (uint8_t)(2 * han + 1);
            for (unsigned b = 0; b < 3; b++)
                pat.gather_han[3 * han + b] = (uint8_t)(i + b);
            pat.cell_leads |= (uint16_t)(1u << (2 * han));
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
    for (unsigned leads = 0; leads < (1u << MIXED_WINDOW); leads++)
        t.index[leads] = t.index[spaced_prefix(leads)];
    for (unsigned q = 0; q <= 16; q++)
        for (unsigned i = 0; i < 16; i++)
            t.without_byte[q][i] = i < q ? (uint8_t)i : i < 15 ? (uint8_t)(i + 1) : NONE;
    for (unsigned k = 0; k < MIXED_PATTERNS; k++) {
        const MixedPattern &pat = t.pattern[k];
        for (unsigned set = 0; set < (1u << MIXED_MAX_HAN); set++) {
            unsigned q[MIXED_MAX_HAN], n = 0;
            bool present = true;
            for (unsigned j = 0; j < MIXED_MAX_HAN; j++) {
                if (!(set >> j & 1))
                    continue;
                present = present && (pat.cell_leads >> (2 * j) & 1);
                q[n++] = pat.han_output[j] + 1u; // the cell's second byte
            }
            MixedRemoval &r = t.removal[k][set];
            if (!present || n > 2 || pat.output_len - n < 6) {
                r = {MIXED_NOT_REPLACED, MIXED_NOT_REPLACED, MIXED_NOT_REPLACED};
                continue;
            }
            r.count = (uint8_t)n;
            r.last = (uint8_t)(n == 0 ? 16 : q[n - 1]);
            r.first = (uint8_t)(n == 2 ? q[0] : 16);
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
static_assert(spaced_sets() == MIXED_PATTERNS);

} // namespace

alignas(64) constexpr MixedPatterns mixed_patterns = build();

} // namespace icv::kernels::utf8_to_gb2312
