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
// room and counts a character twice.  At least 8, more than the longest
// character, so that a character cut by the split is whole in the next call.
size_t input_per_call(size_t out_size)
{
    size_t n = out_size > OUT_SLACK ? (out_size - OUT_SLACK) / 8 : 0;
    return n < 8 ? 8 : n;
}

size_t count_non_continuation(const unsigned char *p, const unsigned char *end)
{
    size_t n = 0;
    for (; p < end; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

void reset(icvf_t cd)
{
    icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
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
    column_ += utf8_ ? count_non_continuation((const unsigned char *)p, (const unsigned char *)end)
                     : (uint64_t)(end - p);
}

Transcoder::Transcoder(const Config &config) : cfg_(config)
{
    in_ = (char *)malloc(cfg_.in_size);
    out_ = (char *)malloc(cfg_.out_size);
}

Transcoder::~Transcoder()
{
    free(in_);
    free(out_);
}

bool Transcoder::run(int fd, const char *name, Output &output, Progress *progress)
{
    Position pos(cfg_.utf8_input);
    size_t carry = 0;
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
            return false;
        }
        totals_.read += (uint64_t)n;
        if (progress)
            progress->advance((size_t)n);

        char *p = in_;
        size_t left = carry + (size_t)n;
        bool incomplete = false;
        if (!convert_chunk(p, left, pos, output, name, &incomplete))
            return false;
        if (n == 0) {
            // The end: what is left is a character the input broke off in.
            // Marker characters still pending came before it.
            if (!flush(output))
                return false;
            return left == 0 || finish_incomplete(p, left, pos, output, name);
        }
        // Carry the start of the incomplete character to the front and read
        // the rest of it behind.
        if (left >= cfg_.in_size) {
            error("%s: a character at byte offset %llu is longer than the read buffer", name,
                  (unsigned long long)pos.offset());
            return false;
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
        pos.advance(start, (size_t)(p - start));
        if (!output.write(out_, (size_t)(o - out_)))
            return false;
        // Also a call that stopped short has converted, and counted, what
        // came before the stop.
        totals_.non_identical += r != (size_t)-1 ? r : icvf_non_identical_count(cfg_.cd);
        if (r != (size_t)-1)
            continue;
        if (err == E2BIG) {
            totals_.non_identical_inexact = true;
            if (p == start && o == out_) {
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

size_t Transcoder::illegal_length(const char *p, size_t left)
{
    // The module does not say how long the sequence it refused is.  The
    // probe, substituting illegal input, is given one byte of room: the "?"
    // for the sequence fills it, so the call stops right after the sequence
    // and what it consumed is the sequence (not the byte that broke it,
    // which is a character of its own).  No sequence is longer than 6 bytes.
    int subst = BEHAV_ILLEGAL_SUBST, probe_flags = BEHAV_ILLEGAL_DISCARD;
    icvf_control(cfg_.probe, CTL_SET_BEHAVIOR, &subst);
    char *q = const_cast<char *>(p);
    size_t l = std::min<size_t>(left, 16);
    char scratch[1];
    char *o = scratch;
    size_t room = sizeof scratch;
    icvf_convert(cfg_.probe, &q, &l, &o, &room);
    icvf_control(cfg_.probe, CTL_SET_BEHAVIOR, &probe_flags);
    reset(cfg_.probe);
    const size_t found = (size_t)(q - p);
    return found > 0 ? found : 1;
}

bool Transcoder::convert_with_flags(unsigned extra, char *&p, size_t len, Output &output)
{
    // A sequence that the byte after it broke is incomplete on its own, so
    // the module is given a copy followed by a line feed, which breaks any
    // sequence and is written as the one byte 0A, left out here.
    char seq[16 + 1];
    if (len > 16)
        len = 16;
    memcpy(seq, p, len);
    seq[len] = '\n';
    int flags = 0;
    icvf_control(cfg_.cd, CTL_GET_BEHAVIOR, &flags);
    int with = flags | (int)extra;
    icvf_control(cfg_.cd, CTL_SET_BEHAVIOR, &with);
    char *q = seq;
    char *o = out_;
    size_t room = cfg_.out_size;
    size_t l = len + 1;
    size_t r = icvf_convert(cfg_.cd, &q, &l, &o, &room);
    int err = errno;
    icvf_control(cfg_.cd, CTL_SET_BEHAVIOR, &flags);
    if (r == (size_t)-1 || l != 0 || o == out_ || o[-1] != '\n') {
        error("the module did not take the illegal input it was given: %s", strerror(err));
        return false;
    }
    if (!output.write(out_, (size_t)(o - out_) - 1))
        return false;
    p += len;
    return true;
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
        flag = BEHAV_ILLEGAL_DISCARD;
        break;
    case Illegal::subst:
        flag = BEHAV_ILLEGAL_SUBST;
        break;
    case Illegal::hex:
        flag = BEHAV_ILLEGAL_HEX;
        break;
    }
    // The module's own policy, for this one sequence only, so that every
    // sequence is counted.
    char *start = p;
    if (!convert_with_flags(flag, p, k, output))
        return false;
    pos.advance(start, k);
    left -= k;
    return true;
}

bool Transcoder::write_text(const char *ascii, Output &output)
{
    int plain = 0, probe_flags = BEHAV_ILLEGAL_DISCARD;
    icvf_control(cfg_.probe, CTL_SET_BEHAVIOR, &plain);
    char *p = const_cast<char *>(ascii);
    size_t l = strlen(ascii);
    char *o = out_;
    size_t room = cfg_.out_size;
    size_t r = icvf_convert(cfg_.probe, &p, &l, &o, &room);
    int err = errno;
    icvf_control(cfg_.probe, CTL_SET_BEHAVIOR, &probe_flags);
    reset(cfg_.probe);
    if (r == (size_t)-1) {
        error("cannot write a marker: %s", strerror(err));
        return false;
    }
    return output.write(out_, (size_t)(o - out_));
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
        if (r == (size_t)-1) {
            error("%s: cannot replace the incomplete character: %s", name, strerror(errno));
            return false;
        }
        if (!output.write(out_, cfg_.out_size - room))
            return false;
        break;
    }
    case Illegal::hex: {
        static const char digits[] = "0123456789ABCDEF";
        char text[16 * 6 + 1];
        size_t n = 0;
        for (size_t i = 0; i < left && i < 16; i++) {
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
    pos.advance(p, left);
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
    if (r == (size_t)-1) {
        error("cannot finish the conversion: %s", strerror(err));
        return false;
    }
    return true;
}

void Transcoder::report_position(const char *what, const char *name, const Position &pos,
                                 const char *p, size_t len)
{
    char bytes[16 * 3 + 1];
    size_t n = 0;
    for (size_t i = 0; i < len && i < 16; i++)
        n += (size_t)snprintf(bytes + n, sizeof bytes - n, i ? " %02X" : "%02X",
                              (unsigned char)p[i]);
    error("%s: %s at line %llu, column %llu (byte offset %llu): %s %s", name, what,
          (unsigned long long)pos.line(), (unsigned long long)pos.column(),
          (unsigned long long)pos.offset(), len == 1 ? "byte" : "bytes", bytes);
}

} // namespace icvconv
