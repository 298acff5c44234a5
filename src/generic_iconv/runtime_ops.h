// How the engine reaches the encodings' operations when they are only known
// at run time: through the two descriptors of the converter.
//
// The conversion loop is a template over an "Ops" type with exactly these
// static members.  This one serves the exported _generic_iconv, which works
// with any pair of descriptors; the module glue supplies another whose
// operations are bound at compile time so that they inline.
#ifndef ICV_RUNTIME_OPS_H
#define ICV_RUNTIME_OPS_H

#include "generic_iconv/generic_iconv.h"

namespace icv {

struct RuntimeOps {
    // No encoding-specific bulk path: every character goes through one step.
    static constexpr bool has_fast_path = false;
    static void fast_run(converter_state *, const unsigned char *&, size_t &, unsigned char *&,
                         size_t &)
    {
    }

    static bool same_encoding(const converter_state *st) { return st->from_enc == st->to_enc; }

    // Input side.
    static int read_char(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
    {
        return st->from_enc->read_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const converter_state *st, unsigned *ucs4, size_t *len, unsigned inc)
    {
        return st->from_enc->inc_to_ucs4(ucs4, len, inc);
    }
    static int hex_to_int(const converter_state *st, unsigned code)
    {
        return st->from_enc->hex_to_int(code);
    }
    static const unsigned *non_id_prefix(const converter_state *st)
    {
        return st->from_enc->non_id_prefix;
    }
    static const unsigned *illegal_prefix(const converter_state *st)
    {
        return st->from_enc->illegal_prefix;
    }
    static void from_save(converter_state *st)
    {
        if (st->from_enc->save_udata)
            st->from_enc->save_udata(st->from_enc_udata);
    }
    static void from_restore(converter_state *st)
    {
        if (st->from_enc->restore_udata)
            st->from_enc->restore_udata(st->from_enc_udata);
    }
    static void from_init(converter_state *st)
    {
        if (st->from_enc->init_udata)
            st->from_enc->init_udata(&st->from_enc_udata);
    }

    // Output side.
    static int ucs4_to_inc(const converter_state *st, unsigned *inc, const unsigned *ucs4,
                           size_t len)
    {
        return st->to_enc->ucs4_to_inc(inc, ucs4, len);
    }
    static int output_char(converter_state *st, unsigned inc, unsigned char *out, size_t left)
    {
        return st->to_enc->output_char(st, inc, out, left);
    }
    static const unsigned *non_id_chars(const converter_state *st)
    {
        return st->to_enc->non_id_chars;
    }
    static size_t non_id_chars_len(const converter_state *st) { return st->to_enc->non_id_chars_len; }
    static void to_save(converter_state *st)
    {
        if (st->to_enc->save_udata)
            st->to_enc->save_udata(st->to_enc_udata);
    }
    static void to_restore(converter_state *st)
    {
        if (st->to_enc->restore_udata)
            st->to_enc->restore_udata(st->to_enc_udata);
    }
    static void to_init(converter_state *st)
    {
        if (st->to_enc->init_udata)
            st->to_enc->init_udata(&st->to_enc_udata);
    }
    static bool has_output_reset(const converter_state *st) { return st->to_enc->output_reset; }
    static int output_reset(converter_state *st, unsigned char *out, size_t left)
    {
        return st->to_enc->output_reset(st, out, left);
    }
};

} // namespace icv

#endif
