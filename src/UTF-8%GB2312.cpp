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
    // Under the default policy for characters GB2312 lacks (no discard, hex
    // or transliteration flag), the fast path writes their one replacement
    // character and counts them as handle_non_identical does.
    static void fast_run(converter_state *st, const unsigned char *&in, size_t &inleft,
                         unsigned char *&out, size_t &outleft)
    {
        constexpr const encoding_desc &to = icv::gb2312::descriptor;
        constexpr uint32_t other_policies = BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT;
        const bool plain_replacement = !(st->flags & other_policies) &&
                                       to.non_id_chars_len == sizeof(unsigned) &&
                                       to.non_id_chars[0] < 0x80;
        const icv::NonIdenticalReplacement rep = {&st->num_non_identical,
                                                  (unsigned char)to.non_id_chars[0]};
        icv::utf8_to_gb2312_run(in, inleft, out, outleft, st->via_iconvstr == 0,
                                plain_replacement ? &rep : nullptr);
    }
};

using Utf8ToGb2312 =
    icv::ModuleEntryPoints<icv::utf8::encoding, icv::gb2312::encoding, Utf8ToGb2312FastPath>;

} // namespace

ICV_MODULE_ENTRY_POINTS(Utf8ToGb2312)
