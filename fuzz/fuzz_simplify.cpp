// The simplification stage given any bytes, whole and in pieces.  The first
// bytes choose the output room (from the longest single output up) and the
// cuts; the rest is the text.  Converted in pieces with that room, the text
// must come out exactly as converted whole, every call must take its whole
// input unless the room ran out, and the end of the text may write no more
// than what ICV_SIMPLIFY_MAX_HELD held bytes can become.  Inputs and outputs
// end at guard pages.
#include <errno.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "icv_simplify.h"

using icv_fuzz::Cursor;
using icv_fuzz::GuardedBuffer;

namespace {

constexpr size_t kMaxText = 1 << 14;
// A held byte becomes at most 4/3 of a byte (3-byte character, 4-byte form).
constexpr size_t kMaxEndOutput = ICV_SIMPLIFY_MAX_HELD / 3 * 4 + 4;

GuardedBuffer *g_in;
GuardedBuffer *g_out;

// One call's input (or the end, when end) through as many calls as the room
// needs; appends the output.  Returns the bytes the last call wrote.
size_t feed(icv_simplifier *s, const unsigned char *text, size_t n, size_t room, bool end,
            std::string &out)
{
    char *in = end ? nullptr : (char *)g_in->place(text, n);
    size_t left = n;
    for (;;) {
        char *o0 = (char *)g_out->place(room);
        char *o = o0;
        size_t r = room;
        size_t ret = icv_simplify(s, end ? nullptr : &in, end ? nullptr : &left, &o, &r);
        FUZZ_CHECK(o - o0 == (ptrdiff_t)(room - r));
        FUZZ_CHECK(g_out->intact_before((unsigned char *)o0));
        out.append(o0, room - r);
        if (ret != (size_t)-1) {
            FUZZ_CHECK(left == 0);
            return room - r;
        }
        FUZZ_CHECK(errno == E2BIG);
        FUZZ_CHECK(r < room);  // the room holds any single output
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_in = new GuardedBuffer(kMaxText);
    g_out = new GuardedBuffer(kMaxText * 2 + 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Cursor c{data, size};
    const size_t room = 42 + c.u8();
    std::vector<size_t> cuts;
    for (int i = 0; i < 4; i++)
        cuts.push_back(c.u16());
    const unsigned char *text = c.p;
    const size_t n = c.n < kMaxText ? c.n : kMaxText;

    icv_simplifier *s = icv_simplifier_new();
    FUZZ_CHECK(s != nullptr);
    std::string whole;
    feed(s, text, n, 2 * n + 256, false, whole);
    FUZZ_CHECK(feed(s, nullptr, 0, 4096, true, whole) <= kMaxEndOutput);

    std::string pieces;
    size_t at = 0;
    for (size_t cut : cuts) {
        const size_t len = n - at == 0 ? 0 : cut % (n - at + 1);
        feed(s, text + at, len, room, false, pieces);
        at += len;
    }
    feed(s, text + at, n - at, room, false, pieces);
    feed(s, nullptr, 0, room, true, pieces);
    FUZZ_CHECK(pieces == whole);
    icv_simplifier_free(s);
    return 0;
}
