// The layouts of the windows of ASCII and three-byte characters that the
// AVX2 kernel converts whole (window_pairs.h).
//
// A window starts at a character and takes the characters that start in its
// first 12 bytes; one that starts at byte 10 or 11 ends one or two bytes
// after them.  Which of the 12 bytes are leads of three-byte characters (bit
// i for byte i) says everything else: the other bytes are ASCII, and where
// each character's output goes.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_MIXED_PATTERNS_H
#define ICV_KERNELS_UTF8_TO_GB2312_MIXED_PATTERNS_H

#include <stdint.h>

namespace icv::kernels::utf8_to_gb2312 {

constexpr unsigned MIXED_WINDOW = 12;   // bytes in which a window's characters start
constexpr unsigned MIXED_MAX_HAN = 4;   // three-byte characters that start in one
constexpr unsigned MIXED_PATTERNS = 129; // the sets of leads at least three bytes apart

// What each window is converted with.
struct MixedPattern {
    // Byte shuffles (0x80: zero): the output from the window's bytes
    // (ASCII only); the output from the cells (bytes 2j, 2j+1: the cell of
    // the j-th three-byte character); and the three-byte characters' bytes
    // gathered to 3j..3j+2.
    alignas(16) uint8_t ascii_to_output[16];
    uint8_t cells_to_output[16];
    uint8_t gather_han[16];
    uint8_t han_slots;   // bit j for each three-byte character j
    uint8_t output_len;  // bytes of output of the whole window
    uint8_t han_output[MIXED_MAX_HAN]; // where character j's cell goes in the output
};
static_assert(sizeof(MixedPattern) == 64);

// What a window in front of something else is cut short with.
struct MixedPrefix {
    uint8_t han_start[MIXED_MAX_HAN]; // where three-byte character j starts
    // Output bytes of the characters that start in front of byte q, for q a
    // character's start.
    uint8_t output_before[MIXED_WINDOW + 1];
};

constexpr uint8_t MIXED_NOT_REPLACED = 0xFF;
constexpr unsigned MIXED_REMOVALS = 1 + 15 + 15 * 14 / 2; // none, one or two of bytes 1..15

struct MixedRemoval {
    uint8_t shuffle; // in without_bytes
    uint8_t count;   // bytes removed, or MIXED_NOT_REPLACED
};

// For every 12-bit set of lead positions, its pattern.  Leads less than
// three bytes after the lead before them cannot all be leads; those sets get
// the pattern of the leads in front of the first conflict, which is all that
// a window cut short there uses.
struct MixedPatterns {
    uint8_t index[1u << MIXED_WINDOW];
    MixedPattern pattern[MIXED_PATTERNS];
    MixedPrefix prefix[MIXED_PATTERNS];
    // Shuffles that remove none, one or two of 16 bytes: the second bytes
    // of cells whose characters become the one-byte replacement.
    alignas(16) uint8_t without_bytes[MIXED_REMOVALS][16];
    // For a pattern and a set of its three-byte characters that become the
    // replacement (bit j for character j), which of those shuffles and how
    // many bytes it removes: up to two (of a window's output of at least 8
    // bytes); else MIXED_NOT_REPLACED.
    MixedRemoval removal[MIXED_PATTERNS][1u << MIXED_MAX_HAN];
};

extern const MixedPatterns mixed_patterns;

} // namespace icv::kernels::utf8_to_gb2312

#endif
