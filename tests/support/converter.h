// Test helpers around a converter: one set up by hand over any two
// descriptors, one call of the conversion routine with exactly sized
// buffers, and readable byte strings.
#ifndef ICV_TEST_CONVERTER_H
#define ICV_TEST_CONVERTER_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "call_result.h"
#include "entry.h"
#include "generic_iconv/generic_iconv.h"

namespace icv_test {

// Bytes as "61 D6 D0", for messages and comparisons.
std::string hex_bytes(const std::string &bytes);
std::string hex_bytes(const unsigned char *bytes, size_t n);

// A converter_state allocated zero-filled with calloc, from_enc / to_enc set
// and _generic_iconv_open called; closed with _icv_close.
class Converter {
public:
    Converter(const encoding_desc *from, const encoding_desc *to, uint32_t flags = 0);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    converter_state *st() const { return st_; }
    int open_result() const { return open_result_; }
    void set_one_shot() { st_->via_iconvstr = 1; }

private:
    converter_state *st_;
    int open_result_;
};

// The outcome of one converting call.
struct Call {
    size_t result;
    int err;          // errno right after the call
    size_t consumed;  // input pointer advance
    size_t inleft;    // input count on return
    std::string out;  // bytes between the old and the new output pointer
    size_t outleft;   // output count on return
};

// Converts input with exactly `room` bytes of output, both buffers heap
// blocks of exactly that size so that any access past them is caught under
// AddressSanitizer.  errno is set to EDOM before the call.  Checks that the
// pointers and counts moved together.
Call convert(converter_state *st, const std::string &input, size_t room,
             Entry entry = Entry::icv_iconv);

std::ostream &operator<<(std::ostream &os, const Call &c);

// A heap copy of exactly these bytes: reading past them shows under
// AddressSanitizer.
class HeapBytes {
public:
    explicit HeapBytes(const std::string &bytes);
    ~HeapBytes();
    HeapBytes(const HeapBytes &) = delete;
    HeapBytes &operator=(const HeapBytes &) = delete;
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }

private:
    unsigned char *data_;
    size_t size_;
};

// A death-test pattern for an assertion failure that prints the expression
// text exactly and names the function (in either order).
std::string assertion_pattern(const std::string &function, const std::string &expression);

// Fails the test when a test descriptor saw the engine break its promises.
// Test suites over the test descriptors derive their fixtures from this.
class SpineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace icv_test

#endif
