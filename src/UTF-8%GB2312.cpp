// The module: UTF-8 in, GB2312 (EUC-CN) out.  This is the one place that
// names the two encodings; its entry points open every converter with their
// descriptors and run the engine's loop bound to them at compile time, with
// the bulk fast path in front of it.
#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/module_entry_points.h"
#include "kernels/utf8_to_gb2312.h"

namespace {

struct Utf8ToGb2312FastPath {
    static constexpr bool has_fast_path = true;
    // Where no flag for characters GB2312 lacks but transliteration is set,
    // the fast path converts them as the policy's step does: offered to the
    // converter's transliteration function, if any, and otherwise its one
    // replacement character, counted as handle_non_identical counts them.
    static void fast_run(converter_state *st, const unsigned char *&in, size_t &inleft,
                         unsigned char *&out, size_t &outleft)
    {
        constexpr const encoding_desc &to = icv::gb2312::descriptor;
        const bool kernel_policy = !(st->flags & (BEHAV_NONID_DISCARD | BEHAV_NONID_HEX)) &&
                                   to.non_id_chars_len == sizeof(unsigned) &&
                                   to.non_id_chars[0] < 0x80;
        const icv::NonIdenticalReplacement rep = {
            .count = &st->num_non_identical,
            .byte = (unsigned char)to.non_id_chars[0],
            .transliterate = (st->flags & BEHAV_TRANSLIT) ? st->transliterate_fn : nullptr};
        icv::utf8_to_gb2312_run(in, inleft, out, outleft, st->via_iconvstr == 0,
                                kernel_policy ? &rep : nullptr);
    }
};

using Utf8ToGb2312 =
    icv::ModuleEntryPoints<icv::utf8::encoding, icv::gb2312::encoding, Utf8ToGb2312FastPath>;

} // namespace

ICV_MODULE_ENTRY_POINTS(Utf8ToGb2312)
