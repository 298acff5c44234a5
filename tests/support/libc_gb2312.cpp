/*
 * Compares the C library's iconv converter for one charset with the mapping text, first decoding
 * and then encoding, and gives an empty string when they agree or a short account when they do
 * not. The decoding pass also builds the inverse map that the encoding pass checks against, so the
 * two loops cannot be swapped. The result is remembered per charset.
 */
#include "libc_gb2312.h"

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#ifndef ICV_GB2312_MAPPING_TXT
#error "ICV_GB2312_MAPPING_TXT must name tools/gb2312/gb2312_mapping.txt"
#endif

namespace {

// EUC-CN code -> code point, from the mapping text.
bool read_mapping(std::map<unsigned, unsigned> &m, std::string &why)
{
    std::ifstream in(ICV_GB2312_MAPPING_TXT);
    if (!in) {
        why = "cannot read " ICV_GB2312_MAPPING_TXT;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        unsigned code, cp;
        // Both numbers must parse or the whole read fails; text after the second one is ignored. A
        // code listed twice keeps its last value.
        if (std::sscanf(line.c_str(), "0x%X\t0x%X", &code, &cp) != 2) {
            why = "bad line in " ICV_GB2312_MAPPING_TXT ": " + line;
            return false;
        }
        m[code] = cp;
    }
    return true;
}

// Converts in whole with cd; false if the C library rejects any of it.
bool convert(iconv_t cd, const char *in, size_t inlen, std::string &out)
{
    char buf[16];
    char *ip = const_cast<char *>(in);
    char *op = buf;
    size_t il = inlen, ol = sizeof buf;
    // Success needs both a result without error and no input left over.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0;
    // Puts the descriptor back in its initial state, since one descriptor serves thousands of
    // calls and a failed one must not affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(buf, op);
    return ok;
}

std::string hex(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

class Differences {
  public:
    void add(const std::string &what)
    {
        // Only the first five differences are spelled out, while all are counted. The increment
        // comes before the separator is chosen, so the first entry gets none.
        if (count_++ < 5)
            list_ << (count_ > 1 ? "; " : "") << what;
    }
    std::string text() const
    {
        if (count_ == 0)
            return "";
        return std::to_string(count_) + " differences: " + list_.str() + (count_ > 5 ? "; ..." : "");
    }

  private:
    std::ostringstream list_;
    size_t count_ = 0;
};

std::string compute(const char *charset)
{
    std::map<unsigned, unsigned> mapping;
    std::string why;
    if (!read_mapping(mapping, why))
        return why;
    iconv_t dec = iconv_open("UTF-32LE", charset);
    iconv_t enc = iconv_open(charset, "UTF-32LE");
    // Either open may have failed alone, so only the descriptor that did open is closed.
    if (dec == (iconv_t)-1 || enc == (iconv_t)-1) {
        if (dec != (iconv_t)-1)
            iconv_close(dec);
        if (enc != (iconv_t)-1)
            iconv_close(enc);
        return std::string("no converter for ") + charset;
    }

    Differences diff;
    std::map<unsigned, unsigned> code_of;
    std::string out;
    for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const unsigned code = b0 << 8 | b1;
            const char in[2] = {(char)b0, (char)b1};
            // Zero stands for "nothing" in both got and want. The four bytes are joined lowest
            // first: 7E 4E 00 00 gives U+4E7E.
            unsigned got = 0;
            if (convert(dec, in, 2, out) && out.size() == 4)
                got = (unsigned char)out[0] | (unsigned char)out[1] << 8 |
                      (unsigned char)out[2] << 16 | (unsigned)(unsigned char)out[3] << 24;
            const auto it = mapping.find(code);
            const unsigned want = it == mapping.end() ? 0 : it->second;
            if (got != want)
                diff.add(hex(code) + " decodes to " + (got ? "U+" + hex(got) : "nothing") +
                         ", not " + (want ? "U+" + hex(want) : "nothing"));
            if (want)
                code_of[want] = code;
        }
    }
    for (unsigned u = 0x80; u <= 0xFFFF; u++) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const char in[4] = {(char)(u & 0xFF), (char)(u >> 8), 0, 0};
        unsigned got = 0;
        // Two bytes are joined lead byte first. Any other length becomes a value above FFFF, which
        // no two-byte code can equal: three bytes give 0x10003 and are reported as a difference.
        if (convert(enc, in, 4, out))
            got = out.size() == 2 ? (unsigned char)out[0] << 8 | (unsigned char)out[1]
                                  : 0x10000 | (unsigned)out.size();
        const auto it = code_of.find(u);
        const unsigned want = it == code_of.end() ? 0 : it->second;
        if (got != want)
            diff.add("U+" + hex(u) + " encodes to " + (got ? hex(got) : "nothing") + ", not " +
                     (want ? hex(want) : "nothing"));
    }
    iconv_close(dec);
    iconv_close(enc);
    return diff.text();
}

} // namespace

std::string libc_gb2312_mismatch(const char *charset)
{
    // Failures to read the mapping or open a converter are kept as well, and are not tried again.
    static std::map<std::string, std::string> known;
    const auto it = known.find(charset);
    if (it != known.end())
        return it->second;
    return known[charset] = compute(charset);
}
