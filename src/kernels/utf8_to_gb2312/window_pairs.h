// Pairs of windows of ASCII and three-byte characters converted whole
// (AVX2): text whose runs of ASCII and Han are a few characters long, where
// loops over runs of one kind stop at every change.
//
// Each step takes two windows (mixed_patterns.h), the first at p, the
// second where the first ends, each in one 128-bit half: the masks of the 32
// bytes at p check the shape of both, each window's set of leads picks its
// pattern, one shuffle gathers its three-byte characters for their code
// points, eight loads fetch their cells, and each window's output is two
// shuffles (ASCII bytes, cells) in one 16-byte store.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_WINDOW_PAIRS_H
#define ICV_KERNELS_UTF8_TO_GB2312_WINDOW_PAIRS_H

#include <immintrin.h>

#include "kernels/utf8_to_gb2312/bmp_cells.h"
#include "kernels/utf8_to_gb2312/common.h"
#include "kernels/utf8_to_gb2312/mixed_patterns.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// The code points of the three-byte characters at bytes 0, 3, 6 and 9 of
// each half of v, in its 16-bit lanes 0..3 (as five_code_points, per half).
inline __m256i pair_code_points(__m256i v)
{
    const __m256i payload = _mm256_and_si256(
        v, _mm256_broadcastsi128_si256(_mm_setr_epi8(0x0F, 0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F,
                                                     0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0, 0, 0, 0)));
    const __m256i high = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(payload, _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                         1, 0, 4, 3, 7, 6, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1))),
        _mm256_set1_epi16(0x4001));
    const __m256i low = _mm256_shuffle_epi8(
        payload, _mm256_broadcastsi128_si256(
                     _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
    return _mm256_or_si256(_mm256_slli_epi16(high, 6), low);
}

// The cells of those code points, in 16-bit lanes 0..3 of each half: each
// goes from the table into its lane with one insert, fewer instructions
// than assembling words and faster than a gather.
[[gnu::always_inline]] inline __m256i pair_cells(__m256i cps)
{
    alignas(32) uint16_t cp[16];
    _mm256_store_si256((__m256i *)cp, cps);
    const auto cell = [](unsigned c) {
        int16_t x;
        memcpy(&x, bmp_cells[c], 2);
        return x;
    };
    __m128i a = _mm_cvtsi32_si128((uint16_t)cell(cp[0]));
    a = _mm_insert_epi16(a, cell(cp[1]), 1);
    a = _mm_insert_epi16(a, cell(cp[2]), 2);
    a = _mm_insert_epi16(a, cell(cp[3]), 3);
    __m128i b = _mm_cvtsi32_si128((uint16_t)cell(cp[8]));
    b = _mm_insert_epi16(b, cell(cp[9]), 1);
    b = _mm_insert_epi16(b, cell(cp[10]), 2);
    b = _mm_insert_epi16(b, cell(cp[11]), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The two 16-byte shuffles x (low half) and y (high half).
inline __m256i pair_of(const uint8_t *x, const uint8_t *y)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128((const __m128i *)x)),
                                   _mm_loadu_si128((const __m128i *)y), 1);
}

// A window's pattern, by its number.
struct Window {
    unsigned number;
    const MixedPattern &pattern;

    explicit Window(unsigned leads)
        : number(mixed_patterns.index[leads]), pattern(mixed_patterns.pattern[number])
    {
    }
    const MixedPrefix &prefix() const { return mixed_patterns.prefix[number]; }
};

// Which cells hold a character (bit j for cell j of the first window, 16 + j
// of the second): bit 7 of a cell's lead byte, its low byte, shifted up and
// packed to one byte per cell.
inline unsigned full_cells(__m256i cells)
{
    return (unsigned)_mm256_movemask_epi8(
        _mm256_packs_epi16(_mm256_slli_epi16(cells, 8), _mm256_setzero_si256()));
}

// The default policy for characters GB2312 lacks (rep), in a step of windows
// wa and wb whose shape is sound and whose cells `empty` lack (maybe none):
// for up to two in each window, each empty cell becomes the replacement and
// a zero byte, which a shuffle removes; the bytes they stand for are added
// to `replaced`.  False, with nothing changed, where there are more.  A
// window's output stays at least 6 bytes long.
[[gnu::always_inline]] inline bool replace_in(const Window &wa, const Window &wb, unsigned empty,
                                              const NonIdenticalReplacement *rep, __m256i cells,
                                              __m256i ascii, __m256i to_output, __m256i &out,
                                              unsigned &len_a, unsigned &len_b, size_t &replaced)
{
    const MixedRemoval ra = mixed_patterns.removal[wa.number][empty & 0xF];
    const MixedRemoval rb = mixed_patterns.removal[wb.number][empty >> 16];
    if ((ra.count | rb.count) == MIXED_NOT_REPLACED)
        return false;
    const __m256i with_rep = _mm256_or_si256(
        cells, _mm256_and_si256(_mm256_cmpeq_epi16(cells, _mm256_setzero_si256()),
                                _mm256_set1_epi16(rep->byte)));
    out = _mm256_shuffle_epi8(
        _mm256_or_si256(ascii, _mm256_shuffle_epi8(with_rep, to_output)),
        pair_of(mixed_patterns.without_bytes[ra.shuffle], mixed_patterns.without_bytes[rb.shuffle]));
    len_a -= ra.count;
    len_b -= rb.count;
    replaced += 3 * (ra.count + rb.count);
    return true;
}

// A step's 16-byte stores write past its output (up to 10 bytes), into room
// that the next step's stores overwrite.  The 16 bytes from 6 bytes after
// the second window's store are saved before each step stores, and the last
// step's are put back past its output when the steps end: nothing is left
// written past the characters converted.
struct PairTail {
    unsigned char *at = nullptr; // second store + 6
    __m128i saved = _mm_setzero_si128();

    [[gnu::always_inline]] void restore(const unsigned char *o) const
    {
        if (at == nullptr)
            return;
        const __m128i kept = _mm_cmpgt_epi8(
            _mm_set1_epi8((char)(o - at)),
            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i now = _mm_loadu_si128((const __m128i *)at);
        _mm_storeu_si128((__m128i *)at, _mm_blendv_epi8(saved, now, kept));
    }
};

constexpr unsigned DIRTY_STEPS = 16;

// What rep's policy makes of cp, which GB2312 lacks, as bytes in a register
// (at most 16; what is past them is undefined); their number.  A result all
// of ASCII, as references are, is packed from its units without a store, and
// one of a single character is its cell.
// The character, len bytes of input, is counted before the function is
// asked.
[[gnu::always_inline]] inline unsigned replacement_in_register(const NonIdenticalReplacement *rep,
                                                               unsigned cp, unsigned len,
                                                               __m128i &bytes)
{
    *rep->count += len;
    alignas(32) unsigned result[GENERIC_TRANSLIT_MAX_UNITS] = {};
    size_t units;
    if (ask_transliteration(rep, cp, result, units)) {
        // In two halves: a function that stores its units 16 bytes at a time
        // hands them over without waiting for the stores to reach the cache.
        const __m256i v =
            _mm256_loadu2_m128i((const __m128i *)(result + 4), (const __m128i *)result);
        const unsigned ascii = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
            _mm256_and_si256(v, _mm256_set1_epi32(~0x7F)), _mm256_setzero_si256())));
        const unsigned wanted = (1u << units) - 1;
        if ((ascii & wanted) == wanted) {
            const __m128i halves =
                _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            bytes = _mm_packus_epi16(halves, halves);
            return (unsigned)units;
        }
        // One character of the BMP, as a transliteration to a simpler form
        // mostly is: its cell, if it has one.
        if (units == 1 && result[0] <= 0xFFFF) {
            const uint16_t cell = cell_at(result[0]);
            if (cell & CELL_LEAD_BIT) {
                bytes = _mm_cvtsi32_si128(cell);
                return 2;
            }
        }
        alignas(16) unsigned char text[16];
        unsigned char *t = text;
        if (write_result(result, units, t)) {
            bytes = _mm_load_si128((const __m128i *)text);
            return (unsigned)(t - text);
        }
    }
    bytes = _mm_set1_epi8((char)rep->byte);
    return 1;
}

// Where characters GB2312 lacks are frequent and a function is asked for
// each, whether a step has one is a branch the CPU cannot predict.  After
// one, the steps go to a block instead of the output: each as it is, with
// the code point of each such character in place of its cell and a mark at
// its place, and no branch on whether it has any.  When the block is full it
// is written out: the function is asked for each character in turn, and the
// text between them copied.  Two blocks without such characters end it.
// Blocks of 480 bytes, against 96, take a tenth less time on text with 5%
// such characters: fewer write-outs, whose loops' ends the CPU mispredicts.
struct ReferenceBlock {
    static constexpr unsigned FULL = 480; // written out once longer than this
    static constexpr unsigned MAX_LEN = FULL + 34; // a step, and a two-byte character
    // Marks the place of a code point read from two bytes, not three.
    static constexpr uint16_t TWO_BYTES = 0x8000;
    static constexpr unsigned MAX_CHARS = MAX_LEN / 2;
    // Room a block needs: its text, each of its characters written as 16
    // bytes instead of 2, and the copies' 128 bytes past the end.
    static constexpr ptrdiff_t ROOM = MAX_LEN + MAX_CHARS * 14 + 128;

    bool active = false;
    unsigned clean = 0; // blocks in a row without such characters
    unsigned len = 0;
    unsigned count = 0;                   // code points in the text
    uint16_t places[MAX_CHARS + 2];       // where each is
    alignas(32) unsigned char text[MAX_LEN + 64];

    // The first k bytes of a step's output: its windows' outputs (in out's
    // halves, len_a and len_b bytes), where `lacking` (bit i for byte i of
    // the first, 16 + i of the second) marks the code points in place of
    // cells.  The places of the first two are noted whether there are any
    // or not, and the count moved past those there are: no branch unless
    // there are more.
    [[gnu::always_inline]] void add(__m256i out, unsigned len_a, unsigned len_b, unsigned lacking,
                                    unsigned k)
    {
        _mm_storeu_si128((__m128i *)(text + len), _mm256_castsi256_si128(out));
        _mm_storeu_si128((__m128i *)(text + len + len_a), _mm256_extracti128_si256(out, 1));
        uint32_t m = (lacking & ((1u << len_a) - 1)) | (lacking >> 16 & ((1u << len_b) - 1)) << len_a;
        m &= k < 32 ? (1u << k) - 1 : ~0u;
        for (unsigned i = 0; i < 2; i++) {
            places[count] = (uint16_t)(len + (unsigned)__builtin_ctz(m | 1u << 31));
            count += m != 0;
            m &= m - 1;
        }
        for (; m != 0; m &= m - 1)
            places[count++] = (uint16_t)(len + (unsigned)__builtin_ctz(m));
        len += k;
    }
    // A two-byte character: its cell, or its code point where it has none.
    [[gnu::always_inline]] void add_two_byte(unsigned cp)
    {
        const uint16_t cell = cell_at(cp);
        const bool lacking = !(cell & CELL_LEAD_BIT);
        const uint16_t v = lacking ? (uint16_t)cp : cell;
        memcpy(text + len, &v, 2);
        places[count] = (uint16_t)(len | TWO_BYTES);
        count += lacking;
        len += 2;
    }
    // 16 bytes of cells, all full.
    [[gnu::always_inline]] void add_cells(__m128i cells)
    {
        _mm_storeu_si128((__m128i *)(text + len), cells);
        len += 16;
    }

    // Copies n bytes at from to to, in 32-byte blocks, at least two: up to
    // 63 bytes past them are written.
    [[gnu::always_inline]] static void copy(unsigned char *to, const unsigned char *from,
                                            unsigned n)
    {
        _mm256_storeu_si256((__m256i *)to, _mm256_loadu_si256((const __m256i *)from));
        _mm256_storeu_si256((__m256i *)(to + 32), _mm256_loadu_si256((const __m256i *)(from + 32)));
        for (unsigned i = 64; i < n; i += 32)
            _mm256_storeu_si256((__m256i *)(to + i), _mm256_loadu_si256((const __m256i *)(from + i)));
    }

    // Writes the block at o (ROOM bytes of room), each code point replaced
    // by what rep's policy makes of it, and empties it.  Nothing past what
    // it writes is left changed.
    [[gnu::always_inline]] void write_out(unsigned char *&o, const NonIdenticalReplacement *rep)
    {
        alignas(16) unsigned char replacements[MAX_CHARS][16];
        unsigned char lengths[MAX_CHARS];
        size_t out_len = len;
        // In the order of the text: each is counted before its function is asked.
        for (unsigned k = 0; k < count; k++) {
            const unsigned at = places[k] & ~TWO_BYTES;
            uint16_t cp;
            memcpy(&cp, text + at, 2);
            __m128i bytes;
            const unsigned n =
                replacement_in_register(rep, cp, places[k] & TWO_BYTES ? 2 : 3, bytes);
            _mm_store_si128((__m128i *)replacements[k], bytes);
            lengths[k] = (unsigned char)n;
            out_len = out_len + n - 2; // n may be 0 or 1
        }
        clean = count == 0 ? clean + 1 : 0;
        unsigned char *const end = o + out_len;
        __m256i after[4];
        for (unsigned i = 0; i < 4; i++)
            after[i] = _mm256_loadu_si256((const __m256i *)(end + 32 * i));
        unsigned from = 0;
        for (unsigned k = 0; k < count; k++) {
            const unsigned at = places[k] & ~TWO_BYTES;
            copy(o, text + from, at - from);
            o += at - from;
            _mm_storeu_si128((__m128i *)o, _mm_load_si128((const __m128i *)replacements[k]));
            o += lengths[k];
            from = at + 2;
        }
        copy(o, text + from, len - from);
        o = end;
        for (unsigned i = 0; i < 4; i++)
            _mm256_storeu_si256((__m256i *)(end + 32 * i), after[i]);
        len = 0;
        count = 0;
    }
};

// A window's output as replace_in left it (len bytes at out, one
// placeholder for each of its cells in `lacking`; 32 bytes at out are
// readable), written at b with each placeholder in turn the transliteration
// rep's function gives of the character, or the replacement; each character
// is counted before the function is asked.  Its copies are 16-byte stores
// that may write up to 16 bytes past what it writes; it returns the end of
// that.
[[gnu::always_inline]] inline unsigned char *
transliterate_window(const unsigned char *out, unsigned len, unsigned lacking, const Window &w,
                     const unsigned char *in, const NonIdenticalReplacement *rep,
                     unsigned char *b)
{
    unsigned from = 0, removed = 0;
    for (; lacking != 0; lacking &= lacking - 1) {
        const unsigned j = (unsigned)__builtin_ctz(lacking);
        const unsigned han = w.prefix().han_start[j];
        const unsigned at = w.prefix().output_before[han] - removed++;
        _mm_storeu_si128((__m128i *)b, _mm_loadu_si128((const __m128i *)(out + from)));
        b += at - from;
        from = at + 1;
        __m128i text;
        const unsigned n =
            replacement_in_register(rep, three_byte_code_point(load_le32(in + han)), 3, text);
        _mm_storeu_si128((__m128i *)b, text);
        b += n;
    }
    _mm_storeu_si128((__m128i *)b, _mm_loadu_si128((const __m128i *)(out + from)));
    return b + (len - from);
}

// The bytes of a window from its first, given the leads of three-byte
// characters at its bytes 10 and 11 (bits 0 and 1 of `late`): 12, or the end
// of the character that starts at byte 10 or 11.
inline unsigned window_len(unsigned late)
{
    return 12 + (late & 1) + (late & 2);
}

// Converts steps of ASCII and three-byte characters that GB2312 has (and
// not a NUL unless it is plain text) while 32 bytes of input and 64 bytes of
// room are left; with `rep`, also three-byte characters that GB2312 lacks:
// for the replacement up to two per window, in the registers; for a
// function, any number, through a ReferenceBlock where the room allows, else
// up to two per window, each step written out on its own.  In front of any
// other character it converts the characters before it, and then, if
// GoesOn, that one too if other_character can, and goes on; else it returns
// there.  It returns in front of 32 bytes of ASCII, which the ASCII loop
// copies faster.
//
// Transliterating says whether rep has a function (then rep is not null):
// the loop is built for each, so that the steps without one carry nothing
// of the blocks.
template <bool NulIsPlain, bool GoesOn, bool Transliterating>
[[gnu::always_inline]] inline void window_pairs(const unsigned char *&p, const unsigned char *end,
                                                unsigned char *&o, const unsigned char *out_end,
                                                const NonIdenticalReplacement *rep)
{
    // The replacement is written in the registers; a transliteration after
    // them, which may be longer than its character: up to 15 bytes more for
    // each of four characters a step can have, so more room is kept.
    const NonIdenticalReplacement *const step_rep = rep;
    constexpr bool transliterating = Transliterating;
    if (transliterating)
        rep = nullptr;
    const ptrdiff_t margin = transliterating ? 128 : 64;
    // A step's output is at most its input: while p is at most this, 32
    // bytes of input and `margin` of room are left.  A transliteration may
    // write more than it reads; after one it is found again.
    const auto last_step = [&] {
        return end - 32 < p + (out_end - o - margin) ? end - 32 : p + (out_end - o - margin);
    };
    if (end - p < 32 || out_end - o < margin)
        return;
    const unsigned char *last = last_step();
    PairTail tail;
    ReferenceBlock block;
    // Writes the block out; false where the room left is too little for
    // the steps to go on.
    const auto write_out_block = [&]() {
        block.write_out(o, step_rep);
        if (block.clean >= 2 || out_end - o < ReferenceBlock::ROOM)
            block.active = false;
        if (out_end - o < margin)
            return false;
        last = last_step();
        return true;
    };
    unsigned dirty = 0;  // steps to go that replace without asking
    size_t replaced = 0; // input bytes they replaced, for rep's count
    while (p <= last) {
        const __m256i w = _mm256_loadu_si256((const __m256i *)p);
        const unsigned high = (unsigned)_mm256_movemask_epi8(w);
        if (high == 0)
            break; // ASCII only
        const unsigned bit6 = (unsigned)_mm256_movemask_epi8(_mm256_add_epi8(w, w));
        // E0..EF: leads of three-byte characters.
        const unsigned lead3 = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_and_si256(w, _mm256_set1_epi8((char)0xF0)), _mm256_set1_epi8((char)0xE0)));
        // E0 and a second byte below A0: an overlong form, left to the step.
        const unsigned overlong =
            (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, _mm256_set1_epi8((char)0xE0))) &
            (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8((char)0xA0), w)) >> 1;

        // Eight three-byte characters: their cells are the output.
        if ((lead3 & 0xFFFFFF) == 0x249249 && (bit6 & 0xFFFFFF) == 0x249249 &&
            (high & 0xFFFFFF) == 0xFFFFFF && (overlong & 0xFFFFFF) == 0) {
            const __m256i cells = pair_cells(pair_code_points(
                _mm256_loadu2_m128i((const __m128i *)(p + 12), (const __m128i *)p)));
            if ((full_cells(cells) & 0x000F000F) == 0x000F000F) {
                const __m128i both = _mm256_castsi256_si128(_mm256_permute4x64_epi64(cells, 0x08));
                p += 24;
                if (block.active) {
                    block.add_cells(both);
                    if (block.len > ReferenceBlock::FULL && !write_out_block())
                        return;
                    continue;
                }
                // 16 bytes exactly, over anything the last step left past its output.
                _mm_storeu_si128((__m128i *)o, both);
                tail = PairTail{};
                o += 16;
                continue;
            }
        }

        // The first window at p, the second where the first ends.
        const unsigned len_in_a = window_len(lead3 >> 10);
        const unsigned len_in_b = window_len(lead3 >> (len_in_a + 10));
        const unsigned taken = len_in_a + len_in_b;
        const unsigned leads_a = lead3 & 0xFFF, leads_b = lead3 >> len_in_a & 0xFFF;
        const unsigned leads = leads_a | leads_b << len_in_a;
        const unsigned expected = leads << 1 | leads << 2; // continuation bytes
        // Bit 7 exactly at leads and continuation bytes, bit 6 clear at the
        // latter, over the characters the two windows take.
        unsigned bad = ((high ^ (leads | expected)) | (expected & bit6) | overlong) &
                       ((1u << taken) - 1);
        if (!NulIsPlain)
            bad |= (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, _mm256_setzero_si256())) &
                   ((1u << taken) - 1);

        const Window wa(leads_a), wb(leads_b);
        const MixedPattern &a = wa.pattern, &b = wb.pattern;
        const __m256i v =
            _mm256_loadu2_m128i((const __m128i *)(p + len_in_a), (const __m128i *)p);
        const __m256i code_points =
            pair_code_points(_mm256_shuffle_epi8(v, pair_of(a.gather_han, b.gather_han)));
        const __m256i cells = pair_cells(code_points);
        const unsigned empty = ~full_cells(cells) & (a.han_slots | (unsigned)b.han_slots << 16);
        const __m256i ascii = _mm256_shuffle_epi8(v, pair_of(a.ascii_to_output, b.ascii_to_output));
        const __m256i to_output = pair_of(a.cells_to_output, b.cells_to_output);
        __m256i out = _mm256_or_si256(ascii, _mm256_shuffle_epi8(cells, to_output));
        unsigned len_a = a.output_len, len_b = b.output_len;

        if (transliterating &&
            (block.active || (bad == 0 && empty != 0 && out_end - o >= ReferenceBlock::ROOM))) {
            const __m256i lacking_cells = _mm256_cmpeq_epi16(cells, _mm256_setzero_si256());
            const __m256i staged = _mm256_or_si256(
                ascii, _mm256_shuffle_epi8(_mm256_or_si256(cells, _mm256_and_si256(code_points,
                                                                                   lacking_cells)),
                                           to_output));
            const unsigned marks = (unsigned)_mm256_movemask_epi8(_mm256_shuffle_epi8(
                _mm256_and_si256(lacking_cells, _mm256_set1_epi16(0x00FF)), to_output));
            bool added = true;
            if (bad == 0) {
                if (!block.active) {
                    tail.restore(o);
                    tail = PairTail{};
                    block.active = true;
                    block.clean = 0;
                }
                block.add(staged, a.output_len, b.output_len, marks, a.output_len + b.output_len);
                p += taken;
            } else {
                // A two-byte character (Latin, Greek, Cyrillic, Arabic...) in
                // front of which the step stops goes to the block too, after
                // the characters in front of it.
                const unsigned first = (unsigned)__builtin_ctz(bad);
                const unsigned stop = 31 - (unsigned)__builtin_clz(~expected & ((2u << first) - 1));
                const uint32_t x = load_le32(p + stop);
                added = (x & 0xC0E0) == 0x80C0 && (x & 0x1E) != 0;
                if (added) {
                    block.add(staged, a.output_len, b.output_len, marks,
                              stop < len_in_a ? wa.prefix().output_before[stop]
                                              : a.output_len +
                                                    wb.prefix().output_before[stop - len_in_a]);
                    block.add_two_byte(two_byte_code_point(x));
                    p += stop + 2;
                }
            }
            if (added) {
                if (block.len > ReferenceBlock::FULL && !write_out_block())
                    return;
                continue;
            }
            if (!write_out_block())
                return; // then the characters in front of what does not fit, below
        }

        // Where characters GB2312 lacks are frequent, whether a step has one
        // is a branch that the CPU cannot predict: after one, the steps
        // replace them without asking, until DIRTY_STEPS steps had none.
        bool fits;
        if (dirty != 0) {
            fits = bad == 0 && replace_in(wa, wb, empty, rep, cells, ascii, to_output, out, len_a,
                                          len_b, replaced);
            dirty = empty != 0 ? DIRTY_STEPS : dirty - 1;
        } else {
            fits = (bad | empty) == 0;
            if (!fits && bad == 0 && rep != nullptr) {
                fits = replace_in(wa, wb, empty, rep, cells, ascii, to_output, out, len_a, len_b,
                                  replaced);
                dirty = DIRTY_STEPS;
            }
        }
        size_t placeholders = 0; // counted as each is transliterated instead
        if (!fits && bad == 0 && transliterating &&
            replace_in(wa, wb, empty, step_rep, cells, ascii, to_output, out, len_a, len_b,
                       placeholders)) {
            // The windows' output with a placeholder for each character
            // GB2312 lacks, written out with their transliterations beside
            // it, then stored in 32-byte blocks, and the 32 bytes after it
            // put back as they were: less than `margin` bytes are stored.
            alignas(32) unsigned char both[64];
            _mm256_store_si256((__m256i *)both, out);
            alignas(32) unsigned char spliced[4 * 32];
            unsigned char *const e = transliterate_window(
                both + 16, len_b, empty >> 16 & 0xF, wb, p + len_in_a, step_rep,
                transliterate_window(both, len_a, empty & 0xF, wa, p, step_rep, spliced));
            const size_t n = (size_t)(e - spliced);
            tail.restore(o);
            tail = PairTail{};
            const __m256i after = _mm256_loadu_si256((const __m256i *)(o + n));
            for (size_t i = 0; i < n; i += 32)
                _mm256_storeu_si256((__m256i *)(o + i),
                                    _mm256_load_si256((const __m256i *)(spliced + i)));
            _mm256_storeu_si256((__m256i *)(o + n), after);
            o += n;
            p += taken;
            if (out_end - o < margin)
                return;
            last = last_step();
            continue;
        }
        if (!fits) {
            // The characters in front of the first that does not fit.
            unsigned stop = taken;
            if (bad != 0) {
                const unsigned first = (unsigned)__builtin_ctz(bad);
                stop = 31 - (unsigned)__builtin_clz(~expected & ((2u << first) - 1));
            }
            if (empty != 0) {
                const unsigned j = (unsigned)__builtin_ctz(empty); // a's cells, then b's at 16
                const unsigned han = j < 16 ? wa.prefix().han_start[j]
                                            : len_in_a + wb.prefix().han_start[j - 16];
                stop = han < stop ? han : stop;
            }
            // Both windows' stores, and then the 32 bytes after their output
            // as they were before.
            tail.restore(o);
            const size_t k = stop < len_in_a
                                 ? wa.prefix().output_before[stop]
                                 : a.output_len + wb.prefix().output_before[stop - len_in_a];
            const __m256i after = _mm256_loadu_si256((const __m256i *)(o + k));
            _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(out));
            _mm_storeu_si128((__m128i *)(o + a.output_len), _mm256_extracti128_si256(out, 1));
            _mm256_storeu_si256((__m256i *)(o + k), after);
            p += stop;
            o += k;
            // The character in front of which they stop, if it is one that
            // the run converts itself: then the steps go on after it.
            if (replaced != 0) {
                *rep->count += replaced;
                replaced = 0;
            }
            if (!GoesOn || !other_character(p, o, step_rep))
                return;
            if (transliterating) {
                if (out_end - o < margin)
                    return;
                last = last_step();
            }
            tail = PairTail{};
            continue;
        }

        // A window's output is at least 6 bytes: the tail saved for the
        // second store lies past everything this step and the last one
        // store in front of it.
        unsigned char *const second = o + len_a;
        tail.saved = _mm_loadu_si128((const __m128i *)(second + 6));
        _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(out));
        _mm_storeu_si128((__m128i *)second, _mm256_extracti128_si256(out, 1));
        tail.at = second + 6;
        o = second + len_b;
        p += taken;
    }
    if (block.active)
        block.write_out(o, step_rep);
    tail.restore(o);
    if (replaced != 0)
        *rep->count += replaced;
}

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
