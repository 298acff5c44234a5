// The UTF-8 form of a code point, as tests build their inputs and expected
// outputs; written out here so that no test derives it from the code it checks.
#ifndef ICV_TEST_UTF8_ENCODE_H
#define ICV_TEST_UTF8_ENCODE_H

#include <string>

namespace icv_test {

inline std::string utf8(char32_t u)
{
    std::string s;
    if (u < 0x80) {
        s += (char)u;
    } else if (u < 0x800) {
        s += (char)(0xC0 | u >> 6);
        s += (char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += (char)(0xE0 | u >> 12);
        s += (char)(0x80 | (u >> 6 & 0x3F));
        s += (char)(0x80 | (u & 0x3F));
    } else {
        s += (char)(0xF0 | u >> 18);
        s += (char)(0x80 | (u >> 12 & 0x3F));
        s += (char)(0x80 | (u >> 6 & 0x3F));
        s += (char)(0x80 | (u & 0x3F));
    }
    return s;
}

} // namespace icv_test

#endif
