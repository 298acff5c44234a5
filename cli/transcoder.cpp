#include "transcoder.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "diag.h"
#include "progress.h"
#include "simplifying_reader.h"

namespace icvconv {

namespace {

// Output room kept free beyond 8 bytes per input byte: the longest output
// of one character (a marker for a six-byte sequence, 36 bytes) plus marker
// characters carried over from the previous call.
constexpr size_t OUT_SLACK = 64;
// Input bytes per call for a given output room.  No character of the module
// writes more than 8 bytes per input byte (a transliteration of 8
// two-byte characters for a two-byte character), so no call runs out of
// room.  At least 8, more than the longest character, so that a character
// cut by the split is whole in the next call.
size_t input_per_call(size_t out_size)
{
    size_t n = out_size > OUT_SLACK ? (out_size - OUT_SLACK) / 8 : 0;
    return n < 8 ? 8 : n;
}

// The most bytes of input an illegal sequence and what the module needs to
// see after it to judge it.
constexpr size_t ILLEGAL_WINDOW = 16;

constexpr size_t FAILED = (size_t)-1;

size_t count_non_continuation(const unsigned char *p, const unsigned char *end)
{
    size_t n = 0;
    for (; p < end; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

size_t count_gb2312_chars(const unsigned char *p, const unsigned char *end)
{
    size_t high = 0;
    for (const unsigned char *q = p; q < end; ++q)
        high += *q >= 0x80;
    return (size_t)(end - p) - high + high / 2;
}

void reset(icvf_t cd)
{
    icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
}

uint32_t decode_utf8(const unsigned char *p, size_t n)
{
    if (n == 1)
        return p[0];
    uint32_t v = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; i++)
        v = (v << 6) | (p[i] & 0x3F);
    return v;
}

} // namespace

void Position::advance(const char *p, size_t n)
{
    if (n == 0)
        return;
    offset_ += n;
    const char *end = p + n;
    if (const char *nl = (const char *)memrchr(p, '\n', n)) {
        line_ += (uint64_t)std::count(p, nl + 1, '\n');
        column_ = 1;
        p = nl + 1;
    }
    const auto *u = (const unsigned char *)p, *e = (const unsigned char *)end;
    switch (kind_) {
    case InputKind::utf8:
        column_ += count_non_continuation(u, e);
        break;
    case InputKind::gb2312:
        column_ += count_gb2312_chars(u, e);
        break;
    case InputKind::other:
        column_ += (uint64_t)(end - p);
        break;
    }
}

void Position::skip_illegal(const char *p, size_t n)
{
    offset_ += n;
    if (const char *nl = (const char *)memrchr(p, '\n', n)) {
        line_ += (uint64_t)std::count(p, nl + 1, '\n');
        column_ = nl + 1 < p + n ? 2 : 1;
        return;
    }
    column_ += 1;
}

Transcoder::Transcoder(const Config &config) : cfg_(config)
{
    in_ = (char *)malloc(cfg_.in_size);
    out_ = (char *)malloc(cfg_.out_size);
    icvf_control(cfg_.cd, CTL_GET_BEHAVIOR, &cd_flags_);
    if (cfg_.input == InputKind::utf8)
        verdicts_.emplace();
}

Transcoder::~Transcoder()
{
    free(in_);
    free(out_);
    free(scratch_);
}

char *Transcoder::scratch()
{
    if (scratch_ == nullptr)
        scratch_ = (char *)malloc(cfg_.out_size);
    return scratch_;
}

Transcoder::Result Transcoder::run(int fd, const char *name, Output &output, Progress *progress)
{
    Position pos(cfg_.input);
    size_t carry = 0;
    bool bom_pending = cfg_.input == InputKind::utf8 && !cfg_.keep_bom;
    // A run cut short before leaves nothing behind.
    reset(cfg_.cd);
    // A pipe as large as a read saves a wake-up per 64 KiB; the system may
    // refuse, which costs only speed.
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISFIFO(sb.st_mode))
        fcntl(fd, F_SETPIPE_SZ, (int)cfg_.in_size);
    for (;;) {
        ssize_t n;
        do
            n = cfg_.simplify ? cfg_.simplify->read(fd, in_ + carry, cfg_.in_size - carry)
                              : read(fd, in_ + carry, cfg_.in_size - carry);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            error("cannot read %s: %s", name, strerror(errno));
            return Result::unreadable;
        }
        totals_.read += (uint64_t)n;
        if (progress)
            progress->advance((size_t)n);

        char *p = in_;
        size_t left = carry + (size_t)n;
        if (bom_pending) {
            // A byte-order mark says only that the text is UTF-8.
            if (left < 3 && n > 0) {
                carry = left;
                continue;
            }
            if (left >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                p += 3;
                left -= 3;
                pos.skip_bytes(3);
            }
            bom_pending = false;
        }
        bool incomplete = false;
        if (!convert_chunk(p, left, pos, output, name, &incomplete))
            return Result::stop;
        if (n == 0) {
            // The end: what is left is a character the input broke off in.
            // Marker characters still pending came before it.
            if (!flush(output))
                return Result::stop;
            return left == 0 || finish_incomplete(p, left, pos, output, name) ? Result::done
                                                                             : Result::stop;
        }
        // Carry the start of the incomplete character to the front and read
        // the rest of it behind.
        if (left >= cfg_.in_size) {
            error("%s: a character at byte offset %llu is longer than the read buffer", name,
                  (unsigned long long)pos.offset());
            return Result::stop;
        }
        memmove(in_, p, left);
        carry = left;
    }
}

bool Transcoder::convert_chunk(char *&p, size_t &left, Position &pos, Output &output,
                               const char *name, bool *incomplete)
{
    const size_t per_call = input_per_call(cfg_.out_size);
    while (left > 0) {
        size_t give = std::min(left, per_call);
        size_t rest = left - give;
        char *start = p;
        char *o = out_;
        size_t room = cfg_.out_size;
        size_t r = icvf_convert(cfg_.cd, &p, &give, &o, &room);
        int err = errno;
        left = rest + give;
        size_t consumed = (size_t)(p - start);
        size_t written = (size_t)(o - out_);
        // Also a call that stopped short has converted, and counted, what
        // came before the stop.
        size_t count = r != FAILED ? r : consumed ? count_of_failed(start, consumed, err) : 0;
        if (count == FAILED)
            return false;
        if (count > 0 && cfg_.unconvertible == Unconvertible::stop)
            return stop_at_lost(start, consumed, written, count, pos, output, name);
        if (!output.write(out_, written))
            return false;
        if (count > 0 && cfg_.list_lost)
            record_lost(start, consumed, count, pos, name);
        pos.advance(start, consumed);
        totals_.non_identical += count;
        if (r != FAILED)
            continue;
        if (err == E2BIG) {
            if (consumed == 0 && written == 0) {
                error("%s: the output buffer is too small for one character", name);
                return false;
            }
            continue;
        }
        if (err == EINVAL) {
            // A character cut by the split into calls goes on in the next
            // call; one cut by the end of the buffer needs more input.
            if (rest > 0)
                continue;
            *incomplete = true;
            return true;
        }
        if (err == EILSEQ) {
            if (!handle_illegal(p, left, pos, output, name))
                return false;
            continue;
        }
        error("%s: conversion failed: %s", name, strerror(err));
        return false;
    }
    return true;
}

void Transcoder::prepare_probe(unsigned flags)
{
    reset(cfg_.probe);
    if ((int)flags != probe_flags_) {
        probe_flags_ = (int)flags;
        icvf_control(cfg_.probe, CTL_SET_BEHAVIOR, &probe_flags_);
    }
}

size_t Transcoder::probe_call(const char *p, size_t len, char *out, size_t room,
                              size_t *consumed, size_t *written)
{
    char *ip = const_cast<char *>(p);
    size_t il = len;
    char *o = out;
    size_t ol = room;
    size_t r = icvf_convert(cfg_.probe, &ip, &il, &o, &ol);
    int err = errno;
    *consumed = (size_t)(ip - p);
    *written = (size_t)(o - out);
    errno = err;
    return r;
}

size_t Transcoder::probe(unsigned flags, const char *p, size_t len, char *out, size_t room,
                         size_t *consumed, size_t *written)
{
    prepare_probe(flags);
    return probe_call(p, len, out, room, consumed, written);
}

size_t Transcoder::probe_count(const char *p, size_t len, char *out, size_t *consumed)
{
    size_t written;
    size_t r = probe((unsigned)cd_flags_, p, len, out, cfg_.out_size, consumed, &written);
    // Cut in a character: the whole characters before the cut.
    if (r == FAILED && errno == EINVAL && *consumed > 0)
        r = probe((unsigned)cd_flags_, p, *consumed, out, cfg_.out_size, consumed, &written);
    return r;
}

size_t Transcoder::count_of_failed(const char *p, size_t len, int err)
{
    // The module's own count, where it can be had; after E2BIG it may
    // include the character that did not fit.
    if (err != E2BIG) {
        size_t c = icvf_non_identical_count(cfg_.cd);
        if (c != FAILED)
            return c;
    }
    char *out = scratch();
    size_t used;
    size_t c = out ? probe_count(p, len, out, &used) : FAILED;
    if (c == FAILED || used != len) {
        error("cannot count the characters without equivalent: %s", icvf_error());
        return FAILED;
    }
    return c;
}

size_t Transcoder::char_length(const char *p, size_t left)
{
    auto b = (unsigned char)p[0];
    size_t n;
    switch (cfg_.input) {
    case InputKind::utf8:
        n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
        return std::min(n, left);
    case InputKind::gb2312:
        return std::min<size_t>(b >= 0x80 ? 2 : 1, left);
    case InputKind::other:
        break;
    }
    // The shortest prefix the module takes as a whole.
    char sink[OUT_SLACK];
    for (n = 1; n <= left && n <= ILLEGAL_WINDOW; n++) {
        size_t used, written;
        size_t r = probe((unsigned)cd_flags_, p, n, sink, sizeof sink, &used, &written);
        if (used > 0)
            return used;
        if (r != FAILED || errno != EINVAL)
            break;
    }
    return 1;
}

// Pieces a range with such characters is cut into, to look for them in
// each: 4096 bytes, then 128 of a piece that has some, then characters.
// Each level converts only the pieces that have some, so the text around a
// few characters is converted about twice over.  Where each character's
// answer is remembered, a range with at least one byte of them in
// DENSE_SHARE is gone through character by character at once: most of its
// pieces would have some, and converting them again would be wasted.
constexpr size_t FIRST_PIECE = 4096;
constexpr size_t PIECE_SHRINK = 32;
constexpr size_t DENSE_SHARE = 32;

size_t Transcoder::probe_char(const char *p, size_t k, char *out, bool clear, size_t *used)
{
    size_t c;
    if (verdicts_ && verdicts_->find(p, k, &c)) {
        *used = k;
        return c;
    }
    size_t written;
    // A remembered answer must be the one from the initial state.
    if (clear || verdicts_)
        prepare_probe((unsigned)cd_flags_);
    c = probe_call(p, k, out, cfg_.out_size, used, &written);
    if (verdicts_ && c != FAILED && *used == k)
        verdicts_->remember(p, k, c);
    return c;
}

template <typename Visit>
bool Transcoder::find_lost(const char *p, size_t len, size_t count, char *out,
                           const char *origin, Visit &visit, size_t piece)
{
    size_t off = 0;
    bool dense = verdicts_ && count * DENSE_SHARE >= len;
    if (piece >= PIECE_SHRINK && !dense) {
        for (; off < len && count > 0;) {
            size_t used;
            size_t c = probe_count(p + off, std::min(piece, len - off), out, &used);
            if (c == FAILED || used == 0)
                break; // no whole character in the piece: one at a time
            if (c > 0 &&
                !find_lost(p + off, used, c, out, origin, visit, piece / PIECE_SHRINK))
                return false;
            count -= std::min(c, count);
            off += used;
        }
        if (off == len || count == 0)
            return true;
    }
    // One character at a time, from the initial state unless markers can
    // be pending (then the state is cleared for each).
    bool clear_each = (cd_flags_ & (BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX)) != 0;
    prepare_probe((unsigned)cd_flags_);
    for (; off < len && count > 0;) {
        auto b = (unsigned char)p[off];
        if (b < 0x80 && cfg_.input != InputKind::other) {
            off++; // ASCII has an equivalent in the targets of these inputs
            continue;
        }
        size_t k = char_length(p + off, len - off);
        size_t used;
        size_t c = probe_char(p + off, k, out, clear_each, &used);
        if (used == 0)
            used = k;
        if (c != FAILED && c > 0) {
            if (!visit((size_t)(p + off - origin), used))
                return false;
            count -= std::min(c, count);
        }
        off += used;
    }
    return true;
}

void Transcoder::add_lost(const char *p, size_t len, const Position &at, const char *name)
{
    LostChar c{0, 0, 0};
    auto u = (const unsigned char *)p;
    if (cfg_.input == InputKind::utf8) {
        c.value = decode_utf8(u, len);
    } else {
        c.length = (uint8_t)std::min<size_t>(len, 4);
        for (size_t i = 0; i < c.length; i++)
            c.value = (c.value << 8) | u[i];
    }
    last_lost_ = c;
    // Out of memory, the character goes uncounted in the list; the totals
    // still count it.
    totals_.lost.add(c);
    if (totals_.lost_chars++ == 0) {
        snprintf(totals_.first_lost_file, sizeof totals_.first_lost_file, "%s", name);
        totals_.first_lost_line = at.line();
        totals_.first_lost_column = at.column();
    }
}

void Transcoder::record_lost(const char *p, size_t len, size_t count, const Position &at,
                             const char *name)
{
    // The call's output has been written: its buffer is free for the probe.
    Position here = at;
    const char *done = p;
    auto visit = [&](size_t off, size_t n) {
        // Only the first of all needs its place.
        if (totals_.lost_chars == 0) {
            here.advance(done, (size_t)(p + off - done));
            done = p + off;
        }
        add_lost(p + off, n, here, name);
        return true;
    };
    find_lost(p, len, count, out_, p, visit, FIRST_PIECE);
}

bool Transcoder::stop_at_lost(const char *start, size_t consumed, size_t written, size_t count,
                              Position &pos, Output &output, const char *name)
{
    char *out = scratch();
    if (out == nullptr) {
        error("out of memory");
        return false;
    }
    size_t off = 0, len = 0;
    auto first = [&](size_t o, size_t n) {
        off = o;
        len = n;
        return false;
    };
    find_lost(start, consumed, count, out, start, first, FIRST_PIECE);
    if (len == 0) {
        error("%s: cannot find the character without equivalent near byte offset %llu", name,
              (unsigned long long)pos.offset());
        return false;
    }
    // What the call wrote for the text before the character: all of it but
    // what the same text from the character on makes.
    size_t used, after;
    probe((unsigned)cd_flags_, start + off, consumed - off, out, cfg_.out_size, &used, &after);
    if (!output.write(out_, written >= after ? written - after : 0))
        return false;
    pos.advance(start, off);
    totals_.non_identical += len;
    add_lost(start + off, len, pos, name);
    char what[LOST_CHAR_TEXT];
    error("%s: cannot convert %s at line %llu, column %llu (byte offset %llu)", name,
          describe_lost(last_lost_, what), (unsigned long long)pos.line(),
          (unsigned long long)pos.column(), (unsigned long long)pos.offset());
    return false;
}

size_t Transcoder::first_sequence(unsigned flag, const char *p, size_t len, char *sink,
                                  size_t sink_size, size_t room, size_t *written)
{
    // Replacing an illegal sequence, the module consumes it and writes its
    // replacement; with no room beyond that, it stops right after.  The
    // replacement's width is found by giving room one byte at a time.
    for (; room <= sink_size; room++) {
        size_t used;
        size_t r = probe(flag, p, len, sink, room, &used, written);
        if (used > 0)
            return used;
        if (r != FAILED || errno != E2BIG)
            break;
    }
    return 0;
}

size_t Transcoder::illegal_length(const char *p, size_t left)
{
    // The module says how long the sequence it refused is.
    char sink[OUT_SLACK];
    size_t written;
    size_t used = first_sequence(BEHAV_ILLEGAL_SUBST, p, std::min(left, ILLEGAL_WINDOW), sink,
                                 sizeof sink, 1, &written);
    return used > 0 ? used : 1;
}

bool Transcoder::handle_illegal(char *&p, size_t &left, Position &pos, Output &output,
                                const char *name)
{
    size_t k = illegal_length(p, left);
    totals_.illegal_sequences++;
    totals_.illegal_bytes += k;
    unsigned flag = 0;
    switch (cfg_.illegal) {
    case Illegal::stop:
        report_position("illegal input", name, pos, p, k);
        return false;
    case Illegal::discard:
        break;
    case Illegal::subst:
        flag = BEHAV_ILLEGAL_SUBST;
        break;
    case Illegal::hex:
        flag = BEHAV_ILLEGAL_HEX;
        break;
    }
    if (flag != 0) {
        // The module's own policy writes the sequence's replacement, given
        // as much room as that takes and no more; each byte's marker takes
        // at least six bytes.
        char sink[ILLEGAL_WINDOW * 6 + OUT_SLACK];
        size_t written = 0;
        size_t used = first_sequence(flag, p, std::min(left, ILLEGAL_WINDOW), sink, sizeof sink,
                                     flag == BEHAV_ILLEGAL_HEX ? 6 * k : 1, &written);
        if (used != k) {
            error("the module did not take the illegal input it was given");
            return false;
        }
        if (!output.write(sink, written))
            return false;
    }
    pos.skip_illegal(p, k);
    p += k;
    left -= k;
    return true;
}

bool Transcoder::write_text(const char *ascii, Output &output)
{
    size_t used, written;
    size_t r = probe(0, ascii, strlen(ascii), out_, cfg_.out_size, &used, &written);
    if (r == FAILED) {
        error("cannot write a marker: %s", icvf_error());
        return false;
    }
    return output.write(out_, written);
}

bool Transcoder::finish_incomplete(const char *p, size_t left, Position &pos, Output &output,
                                   const char *name)
{
    totals_.illegal_sequences++;
    totals_.illegal_bytes += left;
    totals_.incomplete_sequences++;
    totals_.incomplete_bytes += left;
    switch (cfg_.illegal) {
    case Illegal::stop:
        report_position("incomplete character at the end of the input", name, pos, p, left);
        return false;
    case Illegal::discard:
        break;
    case Illegal::subst: {
        // The one-shot entry point replaces a character cut off by the end.
        size_t l = left;
        size_t room = cfg_.out_size;
        size_t r = icvf_convert_string_of(cfg_.cd, p, &l, out_, &room, BEHAV_ILLEGAL_SUBST);
        if (r == FAILED) {
            error("%s: cannot replace the incomplete character: %s", name, strerror(errno));
            return false;
        }
        if (!output.write(out_, cfg_.out_size - room))
            return false;
        break;
    }
    case Illegal::hex: {
        static const char digits[] = "0123456789ABCDEF";
        char text[ILLEGAL_WINDOW * 6 + 1];
        size_t n = 0;
        for (size_t i = 0; i < left && i < ILLEGAL_WINDOW; i++) {
            unsigned char b = (unsigned char)p[i];
            memcpy(text + n, "IL--", 4);
            text[n + 4] = digits[b >> 4];
            text[n + 5] = digits[b & 15];
            n += 6;
        }
        text[n] = '\0';
        if (!write_text(text, output))
            return false;
        break;
    }
    }
    pos.skip_illegal(p, left);
    return true;
}

bool Transcoder::flush(Output &output)
{
    char *o = out_;
    size_t room = cfg_.out_size;
    size_t r = icvf_convert(cfg_.cd, nullptr, nullptr, &o, &room);
    int err = errno;
    if (!output.write(out_, (size_t)(o - out_)))
        return false;
    if (r == FAILED) {
        error("cannot finish the conversion: %s", strerror(err));
        return false;
    }
    return true;
}

void Transcoder::report_position(const char *what, const char *name, const Position &pos,
                                 const char *p, size_t len)
{
    char bytes[ILLEGAL_WINDOW * 3 + 1];
    size_t n = 0;
    for (size_t i = 0; i < len && i < ILLEGAL_WINDOW; i++)
        n += (size_t)snprintf(bytes + n, sizeof bytes - n, i ? " %02X" : "%02X",
                              (unsigned char)p[i]);
    error("%s: %s at line %llu, column %llu (byte offset %llu): %s %s", name, what,
          (unsigned long long)pos.line(), (unsigned long long)pos.column(),
          (unsigned long long)pos.offset(), len == 1 ? "byte" : "bytes", bytes);
}

} // namespace icvconv
