// The lossless round trip through markers, and the reverse module alone.
//
// Both modules are loaded as the iconv framework loads them (dlopen, entry
// points by name): UTF-8%GB2312.so and GB2312%UTF-8.so.
//
//  1. The text X, if it holds no literal marker text (IL-- or NI-- and two
//     hexadecimal digits), is converted from UTF-8 to GB2312 with
//     BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX and back with BEHAV_ILLEGAL_UNHEX |
//     BEHAV_NONID_UNHEX, both in chunks with output room drawn per call; the
//     result must be X.  A character cut off by the end of X gets its IL--
//     markers from the caller, as icvconv writes them.
//  2. X as GB2312 input to the reverse module under the given flags: chunked
//     as in 1 must give what one call with ample room gives.
//
// Input layout: u32 seed of the chunk and room sizes, u16 flags for 2 (bit
// 15: _generic_iconv instead of _icv_iconv, for both parts), then X.
#include <dlfcn.h>
#include <errno.h>

#include <string>

#include "fuzz_support.h"

using icv_fuzz::Cursor;
using icv_fuzz::GuardedBuffer;

namespace {

using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using generic_fn = size_t (*)(converter_state *, char **, size_t *, char **, size_t *);

struct Module {
    void *(*open_attr)(int, void *);
    iconv_fn iconv;
    generic_fn generic;
    void (*close)(void *);
};

// One of a module's two converting routines, each called with its own type.
struct Routine {
    const Module *m;
    bool generic;
    size_t operator()(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) const
    {
        return generic ? m->generic((converter_state *)cd, in, inleft, out, outleft)
                       : m->iconv(cd, in, inleft, out, outleft);
    }
};

Module g_forward, g_reverse;
GuardedBuffer *g_in;
GuardedBuffer *g_out;
constexpr size_t MAX_TEXT = 4096;
constexpr int MARK = BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX;
constexpr int RESTORE = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;

void load(const char *path, Module &m)
{
    void *so = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr)
        fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    FUZZ_CHECK(so != nullptr);
    m.open_attr = (void *(*)(int, void *))dlsym(so, "_icv_open_attr");
    m.iconv = (iconv_fn)dlsym(so, "_icv_iconv");
    m.generic = (generic_fn)dlsym(so, "_generic_iconv");
    m.close = (void (*)(void *))dlsym(so, "_icv_close");
    FUZZ_CHECK(m.open_attr && m.iconv && m.generic && m.close);
}

// Chunk and room sizes from the input's seed.
struct Sizes {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    size_t chunk() { return next() % 8; }
    size_t room() { return next() % 13; }
};

struct Run {
    std::string out;
    int stop = 0;           // EILSEQ or EINVAL when input was left
    std::string unconsumed; // the input left at the stop
};

// One converting call on exactly placed buffers, so that a read or write
// past either faults at the guard page.
size_t call(const Routine &fn, void *cd, const std::string &in, size_t room, Run &r, size_t *inleft)
{
    g_in->set_read_only(false);
    unsigned char *ip0 = g_in->place(in.data(), in.size());
    g_in->set_read_only(true);
    unsigned char *op0 = g_out->place(room);
    char *ip = (char *)ip0, *op = (char *)op0;
    size_t il = in.size(), ol = room;
    errno = 0;
    const size_t ret = fn(cd, &ip, &il, &op, &ol);
    FUZZ_CHECK(il <= in.size() && ol <= room);
    FUZZ_CHECK((size_t)(ip - (char *)ip0) == in.size() - il);
    FUZZ_CHECK((size_t)(op - (char *)op0) == room - ol);
    FUZZ_CHECK(g_out->intact_before(op0));
    r.out.append((const char *)op0, room - ol);
    *inleft = il;
    return ret;
}

// The call without input, with room grown until it succeeds.
void finish(const Routine &fn, void *cd, size_t room, Run &r)
{
    for (;; room = room * 2 + 1) {
        unsigned char *op0 = g_out->place(room);
        char *op = (char *)op0;
        size_t ol = room;
        errno = 0;
        if (fn(cd, nullptr, nullptr, &op, &ol) != (size_t)-1) {
            r.out.append((const char *)op0, room - ol);
            return;
        }
        FUZZ_CHECK(errno == E2BIG && op == (char *)op0 && room < 4096);
    }
}

Run whole(const Module &m, const Routine &fn, int flags, const std::string &in)
{
    Run r;
    void *cd = m.open_attr(flags, nullptr);
    FUZZ_CHECK(cd != (void *)-1);
    size_t left;
    if (call(fn, cd, in, in.size() * 6 + 16, r, &left) == (size_t)-1) {
        FUZZ_CHECK(errno == EILSEQ || errno == EINVAL);
        r.stop = errno;
        r.unconsumed = in.substr(in.size() - left);
    }
    finish(fn, cd, 64, r);
    m.close(cd);
    return r;
}

Run chunked(const Module &m, const Routine &fn, int flags, const std::string &in, Sizes &sizes)
{
    Run r;
    void *cd = m.open_attr(flags, nullptr);
    FUZZ_CHECK(cd != (void *)-1);
    std::string pending;
    size_t pos = 0;
    while (r.stop == 0 && pos < in.size()) {
        const size_t n = std::min(sizes.chunk(), in.size() - pos);
        std::string buf = pending + in.substr(pos, n);
        pos += n;
        pending.clear();
        for (size_t room = sizes.room();; room = room * 2 + 1) {
            size_t left;
            const size_t ret = call(fn, cd, buf, room, r, &left);
            const int err = errno;
            buf.erase(0, buf.size() - left);
            if (ret != (size_t)-1)
                break;
            FUZZ_CHECK(err == E2BIG || err == EILSEQ || err == EINVAL);
            if (err == E2BIG) {
                FUZZ_CHECK(room < 4096);
                continue;
            }
            if (err == EINVAL)
                pending = buf;
            else {
                r.stop = err;
                r.unconsumed = buf + in.substr(pos);
            }
            break;
        }
    }
    if (r.stop == 0 && !pending.empty()) {
        r.stop = EINVAL;
        r.unconsumed = pending;
    }
    finish(fn, cd, sizes.room() / 2, r);
    m.close(cd);
    return r;
}

bool hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool has_marker_text(const std::string &s)
{
    for (size_t i = 0; i + 6 <= s.size(); i++)
        if ((s.compare(i, 4, "IL--") == 0 || s.compare(i, 4, "NI--") == 0) && hex_digit(s[i + 4]) &&
            hex_digit(s[i + 5]))
            return true;
    return false;
}

std::string markers(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes)
        s += std::string("IL--") + digits[b >> 4] + digits[b & 15];
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)icv_fuzz::hold_translit_library();
    load(ICV_FUZZ_FORWARD_MODULE, g_forward);
    load(ICV_FUZZ_REVERSE_MODULE, g_reverse);
    g_in = new GuardedBuffer(MAX_TEXT * 7 + 64);
    g_out = new GuardedBuffer(MAX_TEXT * 7 + 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Cursor c{data, size};
    const uint32_t seed = c.u32();
    const uint16_t control = c.u16();
    const std::string x((const char *)c.p, std::min(c.n, MAX_TEXT));
    const bool generic = control & 0x8000;
    const Routine forward_fn{&g_forward, generic}, reverse_fn{&g_reverse, generic};
    Sizes sizes{seed | 1};

    if (!has_marker_text(x)) {
        const Run there = chunked(g_forward, forward_fn, MARK, x, sizes);
        FUZZ_CHECK(there.stop == 0 || there.stop == EINVAL);
        const std::string gb = there.out + markers(there.unconsumed);
        const Run back = chunked(g_reverse, reverse_fn, RESTORE, gb, sizes);
        FUZZ_CHECK(back.stop == 0);
        FUZZ_CHECK(back.out == x);
    }

    const int flags = control & 0x7FFF;
    const Run one = whole(g_reverse, reverse_fn, flags, x);
    const Run many = chunked(g_reverse, reverse_fn, flags, x, sizes);
    FUZZ_CHECK(many.out == one.out);
    FUZZ_CHECK(many.stop == one.stop);
    FUZZ_CHECK(many.unconsumed == one.unconsumed);
    return 0;
}
