// The run that every UTF-8 -> GB2312 kernel shares, over the two loops an
// instruction set supplies:
//
//   static void han_groups(const unsigned char *&p, const unsigned char *end,
//                          unsigned char *&o, const unsigned char *out_end);
//
// (see Utf8ToGb2312HanGroups) and
//
//   template <bool NulIsPlain>
//   static void ascii_run(const unsigned char *&p, const unsigned char *end,
//                         unsigned char *&o, const unsigned char *out_end);
//
// entered at a plain ASCII byte, which it copies with those after it up to
// the first byte with bit 7 set (or a NUL that is not plain text), while 16
// bytes of input and of room are left; it may stop earlier, but copies at
// least that first byte.  han_and_ascii_runs, the two in turn (after the
// mixed windows where the instruction set has them), is the kernel's bulk
// loop.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_RUN_LOOP_H
#define ICV_KERNELS_UTF8_TO_GB2312_RUN_LOOP_H

#include "kernels/utf8_to_gb2312/common.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// A kernel may also convert windows of both kinds of characters at once
// (window_pairs.h), in front of the run loops.
// With rep, those windows also convert characters GB2312 lacks by the
// default policy; a third parameter, true, says that rep has a
// transliteration function.
template <class Parts>
concept HasMixedWindows = requires(const unsigned char *&p, unsigned char *&o,
                                   const NonIdenticalReplacement *rep) {
    Parts::template mixed_windows<true, false>(p, p, o, o, rep);
};

template <class Parts, bool NulIsPlain, bool Transliterating = false>
[[gnu::always_inline]] inline void runs(const unsigned char *&p, const unsigned char *end,
                                        unsigned char *&o, const unsigned char *out_end,
                                        const NonIdenticalReplacement *rep)
{
    while (end - p >= 16 && out_end - o >= 16) {
        const unsigned char *const start = p;
        if constexpr (HasMixedWindows<Parts>)
            Parts::template mixed_windows<NulIsPlain, true, Transliterating>(p, end, o, out_end,
                                                                             rep);
        Parts::han_groups(p, end, o, out_end);
        if (end - p >= 16 && out_end - o >= 16 && p[0] < 0x80 && (NulIsPlain || p[0] != 0))
            Parts::template ascii_run<NulIsPlain>(p, end, o, out_end);
        if (p == start)
            return; // in front of a character for the step
    }
}

template <class Parts, bool NulIsPlain>
void han_and_ascii_runs(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                        const unsigned char *out_end)
{
    runs<Parts, NulIsPlain>(p, end, o, out_end, nullptr);
}

// Transliterating: rep has a transliteration function.
template <class Isa, bool NulIsPlain, bool Transliterating>
[[gnu::always_inline]] inline void run_with(const unsigned char *&in, size_t &inleft,
                                            unsigned char *&out, size_t &outleft,
                                            const NonIdenticalReplacement *rep)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + inleft;
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;

    // Overlong forms would index the cells of their shortest forms; they
    // are illegal input and left to the step.  Nothing is written past the
    // characters converted.
    //
    // While 16 input bytes and 16 bytes of output room are left, no
    // character needs a bounds check of its own, nor the transliteration of
    // one.
    while (end - p >= 16 && out_end - o >= 16) {
        runs<Isa, NulIsPlain, Transliterating>(p, end, o, out_end, rep);
        if (end - p < 16 || out_end - o < 16)
            break;
        if (!other_character(p, o, rep))
            goto done; // a NUL that is not plain text, or one for the step
    }

    // The last bytes of the input or of the output room: one character at a
    // time with explicit bounds.
    while (p < end && o < out_end) {
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            if (b0 == 0 && !NulIsPlain)
                break;
            *o++ = (unsigned char)b0;
            p++;
            continue;
        }
        unsigned u;
        size_t len;
        if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80 && (b0 != 0xE0 || p[1] >= 0xA0)) {
            u = (b0 & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            len = 3;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            u = (b0 & 0x1F) << 6 | (p[1] & 0x3Fu);
            len = 2;
        } else {
            break;
        }
        const uint16_t cell = cell_at(u);
        if (!(cell & CELL_LEAD_BIT) || out_end - o < 2)
            break;
        memcpy(o, &cell, 2);
        p += len;
        o += 2;
    }

done:
    inleft -= (size_t)(p - in);
    outleft -= (size_t)(o - out);
    in = p;
    out = o;
}

// With a transliteration function, in a function of its own: the buffers
// of the windows' blocks stay out of the frame of every other conversion
// (one-shot conversions of short strings took a fifth longer with them).
template <class Isa, bool NulIsPlain>
[[gnu::noinline]] void run_transliterating(const unsigned char *&in, size_t &inleft,
                                           unsigned char *&out, size_t &outleft,
                                           const NonIdenticalReplacement *rep)
{
    run_with<Isa, NulIsPlain, true>(in, inleft, out, outleft, rep);
}

template <class Isa, bool NulIsPlain>
void run(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft,
         const NonIdenticalReplacement *rep)
{
    if (rep != nullptr && rep->transliterate != nullptr)
        run_transliterating<Isa, NulIsPlain>(in, inleft, out, outleft, rep);
    else
        run_with<Isa, NulIsPlain, false>(in, inleft, out, outleft, rep);
}

// The windows alone, NUL plain, stopping in front of whatever they do not
// convert whole.
template <class Isa>
void windows_alone(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                   const unsigned char *out_end, const NonIdenticalReplacement *rep)
{
    if (rep != nullptr && rep->transliterate != nullptr)
        Isa::template mixed_windows<true, false, true>(p, end, o, out_end, rep);
    else
        Isa::template mixed_windows<true, false>(p, end, o, out_end, rep);
}

// The kernel record of instruction set Isa.
template <class Isa>
constexpr Utf8ToGb2312Kernel make_kernel(const char *name, kernels::Isa isa)
{
    Utf8ToGb2312Windows windows = nullptr;
    if constexpr (HasMixedWindows<Isa>)
        windows = &windows_alone<Isa>;
    return {.name = name,
            .isa = isa,
            .run_nul_stops = &run<Isa, false>,
            .run_nul_plain = &run<Isa, true>,
            .bulk_nul_stops = &han_and_ascii_runs<Isa, false>,
            .bulk_nul_plain = &han_and_ascii_runs<Isa, true>,
            .han_groups = &Isa::han_groups,
            .windows = windows};
}

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
