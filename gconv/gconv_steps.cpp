// The engine as conversion steps of glibc's iconv(3): one shared object that
// glibc loads from a directory of GCONV_PATH (or of its own gconv directory)
// through the gconv-modules file beside it.  It serves
//
//   INTERNAL -> EUC-CN//          every source without a direct module of
//                                 glibc's reaches GB2312 through it; the only
//                                 kind of step that is told of //TRANSLIT
//   EUC-CN// -> ISO-10646/UTF8/   GB2312 to UTF-8 in one step
//   ISO-10646/UTF8/ -> EUC-CN//   not named in gconv-modules: glibc would
//                                 take it as the first step of UTF-8 to
//                                 Big5 or GBK as well, where it cannot hand
//                                 on its output (see hand_on below)
//
// Each step follows glibc's own EUC-CN conversion call by call (what is read
// as one unit, which error wins, how far each pointer moves), with the
// engine's table, its fast paths, and for //TRANSLIT the transliteration
// library first and glibc's own transliteration where it has nothing.
//
// Per descriptor glibc keeps only the step data; these steps are stateless,
// and step->__data, shared by every descriptor, points at a constant record
// of the kind of step.
#include <dlfcn.h>
#include <gconv.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "contract/converter_state.h"
#include "encodings/GB2312.h"
#include "encodings/INTERNAL.h"
#include "encodings/UTF-8.h"
#include "gconv/gconv_rules.h"
#include "kernels/gb2312_to_utf8.h"
#include "kernels/internal_to_gb2312.h"

#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must be defined by the build"
#endif

// glibc's transliteration of the character at *inbufp through the locale's
// tables, for a step whose target lacks it: writes the replacement through
// the step itself and moves both pointers, or returns __GCONV_ILLEGAL_INPUT.
extern "C" int __gconv_transliterate(struct __gconv_step *step,
                                     struct __gconv_step_data *step_data,
                                     const unsigned char *inbufstart,
                                     const unsigned char **inbufp,
                                     const unsigned char *inbufend, unsigned char **outbufstart,
                                     size_t *irreversible);

namespace {

using namespace icv;

enum class Kind { internal_to_gb2312 = 0, utf8_to_gb2312 = 1, gb2312_to_utf8 = 2 };

struct StepInfo {
    Kind kind;
    transliterate_fn_t transliterate; // the library's, if it was found
};

constexpr const char EUC_CN[] = "EUC-CN//";
constexpr const char UTF8[] = "ISO-10646/UTF8/";
constexpr const char UTF8_ALIAS[] = "UTF-8//";
constexpr const char INTERNAL[] = "INTERNAL";

// Where one call of a step converts: its input and output, what glibc lets
// it do about errors, and what it did.
struct Call {
    __gconv_step *step;
    __gconv_step_data *data;
    const StepInfo *info;
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
    size_t *irreversible; // null inside glibc's transliteration: no recovery
    // What the call returns once its input is used up: glibc's loops keep
    // the result of their last recovery, __GCONV_ILLEGAL_INPUT after
    // skipping under //IGNORE, __GCONV_OK after a transliteration.
    int at_end = __GCONV_EMPTY_INPUT;
};

bool ignore_errors(const Call &c)
{
    return c.irreversible != nullptr && (c.data->__flags & __GCONV_IGNORE_ERRORS);
}

// The transliteration library's replacement for u, written whole if every
// character of it is in GB2312 and fits.  __GCONV_OK when written,
// __GCONV_FULL_OUTPUT without room, __GCONV_ILLEGAL_INPUT when the library
// has nothing usable.
int translit_with_library(Call &c, unsigned u)
{
    if (c.info->transliterate == nullptr)
        return __GCONV_ILLEGAL_INPUT;
    unsigned result[GENERIC_TRANSLIT_MAX_UNITS];
    size_t result_len = 0;
    if (c.info->transliterate(result, &result_len, &u) == 0 || result_len == 0 ||
        result_len > sizeof result || result_len % sizeof(unsigned) != 0)
        return __GCONV_ILLEGAL_INPUT;
    unsigned char bytes[2 * GENERIC_TRANSLIT_MAX_UNITS];
    size_t n = 0;
    for (size_t i = 0; i < result_len / sizeof(unsigned); i++) {
        const size_t len = gb2312::ucs4_to_gb2312(result[i], bytes + n);
        if (len == 0)
            return __GCONV_ILLEGAL_INPUT;
        n += len;
    }
    if ((size_t)(c.out_end - c.out) < n)
        return __GCONV_FULL_OUTPUT;
    memcpy(c.out, bytes, n);
    c.out += n;
    return __GCONV_OK;
}

// A character GB2312 lacks, `len` bytes at c.in: dropped (a tag character),
// transliterated, skipped under //IGNORE, or the end of the call.
// __GCONV_OK to go on.
int lacking_character(Call &c, unsigned u, size_t len)
{
    // Unicode's tag characters U+E0000..U+E007F go without a trace.
    if ((u >> 7) == (0xE0000 >> 7)) {
        c.in += len;
        return __GCONV_OK;
    }
    if (c.irreversible == nullptr)
        return __GCONV_ILLEGAL_INPUT;
    if (c.data->__flags & __GCONV_TRANSLIT) {
        int result = translit_with_library(c, u);
        if (result == __GCONV_OK) {
            c.in += len;
            ++*c.irreversible;
            c.at_end = __GCONV_OK;
            return __GCONV_OK;
        }
        if (result == __GCONV_FULL_OUTPUT)
            return result;
        // glibc's own tables, which call this step again for the replacement.
        if (c.info->kind == Kind::internal_to_gb2312) {
            const unsigned char *in = c.in;
            unsigned char *out = c.out;
            const unsigned char *in_start = c.in;
            result = __gconv_transliterate(c.step, c.data, in_start, &in, c.in_end, &out,
                                           c.irreversible);
            if (result != __GCONV_ILLEGAL_INPUT) {
                c.in = in;
                c.out = out;
                c.at_end = result;
                return result == __GCONV_OK || result == __GCONV_EMPTY_INPUT ? __GCONV_OK
                                                                              : result;
            }
        }
    }
    if (!ignore_errors(c))
        return __GCONV_ILLEGAL_INPUT;
    c.in += len;
    ++*c.irreversible;
    c.at_end = __GCONV_ILLEGAL_INPUT;
    return __GCONV_OK;
}

// To GB2312, as glibc's INTERNAL -> EUC-CN: a full output is reported before
// the next character is looked at, but after a unit cut short.
//
// Under //IGNORE without //TRANSLIT every unit that is not converted is
// dropped, and from INTERNAL the kernel drops them itself; what it counts is
// what the loop below would have, and the call ends as after such a drop.
template <bool FromInternal>
int convert_to_gb2312(Call &c)
{
    const bool kernel_drops = ignore_errors(c) && !(c.data->__flags & __GCONV_TRANSLIT);
    for (;;) {
        if constexpr (FromInternal) {
            size_t inleft = (size_t)(c.in_end - c.in);
            size_t outleft = (size_t)(c.out_end - c.out);
            if (kernel_drops) {
                const size_t dropped =
                    internal_to_gb2312_run_ignoring(c.in, inleft, c.out, outleft);
                if (dropped != 0) {
                    *c.irreversible += dropped;
                    c.at_end = __GCONV_ILLEGAL_INPUT;
                }
            } else {
                internal_to_gb2312_run(c.in, inleft, c.out, outleft);
            }
        }
        if (c.in == c.in_end)
            return c.at_end;
        // A unit cut short is reported before a full output.
        if (FromInternal && c.in_end - c.in < 4)
            return __GCONV_INCOMPLETE_INPUT;
        if (c.out == c.out_end)
            return __GCONV_FULL_OUTPUT;
        unsigned u = 0;
        size_t len;
        int error = 0;
        if constexpr (FromInternal) {
            // The reader's rule, without its converter: whole units are
            // checked above.
            u = internal::load_unit(c.in);
            len = 4;
            error = u > internal::MAX_VALUE ? EILSEQ : 0;
        } else {
            converter_state st{};
            len = (size_t)utf8::read_utf8_char(&st, c.in, (size_t)(c.in_end - c.in), &u);
            error = st._errno;
        }
        if (error == EINVAL)
            return __GCONV_INCOMPLETE_INPUT;
        if (error == EILSEQ) {
            if (!ignore_errors(c))
                return __GCONV_ILLEGAL_INPUT;
            c.in += len;
            ++*c.irreversible;
            c.at_end = __GCONV_ILLEGAL_INPUT;
            continue;
        }
        unsigned char mb[2];
        const size_t n = gb2312::ucs4_to_gb2312(u, mb);
        if (n == 0) {
            const int result = lacking_character(c, u, len);
            if (result != __GCONV_OK)
                return result;
            continue;
        }
        if ((size_t)(c.out_end - c.out) < n)
            return __GCONV_FULL_OUTPUT;
        memcpy(c.out, mb, n);
        c.out += n;
        c.in += len;
    }
}

// From GB2312 to UTF-8.  glibc converts this in two steps, EUC-CN to
// INTERNAL and INTERNAL to UTF-8, and what a caller sees is what the pair
// does: a unit that is illegal or cut short is reported before a full
// output, and when the output fills up, input skipped under //IGNORE after
// the last character written stays unconsumed.
int convert_gb2312_to_utf8(Call &c)
{
    const unsigned char *after_written = c.in;
    for (;;) {
        size_t inleft = (size_t)(c.in_end - c.in);
        size_t outleft = (size_t)(c.out_end - c.out);
        const unsigned char *const before = c.in;
        gb2312_to_utf8_run(c.in, inleft, c.out, outleft, true);
        if (c.in != before)
            after_written = c.in;
        if (c.in == c.in_end)
            return c.at_end;
        const euc_cn::Unit unit = euc_cn::read_euc_cn(c.in, (size_t)(c.in_end - c.in));
        if (unit.read == euc_cn::Read::incomplete)
            return __GCONV_INCOMPLETE_INPUT;
        if (unit.read == euc_cn::Read::illegal) {
            if (!ignore_errors(c))
                return __GCONV_ILLEGAL_INPUT;
            c.in += unit.len;
            ++*c.irreversible;
            c.at_end = __GCONV_ILLEGAL_INPUT;
            continue;
        }
        const unsigned n = euc_cn::utf8_length(unit.code_point);
        if ((size_t)(c.out_end - c.out) < n) {
            c.in = after_written;
            return __GCONV_FULL_OUTPUT;
        }
        euc_cn::put_utf8(unit.code_point, c.out);
        c.out += n;
        c.in += unit.len;
        after_written = c.in;
    }
}

int convert(Call &c)
{
    switch (c.info->kind) {
    case Kind::internal_to_gb2312:
        return convert_to_gb2312<true>(c);
    case Kind::utf8_to_gb2312:
        return convert_to_gb2312<false>(c);
    case Kind::gb2312_to_utf8:
        return convert_gb2312_to_utf8(c);
    }
    return __GCONV_INTERNAL_ERROR;
}

// One record per kind of step, made once per process (the transliteration
// library is loaded then) and shared by every step of that kind: glibc
// initialises and ends a step whenever its first descriptor opens and its
// last one closes, and steps of one kind need nothing of their own.
StepInfo step_infos[3];
pthread_once_t infos_made = PTHREAD_ONCE_INIT;
void *translit_lib = nullptr;

void make_step_infos()
{
    // Optional: without it //TRANSLIT is glibc's own.
    translit_lib = dlopen(ICV_TRANSLIT_PATH, RTLD_LAZY);
    const transliterate_fn_t fn =
        translit_lib != nullptr ? (transliterate_fn_t)dlsym(translit_lib, "transliterate")
                                : nullptr;
    step_infos[0] = {Kind::internal_to_gb2312, fn};
    step_infos[1] = {Kind::utf8_to_gb2312, fn};
    step_infos[2] = {Kind::gb2312_to_utf8, nullptr};
}

const StepInfo &step_info(Kind kind)
{
    pthread_once(&infos_made, make_step_infos);
    return step_infos[(int)kind];
}

__attribute__((destructor)) void release_translit_library()
{
    if (translit_lib != nullptr)
        dlclose(translit_lib);
}

void set_field(int &field, int value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

// The step after this one, if this step may call it.  glibc stores the
// conversion function of a step loaded from a shared object in a mangled
// form that only glibc itself can undo; a step built into glibc holds a plain
// pointer.
__gconv_step *callable_next(__gconv_step *step)
{
    __gconv_step *next = step + 1;
    return next->__shlib_handle == nullptr ? next : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int gconv_init(struct __gconv_step *step)
{
    Kind kind;
    if (strcmp(step->__to_name, EUC_CN) == 0 && strcmp(step->__from_name, INTERNAL) == 0)
        kind = Kind::internal_to_gb2312;
    else if (strcmp(step->__to_name, EUC_CN) == 0 &&
             (strcmp(step->__from_name, UTF8) == 0 || strcmp(step->__from_name, UTF8_ALIAS) == 0))
        kind = Kind::utf8_to_gb2312;
    else if (strcmp(step->__to_name, UTF8) == 0)
        kind = Kind::gb2312_to_utf8;
    else
        return __GCONV_NOCONV;

    // Release: a thread that converts through the step reads the record
    // after its own acquire load.  glibc initialises a step again whenever
    // its first descriptor opens, and orders that before every conversion
    // with a lock of its own, which ThreadSanitizer cannot see: every field
    // is stored atomically.
    __atomic_store_n(&step->__data, (void *)&step_info(kind), __ATOMIC_RELEASE);
    const bool decodes = kind == Kind::gb2312_to_utf8;
    const bool from_internal = kind == Kind::internal_to_gb2312;
    set_field(step->__min_needed_from, from_internal ? 4 : 1);
    set_field(step->__max_needed_from, decodes ? 2 : from_internal ? 4 : 6);
    set_field(step->__min_needed_to, 1);
    set_field(step->__max_needed_to, decodes ? 3 : 2);
    set_field(step->__stateful, 0);
    __atomic_store_n(&step->__btowc_fct, (__gconv_btowc_fct) nullptr, __ATOMIC_RELAXED);
    return __GCONV_OK;
}

// The records are the module's own, for as long as it is loaded.
extern "C" __attribute__((visibility("default"))) void gconv_end(struct __gconv_step *) {}

extern "C" __attribute__((visibility("default"))) int
gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
      const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
      int do_flush, int consume_incomplete)
{
    const StepInfo *info = (const StepInfo *)__atomic_load_n(&step->__data, __ATOMIC_ACQUIRE);
    // Output into *outbufstart (glibc's transliteration does this) is never
    // handed on; otherwise the last step writes the caller's buffer and any
    // other one a buffer that the next step reads.
    const bool last = outbufstart != nullptr || (data->__flags & __GCONV_IS_LAST);
    __gconv_step *next = last ? nullptr : callable_next(step);
    // A step that cannot reach the next one fails before it converts
    // anything, its output would be lost: iconv(3) says EBADF, this
    // descriptor cannot convert.
    if (!last && next == nullptr)
        return __GCONV_ILLEGAL_DESCRIPTOR;

    if (do_flush) {
        // Stateless: nothing to write, and nothing to reset but the state
        // glibc keeps for the descriptor.
        memset(data->__statep, 0, sizeof *data->__statep);
        if (last)
            return __GCONV_OK;
        return next->__fct(next, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush,
                           consume_incomplete);
    }

    unsigned char *const out_start = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    Call c{step, data, info, *inptrp, inend, out_start, data->__outbufend, irreversible};
    if (last) {
        const int status = convert(c);
        *inptrp = c.in;
        if (outbufstart != nullptr)
            *outbufstart = c.out;
        else
            data->__outbuf = c.out;
        ++data->__invocation_counter;
        return status;
    }

    // Not the last step: convert into this step's buffer, let the next step
    // take it, and go on while it takes all of it.
    int status;
    for (;;) {
        const unsigned char *const round_in = c.in;
        c.out = data->__outbuf;
        c.at_end = __GCONV_EMPTY_INPUT;
        status = convert(c);
        if (c.out > data->__outbuf) {
            const unsigned char *taken = data->__outbuf;
            const int result = next->__fct(next, data + 1, &taken, c.out, nullptr,
                                           irreversible, 0, consume_incomplete);
            if (result != __GCONV_EMPTY_INPUT) {
                if (taken != c.out) {
                    // Convert the round again, up to what the next step
                    // took, so that the input stops at the same place.
                    // What it skips was counted in the first pass.
                    size_t recount = 0;
                    Call again{step, data, info, round_in, inend, data->__outbuf,
                               (unsigned char *)taken, irreversible ? &recount : nullptr};
                    convert(again);
                    c.in = again.in;
                }
                if (result != __GCONV_OK)
                    status = result;
            } else if (status == __GCONV_FULL_OUTPUT) {
                status = __GCONV_OK;
            }
        }
        if (status != __GCONV_OK)
            break;
    }
    *inptrp = c.in;
    ++data->__invocation_counter;
    return status;
}
