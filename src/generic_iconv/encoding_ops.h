// How the engine reaches the encodings' operations: always through two
// descriptors, either the converter's own, known only at run time, or two
// constexpr ones fixed at compile time, whose operations the compiler then
// calls directly and inlines.
//
// The conversion loop is a template over an "Ops" type with exactly the
// static members of EncodingOps.  EncodingOps<ConverterPair> serves the
// exported _generic_iconv, which works with any pair of descriptors; a
// module's glue instantiates EncodingOps<FixedPair<...>, its fast path>.
#ifndef ICV_ENCODING_OPS_H
#define ICV_ENCODING_OPS_H

#include "generic_iconv/generic_iconv.h"

namespace icv {

// The descriptors that the converter names.
struct ConverterPair {
    static const encoding_desc &from(const converter_state *st) { return *st->from_enc; }
    static const encoding_desc &to(const converter_state *st) { return *st->to_enc; }
};

// Two descriptors fixed at compile time (constexpr objects).
template <const encoding_desc &From, const encoding_desc &To>
struct FixedPair {
    static constexpr const encoding_desc &from(const converter_state *) { return From; }
    static constexpr const encoding_desc &to(const converter_state *) { return To; }
};

// No encoding-specific bulk path: every character goes through one step.
struct NoFastPath {
    static constexpr bool has_fast_path = false;
    static void fast_run(converter_state *, const unsigned char *&, size_t &, unsigned char *&,
                         size_t &)
    {
    }
};

// The empty operations of a descriptor are null and skipped.
template <class Pair, class FastPath = NoFastPath>
struct EncodingOps : FastPath {
private:
    static void hook(int (*fn)(void *), void *udata)
    {
        if (fn)
            fn(udata);
    }
    static void init_hook(int (*fn)(void **), void **udata)
    {
        if (fn)
            fn(udata);
    }

public:
    static bool same_encoding(const converter_state *st)
    {
        return &Pair::from(st) == &Pair::to(st);
    }

    // Input side.
    static int read_char(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
    {
        return Pair::from(st).read_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const converter_state *st, unsigned *ucs4, size_t *len, unsigned inc)
    {
        return Pair::from(st).inc_to_ucs4(ucs4, len, inc);
    }
    static int hex_to_int(const converter_state *st, unsigned code)
    {
        return Pair::from(st).hex_to_int(code);
    }
    static const unsigned *non_id_prefix(const converter_state *st)
    {
        return Pair::from(st).non_id_prefix;
    }
    static const unsigned *illegal_prefix(const converter_state *st)
    {
        return Pair::from(st).illegal_prefix;
    }
    static void from_save(converter_state *st)
    {
        hook(Pair::from(st).save_udata, st->from_enc_udata);
    }
    static void from_restore(converter_state *st)
    {
        hook(Pair::from(st).restore_udata, st->from_enc_udata);
    }
    static void from_init(converter_state *st)
    {
        init_hook(Pair::from(st).init_udata, &st->from_enc_udata);
    }

    // Output side.
    static int ucs4_to_inc(const converter_state *st, unsigned *inc, const unsigned *ucs4,
                           size_t len)
    {
        return Pair::to(st).ucs4_to_inc(inc, ucs4, len);
    }
    static int output_char(converter_state *st, unsigned inc, unsigned char *out, size_t left)
    {
        return Pair::to(st).output_char(st, inc, out, left);
    }
    static const unsigned *non_id_chars(const converter_state *st)
    {
        return Pair::to(st).non_id_chars;
    }
    static size_t non_id_chars_len(const converter_state *st)
    {
        return Pair::to(st).non_id_chars_len;
    }
    static void to_save(converter_state *st) { hook(Pair::to(st).save_udata, st->to_enc_udata); }
    static void to_restore(converter_state *st)
    {
        hook(Pair::to(st).restore_udata, st->to_enc_udata);
    }
    static void to_init(converter_state *st) { init_hook(Pair::to(st).init_udata, &st->to_enc_udata); }
    static bool has_output_reset(const converter_state *st)
    {
        return Pair::to(st).output_reset != nullptr;
    }
    static int output_reset(converter_state *st, unsigned char *out, size_t left)
    {
        return Pair::to(st).output_reset(st, out, left);
    }
};

using RuntimeOps = EncodingOps<ConverterPair>;

} // namespace icv

#endif
