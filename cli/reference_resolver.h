// --unescape: references to characters in converted UTF-8 text turned back
// into the characters, so that text written with references for what the
// target lacks (--unconvertible=xml-dec, xml-hex, backslash) comes back.
// Streams: a reference cut across writes is held until it is complete.
#ifndef ICVCONV_REFERENCE_RESOLVER_H
#define ICVCONV_REFERENCE_RESOLVER_H

#include <stddef.h>
#include <stdint.h>

#include "output.h"

namespace icvconv {

class ReferenceResolver {
public:
    // xml: &#NNN; and &#xHHH; (also &#X...;, any case of digits);
    // backslash: \xHH, \uHHHH, \UHHHHHHHH.
    enum class Style { xml, backslash };

    explicit ReferenceResolver(Style style) : style_(style) {}
    ReferenceResolver(const ReferenceResolver &) = delete;
    ReferenceResolver &operator=(const ReferenceResolver &) = delete;

    // Writes n bytes of UTF-8 text with each well-formed reference to a
    // character (any code point but NUL and the surrogates) replaced by the
    // character; anything else stays as it is.  What may be the start of a
    // reference is held until the text goes on.
    bool write(const char *p, size_t n, Output &out);
    // The end of an input: what is held is text.
    bool finish(Output &out);
    uint64_t resolved() const { return resolved_; }

private:
    enum class Parse { more, done, broken };
    Parse parse(uint32_t *value) const;
    bool stage(const char *p, size_t n, Output &out);
    bool scan(const char *p, size_t n, Output &out);
    bool flush(Output &out);

    static constexpr size_t LONGEST = 10; // "&#1114111;", "\U0010ffff"
    Style style_;
    char held_[LONGEST + 1];
    size_t held_len_ = 0;
    char stage_[1 << 16];
    size_t stage_len_ = 0;
    uint64_t resolved_ = 0;
};

} // namespace icvconv

#endif
