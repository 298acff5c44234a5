/*
 * Builds a converter by hand over two given descriptors, runs single conversion calls on freshly
 * allocated blocks, and renders bytes and outcomes as text for failure messages. A Converter owns
 * its converter_state from construction to destruction; convert borrows that state and returns a
 * Call by value, so nothing in the result refers to the freed buffers. SpineTest brackets each
 * test, clearing the logs before it and turning recorded violations into failures after it.
 */
#include "converter.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <cstdio>
#include <ostream>

#include "test_encodings.h"

namespace icv_test {

std::string hex_bytes(const unsigned char *bytes, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i > 0)
            s += ' ';
        s += buf;
    }
    return s;
}

std::string hex_bytes(const std::string &bytes)
{
    return hex_bytes((const unsigned char *)bytes.data(), bytes.size());
}

Converter::Converter(const encoding_desc *from, const encoding_desc *to, uint32_t flags)
{
    st_ = (converter_state *)calloc(1, sizeof(converter_state));
    st_->from_enc = from;
    st_->to_enc = to;
    open_result_ = _generic_iconv_open(st_);
    // Stored after the open call, so the caller's flags stand whatever that call left in the
    // field.
    st_->flags = flags;
}

Converter::~Converter() { _icv_close(st_); }

Call convert(converter_state *st, const std::string &input, size_t room, Entry entry)
{
    // malloc(0) may return null, which would be the call without input.
    char *in_block = (char *)malloc(input.size() > 0 ? input.size() : 1);
    char *out_block = (char *)malloc(room > 0 ? room : 1);
    memcpy(in_block, input.data(), input.size());
    // A byte the call counts as written but never stores shows up as EE, not as leftover heap
    // content.
    memset(out_block, 0xEE, room > 0 ? room : 1);

    char *in = in_block;
    char *out = out_block;
    size_t inleft = input.size();
    size_t outleft = room;
    errno = EDOM;
    const size_t result = entry == Entry::icv_iconv
                              ? _icv_iconv(st, &in, &inleft, &out, &outleft)
                              : _generic_iconv(st, &in, &inleft, &out, &outleft);
    // Saved at once, because the checks and free below may change errno.
    const int err = errno;

    Call c{result, err, (size_t)(in - in_block), inleft, std::string(out_block, out), outleft};
    EXPECT_EQ(c.consumed + c.inleft, input.size()) << "input pointer and count disagree";
    EXPECT_EQ(c.out.size() + c.outleft, room) << "output pointer and count disagree";
    free(in_block);
    free(out_block);
    return c;
}

std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << "{result " << (c.result == (size_t)-1 ? std::string("-1") : std::to_string(c.result))
              << ", errno " << c.err << ", consumed " << c.consumed << ", inleft " << c.inleft
              << ", out [" << hex_bytes(c.out) << "], outleft " << c.outleft << "}";
}

HeapBytes::HeapBytes(const std::string &bytes) : size_(bytes.size())
{
    // malloc(0) may give null; keep a real, zero-sized-in-use block instead.
    data_ = (unsigned char *)malloc(size_ > 0 ? size_ : 1);
    memcpy(data_, bytes.data(), size_);
}

HeapBytes::~HeapBytes() { free(data_); }

namespace {

// Puts a backslash before each regex metacharacter so that the text matches literally: p[i]
// becomes p\[i\].
std::string escape_regex(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (std::string("\\.[]{}()*+?^$|").find(ch) != std::string::npos)
            out += '\\';
        out += ch;
    }
    return out;
}

} // namespace

std::string assertion_pattern(const std::string &function, const std::string &expression)
{
    const std::string f = escape_regex(function);
    const std::string e = escape_regex(expression);
    return "(" + f + ".*" + e + "|" + e + ".*" + f + ")";
}

void SpineTest::SetUp() { clear_test_logs(); }

void SpineTest::TearDown()
{
    // ADD_FAILURE does not stop the loop, so every recorded violation is reported.
    for (const std::string &v : contract_violations())
        ADD_FAILURE() << "descriptor contract broken by the engine: " << v;
}

} // namespace icv_test
