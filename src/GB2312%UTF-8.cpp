// The module: GB2312 (EUC-CN) in, UTF-8 out.  This is the one place that
// names its two encodings; its entry points open every converter with their
// descriptors and run the engine's loop bound to them at compile time, with
// the bulk fast path in front of it.
#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "gb2312_to_utf8_fast_path.h"
#include "generic_iconv/module_entry_points.h"

namespace {

using Gb2312ToUtf8 = icv::ModuleEntryPoints<icv::gb2312::encoding, icv::utf8::encoding,
                                            icv::Gb2312ToUtf8FastPath>;

} // namespace

ICV_MODULE_ENTRY_POINTS(Gb2312ToUtf8)
