// The encodings on raw bytes: the EUC-CN methods, and the UTF-8 and GB2312
// readers and writers reached through utf8_desc and gb2312_desc.  Input
// always ends at a guard page, so reading one byte too far faults; output
// rooms end there too and are tried from 0 up.  Results are checked against
// the documented contracts, and what is read is written back and read again.
#include <errno.h>

#include "fuzz_support.h"
#include "generic_iconv/generic_iconv.h"
#include "encodings/zh_CN.EUC.h"

using icv_fuzz::GuardedBuffer;

namespace {

constexpr size_t MAX_INPUT = 4096;
constexpr int ERRNO_SENTINEL = 12345;
constexpr unsigned NO_INC = 0xDEADBEEFu;

GuardedBuffer *g_in;
GuardedBuffer *g_out;

bool gb_byte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// __mbtowc_euc_euccn on the first n bytes at s, which end at the guard page.
void check_mbtowc(const unsigned char *s, size_t n)
{
    int expect_ret;
    int expect_errno = ERRNO_SENTINEL;
    uint32_t expect_wc = 0;
    if (n == 0) {
        expect_ret = -1;
    } else if (s[0] <= 0x7F) {
        expect_ret = s[0] != 0 ? 1 : 0;
        expect_wc = s[0];
    } else if (!gb_byte(s[0])) {
        expect_ret = -1;
        expect_errno = EILSEQ;
    } else if (n < 2) {
        expect_ret = -1;
    } else if (!gb_byte(s[1])) {
        expect_ret = -1;
        expect_errno = EILSEQ;
    } else {
        expect_ret = 2;
        expect_wc = 0x30000000u | (uint32_t)(s[0] & 0x7F) << 7 | (s[1] & 0x7Fu);
    }

    for (int with_pwc = 0; with_pwc < 2; with_pwc++) {
        uint32_t wc = NO_INC;
        errno = ERRNO_SENTINEL;
        const int ret = __mbtowc_euc_euccn(nullptr, with_pwc ? &wc : nullptr, (const char *)s, n);
        FUZZ_CHECK(ret == expect_ret && errno == expect_errno);
        if (with_pwc)
            FUZZ_CHECK(wc == (expect_ret >= 0 ? expect_wc : NO_INC));
    }

    if (expect_ret == 2) {
        char *back = (char *)g_out->place(2);
        errno = ERRNO_SENTINEL;
        FUZZ_CHECK(__wctomb_euc_euccn(nullptr, back, expect_wc) == 2 && errno == ERRNO_SENTINEL);
        FUZZ_CHECK((unsigned char)back[0] == s[0] && (unsigned char)back[1] == s[1]);
    }
}

// __wctomb_euc_euccn into two bytes that end at the guard page.
void check_wctomb(uint32_t wc)
{
    unsigned char *s = g_out->place(2);
    s[0] = s[1] = 0x5A;
    errno = ERRNO_SENTINEL;
    const int ret = __wctomb_euc_euccn(nullptr, (char *)s, wc);
    FUZZ_CHECK(errno == ERRNO_SENTINEL);
    FUZZ_CHECK(g_out->intact_before(s));
    if (wc == 0xFFFFFFFFu) {
        FUZZ_CHECK(ret == -1);
    } else if (wc <= 0x7F) {
        FUZZ_CHECK(ret == 1 && s[0] == wc && s[1] == 0x5A);
    } else {
        const unsigned b0 = ((wc >> 7) & 0x7F) | 0x80, b1 = (wc & 0x7F) | 0x80;
        const bool ok = (wc & 0x30000000u) == 0x30000000u && gb_byte(b0) && gb_byte(b1);
        FUZZ_CHECK(ret == (ok ? 2 : -1));
        if (ok) {
            FUZZ_CHECK(s[0] == b0 && s[1] == b1);
            uint32_t back = 0;
            FUZZ_CHECK(__mbtowc_euc_euccn(nullptr, &back, (const char *)s, 2) == 2);
            FUZZ_CHECK(back == (0x30000000u | (wc & 0x3FFF)));
        }
    }
    FUZZ_CHECK(__wctomb_euc_euccn(nullptr, nullptr, wc) == 0);
}

// Writes inc with output_char into every room from 0 to `need` bytes: E2BIG
// and nothing written below `need`, exactly `need` bytes from there on.
// Returns the bytes written with room `need`.
const unsigned char *check_output(const encoding_desc &d, bool wide, unsigned inc, size_t need)
{
    for (size_t room = 0; room <= need; room++) {
        converter_state st{};
        unsigned char *out = g_out->place(room);
        memset(out, 0x5A, room);
        const int ret = wide ? d.output_wchar(&st, inc, out, room) : d.output_char(&st, inc, out, room);
        FUZZ_CHECK(g_out->intact_before(out));
        if (room < need) {
            FUZZ_CHECK(ret == 0 && st._errno == E2BIG);
            for (size_t i = 0; i < room; i++)
                FUZZ_CHECK(out[i] == 0x5A);
        } else {
            FUZZ_CHECK(ret == (int)need && st._errno == 0);
            return out;
        }
    }
    return nullptr;
}

size_t utf8_length(unsigned u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : u < 0x200000 ? 4 : u < 0x4000000 ? 5 : 6;
}

// A code point through GB2312: no equivalent, or an inc that maps back.
void check_gb2312_of(unsigned u)
{
    unsigned inc = NO_INC;
    const int ret = gb2312_desc.ucs4_to_inc(&inc, &u, sizeof u);
    if (ret == 0) {
        FUZZ_CHECK(inc == NO_INC && u >= 0x80);
        return;
    }
    FUZZ_CHECK(ret == 4);
    if (u < 0x80) {
        FUZZ_CHECK(inc == u);
    } else {
        FUZZ_CHECK(inc >= 0xA1A1 && inc <= 0xF7FE && gb_byte(inc >> 8) && gb_byte(inc & 0xFF));
        unsigned back[8];
        size_t back_len = 0;
        FUZZ_CHECK(gb2312_desc.inc_to_ucs4(back, &back_len, inc) == 4);
        FUZZ_CHECK(back_len == 4 && back[0] == u);
    }
    check_output(gb2312_desc, false, inc, u < 0x80 ? 1 : 2);
}

// gb2312_inc_to_ucs4 of any two-byte inc: only a first byte A1..F7 with a
// second A1..FE can map, and what maps comes back to the same inc.
void check_gb2312_inc(unsigned b0, unsigned b1)
{
    if (b0 == 0)
        return; // a one-byte inc
    const unsigned inc = b0 << 8 | b1;
    unsigned ucs4[8] = {NO_INC};
    size_t len = 0;
    const int mapped = gb2312_desc.inc_to_ucs4(ucs4, &len, inc);
    FUZZ_CHECK(mapped == 0 || mapped == 4);
    if (mapped == 4) {
        FUZZ_CHECK(b0 >= 0xA1 && b0 <= 0xF7 && gb_byte(b1) && len == 4);
        unsigned back = NO_INC;
        FUZZ_CHECK(gb2312_desc.ucs4_to_inc(&back, ucs4, 4) == 4 && back == inc);
    } else {
        FUZZ_CHECK(ucs4[0] == NO_INC);
    }
}

// read_char of UTF-8 over the whole input, one character after another.
void walk_utf8(const unsigned char *p, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        converter_state st{};
        unsigned inc = NO_INC;
        const int ret = utf8_desc.read_char(&st, p + pos, n - pos, &inc);
        const unsigned b = p[pos];
        const int len = b < 0x80 ? 1 : b < 0xC2 ? -1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4
                        : b < 0xFC ? 5 : b < 0xFE ? 6 : -1;
        if (len < 0) {
            FUZZ_CHECK(ret == 1 && st._errno == EILSEQ && inc == NO_INC);
            pos += 1;
            continue;
        }
        int k = 1;
        while (k < len && pos + (size_t)k < n && (p[pos + k] & 0xC0) == 0x80)
            k++;
        if (k < len && pos + (size_t)k == n) {
            FUZZ_CHECK(ret == 0 && st._errno == EINVAL && inc == NO_INC);
            return;
        }
        if (k < len) {
            // The sequence is the bytes before the one that breaks it.
            FUZZ_CHECK(ret == k && st._errno == EILSEQ && inc == NO_INC);
            pos += (size_t)k;
            continue;
        }
        static const unsigned lead_mask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        unsigned value = b & lead_mask[len];
        for (int i = 1; i < len; i++)
            value = value << 6 | (p[pos + i] & 0x3Fu);
        if (utf8_length(value) != (size_t)len) {
            // Overlong: illegal over the whole sequence.
            FUZZ_CHECK(ret == len && st._errno == EILSEQ && inc == NO_INC);
            pos += (size_t)len;
            continue;
        }
        FUZZ_CHECK(ret == len && st._errno == 0 && inc == value);

        unsigned ucs4[8];
        size_t ucs4_len = 0;
        FUZZ_CHECK(utf8_desc.inc_to_ucs4(ucs4, &ucs4_len, inc) == 4);
        FUZZ_CHECK(ucs4_len == 4 && ucs4[0] == value);

        // Written back in the shortest form, which reads as the same value.
        const size_t need = utf8_length(value);
        const unsigned char *w = check_output(utf8_desc, false, inc, need);
        FUZZ_CHECK(memcmp(w, p + pos, need) == 0);
        converter_state again{};
        unsigned reread = NO_INC;
        FUZZ_CHECK(utf8_desc.read_char(&again, w, need, &reread) == (int)need && reread == value);

        check_gb2312_of(value);
        pos += (size_t)len;
    }
}

void walk_gb2312(const unsigned char *p, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        converter_state st{};
        unsigned inc = NO_INC;
        const int ret = gb2312_desc.read_char(&st, p + pos, n - pos, &inc);
        const unsigned b0 = p[pos];
        if (b0 < 0x80) {
            FUZZ_CHECK(ret == 1 && st._errno == 0 && inc == b0);
        } else if (b0 >= 0xA1 && b0 <= 0xF7) {
            if (n - pos < 2) {
                FUZZ_CHECK(ret == 0 && st._errno == EINVAL && inc == NO_INC);
                return;
            }
            if (!gb_byte(p[pos + 1])) {
                // Only the first byte; the second is read again.
                FUZZ_CHECK(ret == 1 && st._errno == EILSEQ && inc == NO_INC);
                pos += 1;
                continue;
            }
            FUZZ_CHECK(ret == 2 && st._errno == 0 && inc == (b0 << 8 | p[pos + 1]));
        } else {
            FUZZ_CHECK(ret == 1 && st._errno == EILSEQ && inc == NO_INC);
            pos += 1;
            continue;
        }

        // Assigned codes map to a code point that maps back to them.
        unsigned ucs4[8];
        size_t ucs4_len = 0;
        const int mapped = gb2312_desc.inc_to_ucs4(ucs4, &ucs4_len, inc);
        FUZZ_CHECK(mapped == 0 || mapped == 4);
        if (mapped == 4) {
            FUZZ_CHECK(ucs4_len == 4);
            unsigned back = NO_INC;
            FUZZ_CHECK(gb2312_desc.ucs4_to_inc(&back, ucs4, ucs4_len) == 4 && back == inc);
        } else {
            FUZZ_CHECK(ret == 2);
        }
        const unsigned char *w = check_output(gb2312_desc, false, inc, (size_t)ret);
        FUZZ_CHECK(memcmp(w, p + pos, (size_t)ret) == 0);

        // The wide form of the same character.
        const unsigned char *wide = check_output(gb2312_desc, true, inc, 4);
        uint32_t wc;
        memcpy(&wc, wide, 4);
        uint32_t expect = 0;
        FUZZ_CHECK(__mbtowc_euc_euccn(nullptr, &expect, (const char *)p + pos, (size_t)ret) ==
                   (inc == 0 ? 0 : ret));
        FUZZ_CHECK(wc == expect);
        pos += (size_t)ret;
    }
}

// read_wchar of both encodings over 4-byte units.
void walk_wide(const unsigned char *p, size_t n)
{
    for (size_t pos = 0; pos < n; pos += 4) {
        uint32_t w = 0;
        if (n - pos >= 4)
            memcpy(&w, p + pos, 4);

        converter_state st{};
        unsigned inc = NO_INC;
        int ret = utf8_desc.read_wchar(&st, p + pos, n - pos, &inc);
        if (n - pos < 4) {
            FUZZ_CHECK(ret == 0 && st._errno == EINVAL);
        } else if (w == 0xFFFE || w == 0xFFFF) {
            FUZZ_CHECK(ret == 4 && st._errno == EILSEQ && inc == NO_INC);
        } else {
            FUZZ_CHECK(ret == 4 && st._errno == 0 && inc == w);
            const unsigned char *o = check_output(utf8_desc, true, inc, 4);
            FUZZ_CHECK(memcmp(o, p + pos, 4) == 0);
        }

        converter_state gs{};
        inc = NO_INC;
        ret = gb2312_desc.read_wchar(&gs, p + pos, n - pos, &inc);
        if (n - pos < 4) {
            FUZZ_CHECK(ret == 0 && gs._errno == EINVAL);
            continue;
        }
        FUZZ_CHECK(ret == 4);
        char mb[2];
        const int mb_len = w == 0 ? 1 : __wctomb_euc_euccn(nullptr, mb, w);
        if (mb_len <= 0) {
            FUZZ_CHECK(gs._errno == EILSEQ && inc == NO_INC);
            continue;
        }
        FUZZ_CHECK(gs._errno == 0);
        FUZZ_CHECK(inc == (mb_len == 1 ? (w & 0x7F) : ((unsigned char)mb[0] << 8 | (unsigned char)mb[1])));
        // Whatever the wide reader delivers, the narrow side can take.
        unsigned ucs4[8];
        size_t ucs4_len = 0;
        const int mapped = gb2312_desc.inc_to_ucs4(ucs4, &ucs4_len, inc);
        FUZZ_CHECK(mapped == 0 || mapped == 4);
        const unsigned char *o = check_output(gb2312_desc, true, inc, 4);
        uint32_t back;
        memcpy(&back, o, 4);
        FUZZ_CHECK(back == (w <= 0x7F ? w : (0x30000000u | (w & 0x3FFF))));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)icv_fuzz::hold_translit_library();
    g_in = new GuardedBuffer(MAX_INPUT);
    g_out = new GuardedBuffer(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t n = size < MAX_INPUT ? size : MAX_INPUT;

    // The methods on the start of the input, cut at every length up to 3.
    for (size_t k = 0; k <= 3 && k <= n; k++)
        check_mbtowc(g_in->place(data, k), k);
    FUZZ_CHECK(__mbtowc_euc_euccn(nullptr, nullptr, nullptr, 0) == 0);
    for (size_t pos = 0; pos + 4 <= n && pos < 64; pos += 4) {
        uint32_t wc;
        memcpy(&wc, data + pos, 4);
        check_wctomb(wc);
    }

    const unsigned char *p = g_in->place(data, n);
    walk_utf8(p, n);
    walk_gb2312(p, n);
    walk_wide(p, n);
    for (size_t pos = 0; pos + 4 <= n && pos < 64; pos += 4) {
        uint32_t u;
        memcpy(&u, p + pos, 4);
        check_gb2312_of(u);
    }
    for (size_t pos = 0; pos + 2 <= n && pos < 64; pos += 2)
        check_gb2312_inc(p[pos], p[pos + 1]);
    return 0;
}
