// The module: UTF-8 in, GB2312 (EUC-CN) out.  This is the one place that
// names the two encodings; it pairs their descriptors for every converter it
// opens and binds the engine's loop to their operations at compile time.
#include <errno.h>
#include <stdlib.h>

#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/bound_iconv.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/runtime_ops.h"
#include "kernels/utf8_to_gb2312.h"

namespace {

// The engine's operations for exactly utf8_desc -> gb2312_desc.  Neither
// encoding has save/restore hooks or an output reset, and only UTF-8 has
// private data; leaving those out here is what the descriptors say too.
struct Utf8ToGb2312Ops {
    static constexpr bool has_fast_path = true;
    // Under the default policy for characters GB2312 lacks (no discard, hex
    // or transliteration flag), the fast path writes their one replacement
    // character and counts them as handle_non_identical does.
    static void fast_run(converter_state *st, const unsigned char *&in, size_t &inleft,
                         unsigned char *&out, size_t &outleft)
    {
        constexpr uint32_t other_policies = BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT;
        const bool plain_replacement = !(st->flags & other_policies) &&
                                       non_id_chars_len(st) == sizeof(unsigned) &&
                                       non_id_chars(st)[0] < 0x80;
        const icv::NonIdenticalReplacement rep = {&st->num_non_identical,
                                                  (unsigned char)non_id_chars(st)[0]};
        icv::utf8_to_gb2312_run(in, inleft, out, outleft, st->via_iconvstr == 0,
                                plain_replacement ? &rep : nullptr);
    }

    static bool same_encoding(const converter_state *) { return false; }

    static int read_char(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
    {
        return icv::utf8::read_utf8_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const converter_state *, unsigned *ucs4, size_t *len, unsigned inc)
    {
        return icv::utf8::dummy_inc_to_ucs4(ucs4, len, inc);
    }
    static int hex_to_int(const converter_state *, unsigned code)
    {
        return icv::utf8::ascii_hex_to_int(code);
    }
    static const unsigned *non_id_prefix(const converter_state *)
    {
        return GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    }
    static const unsigned *illegal_prefix(const converter_state *)
    {
        return GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
    }
    static void from_save(converter_state *) {}
    static void from_restore(converter_state *) {}
    static void from_init(converter_state *st) { icv::utf8::init_unicode_udata(&st->from_enc_udata); }

    static int ucs4_to_inc(const converter_state *, unsigned *inc, const unsigned *ucs4, size_t len)
    {
        return icv::gb2312::ucs4_to_gb2312_inc(inc, ucs4, len);
    }
    static int output_char(converter_state *st, unsigned inc, unsigned char *out, size_t left)
    {
        return icv::gb2312::output_gb2312_char(st, inc, out, left);
    }
    static const unsigned *non_id_chars(const converter_state *) { return GENERIC_UCS4_NON_ID_CHARS; }
    static size_t non_id_chars_len(const converter_state *) { return sizeof GENERIC_UCS4_NON_ID_CHARS; }
    static void to_save(converter_state *) {}
    static void to_restore(converter_state *) {}
    static void to_init(converter_state *) {}
    static bool has_output_reset(const converter_state *) { return false; }
    static int output_reset(converter_state *, unsigned char *, size_t) { return 0; }
};

} // namespace

size_t icv_bound_iconv(converter_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                       size_t *outbytesleft)
{
    if (st != NULL && st->from_enc == &utf8_desc && st->to_enc == &gb2312_desc)
        return icv::generic_iconv_convert<Utf8ToGb2312Ops>(st, inbuf, inbytesleft, outbuf,
                                                           outbytesleft);
    return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

extern "C" void *_icv_open(void)
{
    converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = &utf8_desc;
    st->to_enc = &gb2312_desc;
    if (!_generic_iconv_open(st)) {
        const int saved_errno = errno;
        _icv_close(st);
        errno = saved_errno;
        return (void *)-1;
    }
    return st;
}

extern "C" void *_icv_open_attr(int flags, void *)
{
    void *cd = _icv_open();
    if (cd != (void *)-1)
        ((converter_state *)cd)->flags = (uint32_t)flags;
    return cd;
}

extern "C" size_t _icv_iconvstr(const char *inarray, size_t *inlen, char *outarray,
                                size_t *outlen, int flags)
{
    void *cd = _icv_open_attr(flags & (int)(BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST), NULL);
    if (cd == (void *)-1)
        return (size_t)-1;
    converter_state *st = (converter_state *)cd;
    st->via_iconvstr = 1;

    char *in = (char *)inarray;
    char *out = outarray;
    size_t result = _icv_iconv(cd, &in, inlen, &out, outlen);
    const int conversion_errno = st->_errno;
    if (conversion_errno == 0) {
        if (_icv_iconv(cd, NULL, inlen, &out, outlen) == (size_t)-1)
            result = (size_t)-1;
    } else if (conversion_errno == EILSEQ || conversion_errno == EINVAL) {
        _icv_iconv(cd, NULL, inlen, &out, outlen);
        errno = conversion_errno;
    }
    // Closing must not disturb the errno of a failed conversion.
    const int saved_errno = errno;
    _icv_close(cd);
    errno = saved_errno;
    return result;
}
