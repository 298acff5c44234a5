// The fast path of GB2312%UTF-8.so: the engine's loop hands the input to the
// chosen GB2312 -> UTF-8 kernel before each step (unless a marker-restoring
// flag is set).  No policy acts on what the kernels convert: they stop in
// front of illegal input and of codes without a character, and every GB2312
// character has a UTF-8 form, so nothing they convert is non-identical.
#ifndef ICV_GB2312_TO_UTF8_FAST_PATH_H
#define ICV_GB2312_TO_UTF8_FAST_PATH_H

#include "contract/converter_state.h"
#include "kernels/gb2312_to_utf8.h"

namespace icv {

struct Gb2312ToUtf8FastPath {
    static constexpr bool has_fast_path = true;
    static void fast_run(converter_state *st, const unsigned char *&in, size_t &inleft,
                         unsigned char *&out, size_t &outleft)
    {
        gb2312_to_utf8_run(in, inleft, out, outleft, st->via_iconvstr == 0);
    }
};

} // namespace icv

#endif
