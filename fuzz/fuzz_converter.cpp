// The converter driven the way a caller drives iconv: flags chosen at open
// and changed with _icv_iconvctl between calls, input fed in chunks, output
// room chosen per call, E2BIG answered by calling again with more room, and
// calls without input in between.  Every call is checked against the iconv
// contract, and the concatenated output is compared with reference runs that
// convert the same input with ample room.
//
// Input layout:
//   u32 flags at open, u8 number of operations, 4 bytes per operation,
//   then the text.
// Operation bytes b0 b1 b2 b3, by b0 & 0x0F:
//   0..7  convert: chunk b1, room b2; b0 & 0x10 calls _generic_iconv instead
//         of _icv_iconv; b0 & 0x20 answers E2BIG by trying every room from 0
//         up until the call gets further
//   8     CTL_SET_BEHAVIOR with b1 | b2 << 8 | b3 << 24
//   9     CTL_SET_DISCARD with (signed char)b1
//   10    CTL_SET_TRANSLIT with (signed char)b1
//   11    CTL_GET_* (1, 2, 3, 7 by b1 & 3), checked against the flags
//   12    an unknown request code made from b1..b3
//   13    call without input, output room b2 (more room on E2BIG)
//   14    call without input and without an output buffer
#include <errno.h>

#include <vector>

#include "fuzz_support.h"
#include "generic_iconv/generic_iconv.h"

using icv_fuzz::Cursor;
using icv_fuzz::GuardedBuffer;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t ILLEGAL_HANDLED =
    BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_SUBST | BEHAV_ILLEGAL_HEX;
constexpr uint32_t RESTORING = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;
constexpr uint32_t DISCARD = BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD;
constexpr size_t MAX_TEXT = 4096;
// Largest output of one input byte: a marker writes six bytes per byte, a
// transliteration at most 16 bytes for a character of at least two bytes.
constexpr size_t AMPLE_PER_BYTE = 8;
constexpr int ERRNO_SENTINEL = 12345;

GuardedBuffer *g_in;
GuardedBuffer *g_out;
// ICV_FUZZ_VERBOSE set: every call and both outputs go to stderr.
bool g_verbose;
transliterate_fn_t g_translit;

enum class Path { bound, generic };

size_t call(Path path, void *cd, char **in, size_t *inleft, char **out, size_t *outleft)
{
    return path == Path::bound ? _icv_iconv(cd, in, inleft, out, outleft)
                               : _generic_iconv((converter_state *)cd, in, inleft, out, outleft);
}

enum class Head { complete, illegal, incomplete };

// The length of the sequence that the lead byte b starts, -1 for none.
int lead_length(unsigned b)
{
    return b < 0x80 ? 1 : b < 0xC2 ? -1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4
           : b < 0xFC ? 5 : b < 0xFE ? 6 : -1;
}

// The value of the whole len-byte sequence at p.
unsigned sequence_value(const unsigned char *p, int len)
{
    static const unsigned lead_mask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    unsigned u = p[0] & lead_mask[len];
    for (int i = 1; i < len; i++)
        u = u << 6 | (p[i] & 0x3Fu);
    return u;
}

// Whether a len-byte sequence of value u is longer than the shortest form.
bool overlong(unsigned u, int len)
{
    static const unsigned smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    return u < smallest[len];
}

// How the UTF-8 reader sees the bytes at p: a whole character, an illegal
// sequence (a byte that cannot lead, a lead whose continuation bytes another
// byte cuts short, an overlong form), or the start of a character that the
// input cuts off.
Head classify(const unsigned char *p, size_t n)
{
    const int len = lead_length(p[0]);
    if (len < 0)
        return Head::illegal;
    for (int k = 1; k < len; k++) {
        if ((size_t)k >= n)
            return Head::incomplete;
        if ((p[k] & 0xC0) != 0x80)
            return Head::illegal;
    }
    return overlong(sequence_value(p, len), len) ? Head::illegal : Head::complete;
}

// Output without restored markers is ASCII and assigned GB2312 characters.
void check_euc_cn(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        FUZZ_CHECK(i + 1 < n);
        FUZZ_CHECK(p[i] >= 0xA1 && p[i] <= 0xF7 && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE);
        unsigned ucs4[8];
        size_t len = 0;
        FUZZ_CHECK(gb2312_desc.inc_to_ucs4(ucs4, &len, (unsigned)p[i] << 8 | p[i + 1]) > 0);
        i += 2;
    }
}

struct Outcome {
    size_t ret;
    int err;
    size_t consumed;
    size_t written;
};

// One converting call on data[0..len) with `room` bytes of output, both
// ending at a guard page.  Appends what was written to `sink`.
Outcome convert_once(Path path, void *cd, const unsigned char *data, size_t len, size_t room,
                     Bytes &sink)
{
    converter_state *st = (converter_state *)cd;
    unsigned char *in = g_in->place(data, len);
    unsigned char *out = g_out->place(room);
    char *ip = (char *)in;
    char *op = (char *)out;
    size_t il = len, ol = room;
    const uint32_t flags = st->flags;
    // Marker characters pending from an earlier call, all ASCII.
    const size_t pending = st->hex_len;
    unsigned char pending_text[6];
    for (size_t i = 0; i < pending; i++)
        pending_text[i] = (unsigned char)st->hex_buf[i];

    errno = ERRNO_SENTINEL;
    const size_t ret = call(path, cd, &ip, &il, &op, &ol);
    const int err = errno;
    if (g_verbose)
        fprintf(stderr, "call %s flags %X len %zu room %zu -> ret %zd errno %d consumed %zu written %zu\n",
                path == Path::bound ? "bound" : "generic", flags, len, room, ret, err, len - il, room - ol);

    FUZZ_CHECK((unsigned char *)ip >= in && (unsigned char *)ip <= in + len);
    FUZZ_CHECK((size_t)((unsigned char *)ip - in) + il == len);
    FUZZ_CHECK((unsigned char *)op >= out && (unsigned char *)op <= out + room);
    FUZZ_CHECK((size_t)((unsigned char *)op - out) + ol == room);
    FUZZ_CHECK(g_out->intact_before(out));
    FUZZ_CHECK(st->flags == flags);
    FUZZ_CHECK(st->hex_len <= 5);
    const Outcome o{ret, err, len - il, room - ol};

    // Without a restoring flag, pending characters come first as text
    // before any input, or the call fails with E2BIG before doing anything
    // else; a call without input bytes leaves them alone.
    const bool pending_first = pending > 0 && len > 0 && !(flags & RESTORING);
    if (len == 0)
        FUZZ_CHECK(ret == 0 && o.written == 0 && st->hex_len == pending);
    if (pending_first && room < pending) {
        FUZZ_CHECK(ret == (size_t)-1 && err == E2BIG);
        FUZZ_CHECK(o.consumed == 0 && o.written == 0 && st->hex_len == pending);
    } else if (pending_first) {
        FUZZ_CHECK(o.written >= pending && memcmp(out, pending_text, pending) == 0);
    }

    if (ret == (size_t)-1) {
        FUZZ_CHECK(err == E2BIG || err == EILSEQ || err == EINVAL);
        FUZZ_CHECK(st->_errno == err);
        FUZZ_CHECK(il > 0);
        const Head head = classify((const unsigned char *)ip, il);
        if (err == EILSEQ) {
            FUZZ_CHECK(!(flags & ILLEGAL_HANDLED));
            FUZZ_CHECK(head == Head::illegal);
        } else if (err == EINVAL) {
            FUZZ_CHECK(head == Head::incomplete);
        }
    } else {
        FUZZ_CHECK(err == 0 && st->_errno == 0);
        FUZZ_CHECK(il == 0);
        FUZZ_CHECK(ret == st->num_non_identical);
        FUZZ_CHECK(ret <= o.consumed);
    }
    if (!(flags & RESTORING))
        check_euc_cn(out, o.written);
    sink.insert(sink.end(), out, out + o.written);
    return o;
}

// After E2BIG: the same call with every room from 0 up until it gets
// further.  A character that did not fit into r - 1 >= 1 bytes takes exactly
// r, so the first call that gets further with r >= 2 fills its room.
Outcome sweep(Path path, void *cd, const unsigned char *data, size_t len, Bytes &sink)
{
    for (size_t r = 0;; r++) {
        const Outcome o = convert_once(path, cd, data, len, r, sink);
        if (o.consumed == 0 && o.written == 0) {
            FUZZ_CHECK(o.ret == (size_t)-1);
            if (o.err != E2BIG)
                return o;
            FUZZ_CHECK(r < 64);
            continue;
        }
        if (r >= 2)
            FUZZ_CHECK(o.written == r);
        return o;
    }
}

// The call without input with an output buffer: E2BIG with nothing written
// while the pending marker characters do not fit, then all of them, one byte
// each; errno untouched on success.
size_t flush_once(Path path, void *cd, size_t room, Bytes &sink)
{
    converter_state *st = (converter_state *)cd;
    const size_t pending = st->hex_len;
    unsigned char *out = g_out->place(room);
    char *op = (char *)out;
    size_t ol = room;
    errno = ERRNO_SENTINEL;
    const size_t ret = call(path, cd, nullptr, nullptr, &op, &ol);
    FUZZ_CHECK(g_out->intact_before(out));
    FUZZ_CHECK((size_t)((unsigned char *)op - out) + ol == room);
    if (room < pending) {
        FUZZ_CHECK(ret == (size_t)-1 && errno == E2BIG && st->_errno == E2BIG);
        FUZZ_CHECK(ol == room && st->hex_len == pending);
        return ret;
    }
    FUZZ_CHECK(ret == 0 && errno == ERRNO_SENTINEL && st->_errno == 0);
    FUZZ_CHECK(room - ol == pending && st->hex_len == 0);
    sink.insert(sink.end(), out, out + (room - ol));
    return ret;
}

void flush_sweeping(Path path, void *cd, size_t room, Bytes &sink)
{
    while (flush_once(path, cd, room, sink) == (size_t)-1)
        room++;
}

// Something the reference runs must do at the same point of the input.
struct Mark {
    enum Kind { cut, flags, flush, reset } kind;
    size_t at;       // convert up to here first
    size_t expected; // where the input position must then be
    uint32_t value;  // flags for Kind::flags
};

// How far the input reaches, at mark k, for a run that converts each
// stretch between the marks that are no cuts in one call: up to the end of
// the last chunk the chunked run was given since the mark before.  Whether a
// sequence it consumed was illegal can depend on the byte after it, which
// lies in that chunk but was not consumed (a lead byte that the next one
// breaks).
size_t seen_by(const std::vector<Mark> &marks, size_t k)
{
    size_t seen = marks[k].at;
    for (size_t i = k; i-- > 0 && marks[i].kind == Mark::cut;)
        if (marks[i].at > seen)
            seen = marks[i].at;
    return seen;
}

size_t ample(size_t len) { return AMPLE_PER_BYTE * len + 64; }

// Converts text with ample room, stopping at every mark; with_cuts false
// uses only the marks that are no cuts, so whole stretches go in one call.
Bytes reference_run(Path path, uint32_t flags0, const std::vector<Mark> &marks, bool with_cuts,
                    const unsigned char *text, size_t text_len, size_t final_pos,
                    std::vector<size_t> *results = nullptr)
{
    Bytes out;
    void *cd = _icv_open_attr((int)flags0, nullptr);
    FUZZ_CHECK(cd != (void *)-1);
    size_t pos = 0;
    auto advance_to = [&](size_t at) {
        if (at > pos) {
            const Outcome o = convert_once(path, cd, text + pos, at - pos, ample(at - pos), out);
            FUZZ_CHECK(!(o.ret == (size_t)-1 && o.err == E2BIG));
            pos += o.consumed;
            if (results)
                results->push_back(o.ret);
        }
    };
    for (size_t k = 0; k < marks.size(); k++) {
        const Mark &m = marks[k];
        if (m.kind == Mark::cut && !with_cuts)
            continue;
        advance_to(with_cuts ? m.at : seen_by(marks, k));
        FUZZ_CHECK(pos == m.expected);
        int v = (int)m.value;
        char *null_out = nullptr;
        size_t zero = 0;
        switch (m.kind) {
        case Mark::cut:
            break;
        case Mark::flags:
            FUZZ_CHECK(_icv_iconvctl(cd, CTL_SET_BEHAVIOR, &v) == 0);
            break;
        case Mark::flush:
            flush_sweeping(path, cd, ample(0), out);
            break;
        case Mark::reset:
            FUZZ_CHECK(call(path, cd, nullptr, nullptr, &null_out, &zero) == 0);
            break;
        }
    }
    advance_to(text_len);
    FUZZ_CHECK(pos == final_pos);
    flush_sweeping(path, cd, ample(0), out);
    _icv_close(cd);
    return out;
}


// The conversion as the rules describe it, one character at a time, for
// flags without marker restoring; stretches between the marks as one call
// each.  Returns the output up to where the input stops, and each call's
// result: the input bytes of the characters GB2312 lacks, or (size_t)-1.
Bytes model_run(uint32_t flags0, const std::vector<Mark> &marks, const unsigned char *text,
                size_t text_len, size_t final_pos, std::vector<size_t> &results)
{
    Bytes out;
    uint32_t flags = flags0;
    size_t pos = 0;
    auto hex = [&](const char *prefix, const unsigned char *p, size_t n) {
        static const char digits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; i++) {
            out.insert(out.end(), prefix, prefix + 4);
            out.push_back((unsigned char)digits[p[i] >> 4]);
            out.push_back((unsigned char)digits[p[i] & 15]);
        }
    };
    auto gb = [](unsigned u, Bytes &to) {
        unsigned inc;
        if (gb2312_desc.ucs4_to_inc(&inc, &u, sizeof u) != 4)
            return false;
        if (inc > 0xFF)
            to.push_back((unsigned char)(inc >> 8));
        to.push_back((unsigned char)inc);
        return true;
    };
    size_t count = 0;
    auto convert = [&](size_t end) {
        while (pos < end) {
            const unsigned char *p = text + pos;
            const size_t n = end - pos;
            const int len = lead_length(p[0]);
            size_t k = 1;
            while (len > 0 && k < (size_t)len && k < n && (p[k] & 0xC0) == 0x80)
                k++;
            if (len > 0 && k < (size_t)len && k == n)
                return false; // incomplete: EINVAL, the caller supplies the rest
            // Illegal: a byte that cannot lead (1 byte), the bytes before
            // one that breaks the sequence (k), an overlong form (len).
            const bool is_overlong =
                len > 0 && k == (size_t)len && overlong(sequence_value(p, len), len);
            if (len < 0 || k < (size_t)len || is_overlong) {
                const size_t bad = len < 0 ? 1 : k;
                if (flags & BEHAV_ILLEGAL_DISCARD) {
                } else if (flags & BEHAV_ILLEGAL_SUBST) {
                    out.push_back('?');
                } else if (flags & BEHAV_ILLEGAL_HEX) {
                    hex("IL--", p, bad);
                } else {
                    return false; // EILSEQ
                }
                pos += bad;
                continue;
            }
            const unsigned u = sequence_value(p, len);
            if (u == 0) {
                out.push_back(0);
            } else if (!gb(u, out)) {
                count += (size_t)len;
                if (flags & BEHAV_NONID_DISCARD) {
                } else if (flags & BEHAV_NONID_HEX) {
                    hex("NI--", p, (size_t)len);
                } else {
                    bool done = false;
                    if ((flags & BEHAV_TRANSLIT) && g_translit != nullptr) {
                        unsigned result[8];
                        size_t result_len = 0;
                        Bytes t;
                        if (g_translit(result, &result_len, &u) != 0) {
                            done = true;
                            for (size_t i = 0; done && i < result_len / 4; i++)
                                done = gb(result[i], t);
                        }
                        if (done)
                            out.insert(out.end(), t.begin(), t.end());
                    }
                    if (!done)
                        out.push_back('?');
                }
            }
            pos += (size_t)len;
        }
        return true;
    };
    auto stretch = [&](size_t end) {
        if (end <= pos)
            return;
        count = 0;
        results.push_back(convert(end) ? count : (size_t)-1);
    };
    for (size_t k = 0; k < marks.size(); k++) {
        const Mark &m = marks[k];
        if (m.kind == Mark::cut)
            continue;
        stretch(seen_by(marks, k));
        FUZZ_CHECK(pos == m.expected);
        if (m.kind == Mark::flags)
            flags = m.value;
    }
    stretch(text_len);
    FUZZ_CHECK(pos == final_pos);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_in = new GuardedBuffer(MAX_TEXT);
    g_out = new GuardedBuffer(ample(MAX_TEXT));
    g_translit = icv_fuzz::hold_translit_library();
    g_verbose = getenv("ICV_FUZZ_VERBOSE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Cursor c{data, size};
    const uint32_t flags0 = c.u32();
    const size_t nops = c.u8() % 65;
    Cursor ops{c.p, c.n < nops * 4 ? c.n : nops * 4};
    c.p += ops.n;
    c.n -= ops.n;
    const unsigned char *text = c.p;
    const size_t text_len = c.n < MAX_TEXT ? c.n : MAX_TEXT;

    void *cd = _icv_open_attr((int)flags0, nullptr);
    FUZZ_CHECK(cd != (void *)-1);
    converter_state *st = (converter_state *)cd;
    FUZZ_CHECK(st->flags == flags0 && st->hex_len == 0 && st->reserved == 0);

    Bytes out;
    std::vector<Mark> marks;
    size_t pos = 0;
    uint32_t shadow = flags0;
    bool restoring_seen = (flags0 & RESTORING) != 0;
    // The end of the chunk that the last call stopped in with E2BIG, or 0.
    // Flags change and flushes happen only between chunks, so that the
    // reference runs can stop at the same points.
    size_t open_end = 0;
    auto finish_chunk = [&]() {
        if (open_end == 0)
            return;
        const Outcome o =
            convert_once(Path::bound, cd, text + pos, open_end - pos, ample(open_end - pos), out);
        FUZZ_CHECK(!(o.ret == (size_t)-1 && o.err == E2BIG));
        pos += o.consumed;
        marks.push_back({Mark::cut, open_end, pos, 0});
        open_end = 0;
    };

    while (ops.n > 0) {
        const uint8_t b0 = ops.u8(), b1 = ops.u8(), b2 = ops.u8(), b3 = ops.u8();
        const unsigned kind = b0 & 0x0F;
        const Path path = (b0 & 0x10) ? Path::generic : Path::bound;
        int arg = 0;
        if (kind <= 7) {
            // A call after E2BIG goes on with the rest of the same chunk.
            const size_t end = open_end != 0 ? open_end : pos + b1 < text_len ? pos + b1 : text_len;
            Outcome o = convert_once(path, cd, text + pos, end - pos, b2, out);
            if (o.ret == (size_t)-1 && o.err == E2BIG && (b0 & 0x20)) {
                pos += o.consumed;
                o = sweep(path, cd, text + pos, end - pos, out);
            }
            pos += o.consumed;
            if (o.ret == (size_t)-1 && o.err == E2BIG) {
                open_end = end;
            } else {
                open_end = 0;
                marks.push_back({Mark::cut, end, pos, 0});
            }
            continue;
        }
        if (kind != 11 && kind != 12)
            finish_chunk();
        switch (kind) {
        case 8:
            arg = (int)((uint32_t)b1 | (uint32_t)b2 << 8 | (uint32_t)b3 << 24);
            FUZZ_CHECK(_icv_iconvctl(cd, CTL_SET_BEHAVIOR, &arg) == 0);
            shadow = (uint32_t)arg;
            break;
        case 9:
            arg = (signed char)b1;
            FUZZ_CHECK(_icv_iconvctl(cd, CTL_SET_DISCARD, &arg) == 0);
            shadow = arg ? shadow | DISCARD : shadow & ~DISCARD;
            break;
        case 10:
            arg = (signed char)b1;
            FUZZ_CHECK(_icv_iconvctl(cd, CTL_SET_TRANSLIT, &arg) == 0);
            shadow = arg ? shadow | BEHAV_TRANSLIT : shadow & ~BEHAV_TRANSLIT;
            break;
        case 11: {
            static const int requests[4] = {CTL_GET_BEHAVIOR, CTL_GET_DISCARD, CTL_GET_TRANSLIT,
                                            CTL_GET_RESERVED};
            const int request = requests[b1 & 3];
            arg = -77;
            FUZZ_CHECK(_icv_iconvctl(cd, request, &arg) == 0);
            const int expected = request == CTL_GET_BEHAVIOR   ? (int)shadow
                                 : request == CTL_GET_DISCARD  ? (shadow & DISCARD ? 1 : 0)
                                 : request == CTL_GET_TRANSLIT ? (shadow & BEHAV_TRANSLIT ? 1 : 0)
                                                               : 0;
            FUZZ_CHECK(arg == expected);
            break;
        }
        case 12: {
            int request = (int)((uint32_t)b1 | (uint32_t)b2 << 8 | (uint32_t)b3 << 24);
            if (request >= 1 && request <= 7)
                request += 7;
            arg = 1;
            errno = 0;
            FUZZ_CHECK(_icv_iconvctl(cd, request, &arg) == -1 && errno == ENOTSUP);
            FUZZ_CHECK(arg == 1);
            break;
        }
        case 13:
            flush_sweeping(path, cd, b2, out);
            marks.push_back({Mark::flush, pos, pos, 0});
            break;
        case 14: {
            const size_t pending = st->hex_len;
            char *null_out = nullptr;
            size_t zero = 0;
            errno = ERRNO_SENTINEL;
            const size_t ret = (b1 & 1) ? call(path, cd, nullptr, nullptr, nullptr, nullptr)
                                        : call(path, cd, nullptr, nullptr, &null_out, &zero);
            FUZZ_CHECK(ret == 0 && errno == ERRNO_SENTINEL && st->_errno == 0);
            FUZZ_CHECK(st->hex_len == pending);
            marks.push_back({Mark::reset, pos, pos, 0});
            break;
        }
        default:
            break;
        }
        FUZZ_CHECK(st->flags == shadow);
        if (kind >= 8 && kind <= 10) {
            marks.push_back({Mark::flags, pos, pos, shadow});
            restoring_seen |= (shadow & RESTORING) != 0;
        }
    }

    finish_chunk();
    // Whatever the operations left: one call with ample room per stretch.
    while (pos < text_len) {
        const Outcome o = convert_once(Path::bound, cd, text + pos, text_len - pos,
                                       ample(text_len - pos), out);
        FUZZ_CHECK(!(o.ret == (size_t)-1 && o.err == E2BIG));
        pos += o.consumed;
        if (o.ret == (size_t)-1)
            break;
    }
    flush_sweeping(Path::bound, cd, 0, out);
    _icv_close(cd);

    // The generic loop given the same chunks with ample room, and the same
    // flag changes and flushes between them, must write the same bytes.
    const Bytes cut_run =
        reference_run(Path::generic, flags0, marks, true, text, text_len, pos);
    if (g_verbose) {
        auto dump = [](const char *name, const Bytes &b) {
            fprintf(stderr, "%s:", name);
            for (unsigned char x : b)
                fprintf(stderr, " %02X", x);
            fprintf(stderr, "\n");
        };
        dump("chunked", out);
        dump("cut run", cut_run);
    }
    FUZZ_CHECK(cut_run == out);
    // Where a chunk ends cannot matter: the bound loop converting each
    // stretch between flag changes and flushes in one call writes the same
    // bytes too.  With marker restoring that holds only without such stops:
    // there the one-call run has its input end at the stop, which leaves
    // marker characters pending where the chunked run had already seen
    // that they are text.
    bool stops = false;
    for (const Mark &m : marks)
        stops |= m.kind != Mark::cut;
    if (!restoring_seen || !stops) {
        std::vector<size_t> results;
        const Bytes whole =
            reference_run(Path::bound, flags0, marks, false, text, text_len, pos, &results);
        FUZZ_CHECK(whole == out);
        // And the rules themselves, call by call.
        if (!restoring_seen) {
            std::vector<size_t> model_results;
            FUZZ_CHECK(model_run(flags0, marks, text, text_len, pos, model_results) == out);
            FUZZ_CHECK(model_results == results);
        }
    }
    return 0;
}
