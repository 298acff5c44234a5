// _icv_iconvstr with any flags word, any input and any output room.  The
// input lies in read-only memory and both arrays end at a guard page.  Each
// call is checked against its contract and against the same conversion made
// by hand (a converter marked one-shot, one conversion, the flush rule), and
// a call with little room against the call with ample room: the output must
// be a prefix of it, ending with as many whole characters as fit.
//
// Input layout: u32 flags, u16 output room, then the text.
#include <errno.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "generic_iconv/generic_iconv.h"

using icv_fuzz::Cursor;
using icv_fuzz::GuardedBuffer;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t MAX_TEXT = 4096;
constexpr int ERRNO_SENTINEL = 12345;

GuardedBuffer *g_in;
GuardedBuffer *g_out;

struct Result {
    size_t ret;
    int err;
    size_t inleft;
    size_t outleft;
    Bytes out;
    bool operator==(const Result &o) const
    {
        return ret == o.ret && err == o.err && inleft == o.inleft && outleft == o.outleft &&
               out == o.out;
    }
};

Result oneshot(const unsigned char *in, size_t len, size_t room, int flags)
{
    unsigned char *out = g_out->place(room);
    size_t inleft = len, outleft = room;
    errno = ERRNO_SENTINEL;
    const size_t ret = _icv_iconvstr((const char *)in, &inleft, (char *)out, &outleft, flags);
    Result r{ret, errno, inleft, outleft, {}};
    FUZZ_CHECK(g_out->intact_before(out));
    FUZZ_CHECK(inleft <= len && outleft <= room);
    r.out.assign(out, out + (room - outleft));
    return r;
}

// The one-shot rule spelled out: a converter of its own with the two
// permitted flags, marked one-shot; one conversion; the flush unless it
// ended with E2BIG; errno of a failed conversion kept.
Result by_hand(const unsigned char *in, size_t len, size_t room, int flags, bool generic)
{
    unsigned char *out = g_out->place(room);
    void *cd = _icv_open_attr(flags & (int)(BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST), nullptr);
    FUZZ_CHECK(cd != (void *)-1);
    converter_state *st = (converter_state *)cd;
    st->via_iconvstr = 1;
    char *ip = (char *)in, *op = (char *)out;
    size_t inleft = len, outleft = room;
    errno = ERRNO_SENTINEL;
    size_t ret = generic ? _generic_iconv(st, &ip, &inleft, &op, &outleft)
                         : _icv_iconv(cd, &ip, &inleft, &op, &outleft);
    const int conv_errno = st->_errno;
    if (conv_errno == 0) {
        if (_icv_iconv(cd, nullptr, &inleft, &op, &outleft) == (size_t)-1)
            ret = (size_t)-1;
    } else if (conv_errno == EILSEQ || conv_errno == EINVAL) {
        _icv_iconv(cd, nullptr, &inleft, &op, &outleft);
        errno = conv_errno;
    }
    Result r{ret, errno, inleft, outleft, {}};
    _icv_close(cd);
    r.out.assign(out, out + (room - outleft));
    return r;
}

// The character NUL at p: the byte 00 only.  Its overlong forms (E0 80 80,
// F0 80 80 80, ...) are illegal input.
bool nul_at(const unsigned char *p) { return p[0] == 0; }

bool is_prefix(const Bytes &a, const Bytes &b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)icv_fuzz::hold_translit_library();
    g_in = new GuardedBuffer(MAX_TEXT);
    g_out = new GuardedBuffer(2 * MAX_TEXT + 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Cursor c{data, size};
    const int flags = (int)c.u32();
    const size_t room = c.u16() % (2 * MAX_TEXT + 64);
    const size_t len = c.n < MAX_TEXT ? c.n : MAX_TEXT;

    g_in->set_read_only(false);
    const unsigned char *in = g_in->place(c.p, len);
    g_in->set_read_only(true);

    const Result r = oneshot(in, len, room, flags);
    const size_t consumed = len - r.inleft;
    const int masked = flags & (int)(BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST);

    if (r.ret == (size_t)-1) {
        FUZZ_CHECK(r.err == E2BIG || r.err == EILSEQ || r.err == EINVAL);
        FUZZ_CHECK(r.inleft > 0);
        if (masked & BEHAV_ILLEGAL_SUBST)
            FUZZ_CHECK(r.err == E2BIG);
    } else {
        FUZZ_CHECK(r.err == 0);
        FUZZ_CHECK(r.ret <= consumed);
        // A successful call stops only at the end or before a NUL.
        if (r.inleft > 0)
            FUZZ_CHECK(!(masked & BEHAV_SKIP_NUL) && nul_at(in + consumed));
    }
    // NUL is never written: it ends the conversion or is skipped.
    for (unsigned char b : r.out)
        FUZZ_CHECK(b != 0);

    // Bits beyond the two permitted ones change nothing.
    FUZZ_CHECK(oneshot(in, len, room, masked) == r);
    FUZZ_CHECK(by_hand(in, len, room, flags, false) == r);
    FUZZ_CHECK(by_hand(in, len, room, flags, true) == r);

    // Against ample room (each input byte gives at most two output bytes).
    const Result big = oneshot(in, len, 2 * len + 2, flags);
    FUZZ_CHECK(!(big.ret == (size_t)-1 && big.err == E2BIG));
    const size_t w = big.out.size();
    if (room > w) {
        FUZZ_CHECK(r == Result({big.ret, big.err, big.inleft, room - w, big.out}));
    } else if (room == w && !(r.ret == (size_t)-1 && r.err == E2BIG)) {
        FUZZ_CHECK(r == Result({big.ret, big.err, big.inleft, 0, big.out}));
    } else {
        // Stopped by the room: E2BIG after as many whole characters as fit
        // (one or two bytes each here, no markers in a one-shot converter);
        // with the room used up exactly, input that would write nothing is
        // left unconsumed too.
        FUZZ_CHECK(r.ret == (size_t)-1 && r.err == E2BIG);
        FUZZ_CHECK(is_prefix(r.out, big.out));
        FUZZ_CHECK(r.out.size() + 1 >= room);
        FUZZ_CHECK(r.inleft >= big.inleft);
    }
    return 0;
}
