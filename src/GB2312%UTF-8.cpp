// The module: GB2312 (EUC-CN) in, UTF-8 out.  This is the one place that
// names its two encodings; its entry points open every converter with their
// descriptors and run the engine's loop bound to them at compile time, with
// the bulk fast path in front of it.
#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/module_entry_points.h"
#include "kernels/gb2312_to_utf8.h"

namespace {

struct Gb2312ToUtf8FastPath {
    static constexpr bool has_fast_path = true;
    // No policy acts on what the kernels convert: they stop in front of
    // illegal input and of codes without a character, and every GB2312
    // character has a UTF-8 form, so nothing they convert is non-identical.
    static void fast_run(converter_state *st, const unsigned char *&in, size_t &inleft,
                         unsigned char *&out, size_t &outleft)
    {
        icv::gb2312_to_utf8_run(in, inleft, out, outleft, st->via_iconvstr == 0);
    }
};

using Gb2312ToUtf8 =
    icv::ModuleEntryPoints<icv::gb2312::encoding, icv::utf8::encoding, Gb2312ToUtf8FastPath>;

} // namespace

ICV_MODULE_ENTRY_POINTS(Gb2312ToUtf8)
