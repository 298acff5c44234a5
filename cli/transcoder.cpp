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
#include "reference_resolver.h"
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

// The most bytes of an illegal sequence shown in a message.
constexpr size_t SHOWN_BYTES = 16;

constexpr size_t FAILED = (size_t)-1;

void reset(icvf_t cd)
{
    icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
}

// What stands in a message after the character GB2312 lacks, where the
// reason is not the obvious one: two characters that other converters read
// A1A4 and A1AA as.
const char *lost_hint(uint32_t value)
{
    switch (value) {
    case 0x30FB:
        return ": GB2312's A1A4 is U+00B7 '\xC2\xB7' here, which other converters read as "
               "U+30FB; -t GB2312//TRANSLIT writes it as A1A4";
    case 0x2015:
        return ": GB2312's A1AA is U+2014 '\xE2\x80\x94' here, which other converters read as "
               "U+2015; -t GB2312//TRANSLIT writes it as A1AA";
    }
    return "";
}

} // namespace

int policy_flags(Illegal illegal, Unconvertible unconvertible)
{
    int flags = 0;
    switch (illegal) {
    case Illegal::stop:
        break;
    case Illegal::discard:
        flags |= (int)BEHAV_ILLEGAL_DISCARD;
        break;
    case Illegal::subst:
        flags |= (int)BEHAV_ILLEGAL_SUBST;
        break;
    case Illegal::hex:
        flags |= (int)BEHAV_ILLEGAL_HEX;
        break;
    }
    switch (unconvertible) {
    case Unconvertible::stop:
    case Unconvertible::replace:
        break;
    case Unconvertible::discard:
        flags |= (int)BEHAV_NONID_DISCARD;
        break;
    case Unconvertible::hex:
        flags |= (int)BEHAV_NONID_HEX;
        break;
    case Unconvertible::translit:
        flags |= (int)BEHAV_TRANSLIT;
        break;
    case Unconvertible::xml_dec:
    case Unconvertible::xml_hex:
    case Unconvertible::backslash:
        break; // the framework's, at open: reference_style()
    }
    return flags;
}

int reference_style(Unconvertible unconvertible)
{
    switch (unconvertible) {
    case Unconvertible::xml_dec:
        return ICVF_REFERENCE_XML_DEC;
    case Unconvertible::xml_hex:
        return ICVF_REFERENCE_XML_HEX;
    case Unconvertible::backslash:
        return ICVF_REFERENCE_BACKSLASH;
    default:
        return 0;
    }
}

// One converting call's view of what the converter reports: the position
// follows the input up to each illegal sequence (one column, however many
// bytes), each stop and the first character the target lacks, so that
// their places are exact.
struct Transcoder::CallWatch {
    Transcoder *t;
    const char *start;
    const char *done; // the position has been advanced to here
    Position *pos;
    const char *name;
    Stop *stop;
    size_t reported_bytes; // input bytes of what was reported
};

void Transcoder::on_met(const icvf_met *m, void *arg)
{
    auto *w = static_cast<CallWatch *>(arg);
    Totals &t = w->t->totals_;
    // A character the target lacks is one column like any other: the
    // position needs following up to it only for the first one's place
    // (after it the converter is asked for no places).
    if (m->what == ICVF_MET_LOST && m->outcome != ICVF_STOPPED && t.lost_chars > 0) {
        t.non_identical += m->length;
        t.add_lost((uint32_t)m->value, m->outcome, true, w->name, *w->pos);
        w->reported_bytes += m->length;
        return;
    }
    const char *at = w->start + m->offset;
    w->pos->advance(w->done, (size_t)(at - w->done));
    w->done = at;
    if (m->outcome == ICVF_STOPPED) {
        *w->stop = {m->what, m->offset, m->length, (uint32_t)m->value};
        return;
    }
    if (m->what == ICVF_MET_LOST) {
        t.non_identical += m->length;
        t.add_lost((uint32_t)m->value, m->outcome, true, w->name, *w->pos);
        w->pos->advance(at, m->length);
    } else {
        t.add_illegal(m->length, false, w->name, *w->pos);
        w->pos->skip_illegal(at, m->length);
    }
    w->done = at + m->length;
    w->reported_bytes += m->length;
}

Transcoder::Transcoder(const Config &config) : cfg_(config)
{
    in_ = (char *)malloc(cfg_.in_size);
    out_ = (char *)malloc(cfg_.out_size);
    icvf_control(cfg_.cd, CTL_GET_BEHAVIOR, &cd_flags_);
    // A call without input bytes says whether the module can report.
    char *ip = in_, *op = out_;
    size_t il = 0, ol = cfg_.out_size;
    watched_ = ok() && icvf_convert_watched(cfg_.cd, &ip, &il, &op, &ol, 0, nullptr, nullptr) !=
                           FAILED;
}

Transcoder::~Transcoder()
{
    free(in_);
    free(out_);
}

Transcoder::Result Transcoder::run(int fd, const char *name, Output &output, Progress *progress)
{
    Position pos(cfg_.input);
    size_t carry = 0;
    bool bom_pending = cfg_.input == InputKind::utf8 && !cfg_.keep_bom;
    // Each input starts afresh.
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
        // What was read of an input that cannot be read on ends there.
        const bool unreadable = n < 0;
        if (unreadable) {
            error("cannot read %s: %s", name, strerror(errno));
            n = 0;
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
                totals_.bom_bytes += 3;
            }
            bom_pending = false;
        }
        bool incomplete = false;
        if (!convert_chunk(p, left, pos, output, name, &incomplete))
            return Result::stop;
        if (n == 0) {
            if (!end_of_input(p, left, pos, output, name))
                return Result::stop;
            return unreadable ? Result::unreadable : Result::done;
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

size_t Transcoder::convert_call(char *&p, size_t &give, char *&o, size_t &room, Position &pos,
                                const char *name, Stop *stop)
{
    char *start = p;
    size_t r;
    int err;
    if (cfg_.watch && watched_) {
        CallWatch w = {this, start, start, &pos, name, stop, 0};
        const int options = cfg_.unconvertible == Unconvertible::stop ? ICVF_STOP_AT_LOST
                            : totals_.lost_chars > 0                  ? ICVF_NO_PLACES
                                                                      : 0;
        r = icvf_convert_watched(cfg_.cd, &p, &give, &o, &room, options, on_met, &w);
        err = errno;
        pos.advance(w.done, (size_t)(p - w.done));
        totals_.identical += (size_t)(p - start) - w.reported_bytes;
        errno = err;
        return r;
    }
    // Only the byte counts are wanted.
    r = icvf_convert(cfg_.cd, &p, &give, &o, &room);
    err = errno;
    size_t count = r != FAILED ? r : icvf_non_identical_count(cfg_.cd);
    if (count == FAILED)
        count = 0; // a module that does not count a failed call
    totals_.non_identical += count;
    totals_.identical += (size_t)(p - start) - std::min(count, (size_t)(p - start));
    pos.advance(start, (size_t)(p - start));
    if (r == FAILED && err == EILSEQ && watched_) {
        // What it stopped at, from the converter, which stands before it.
        char *q = p, *qo = o;
        size_t ql = give, qroom = room;
        CallWatch w = {this, p, p, &pos, name, stop, 0};
        icvf_convert_watched(cfg_.cd, &q, &ql, &qo, &qroom, 0, on_met, &w);
    }
    errno = err;
    return r;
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
        Stop stop;
        size_t r = convert_call(p, give, o, room, pos, name, &stop);
        int err = errno;
        left = rest + give;
        size_t consumed = (size_t)(p - start);
        size_t written = (size_t)(o - out_);
        // Also a call that stopped has converted what came before the stop.
        if (!emit(out_, written, output))
            return false;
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
        if (err == EILSEQ)
            return stop_at(stop, p, pos, name);
        error("%s: conversion failed: %s", name, strerror(err));
        return false;
    }
    return true;
}

bool Transcoder::stop_at(const Stop &stop, const char *at, Position &pos, const char *name)
{
    if (stop.what == ICVF_MET_LOST) {
        totals_.non_identical += stop.length;
        totals_.add_lost(stop.value, ICVF_STOPPED, true, name, pos);
        char what[LOST_CHAR_TEXT];
        error("%s: cannot convert %s at line %llu, column %llu (byte offset %llu)%s", name,
              describe_lost(LostChar{stop.value, 0}, what), (unsigned long long)pos.line(),
              (unsigned long long)pos.column(), (unsigned long long)pos.offset(),
              lost_hint(stop.value));
        return false;
    }
    // A module that cannot say how long the sequence is: its first byte.
    size_t len = stop.what == ICVF_MET_ILLEGAL && stop.length > 0 ? stop.length : 1;
    totals_.add_illegal(len, false, name, pos);
    report_position("illegal input", name, pos, at, len);
    return false;
}

bool Transcoder::end_of_input(const char *p, size_t left, Position &pos, Output &output,
                              const char *name)
{
    // What is left is a character the input broke off in.  Marker
    // characters still pending came before it.
    if (!flush(output))
        return false;
    if (left > 0 && !finish_incomplete(p, left, pos, output, name))
        return false;
    // A reference the input ended in is text.
    return cfg_.unescape == nullptr || cfg_.unescape->finish(output);
}

bool Transcoder::write_text(const char *ascii, Output &output)
{
    // Through the converter without its flags: --unhex would take the
    // markers back.  The converter stands in its initial state.
    int none = 0;
    icvf_control(cfg_.cd, CTL_SET_BEHAVIOR, &none);
    char *ip = const_cast<char *>(ascii);
    size_t il = strlen(ascii);
    char *o = out_;
    size_t room = cfg_.out_size;
    size_t r = icvf_convert(cfg_.cd, &ip, &il, &o, &room);
    reset(cfg_.cd);
    icvf_control(cfg_.cd, CTL_SET_BEHAVIOR, &cd_flags_);
    if (r == FAILED) {
        error("cannot write a marker: %s", icvf_error());
        return false;
    }
    return emit(out_, (size_t)(o - out_), output);
}

bool Transcoder::finish_incomplete(const char *p, size_t left, Position &pos, Output &output,
                                   const char *name)
{
    totals_.add_illegal(left, true, name, pos);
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
        if (!emit(out_, cfg_.out_size - room, output))
            return false;
        break;
    }
    case Illegal::hex: {
        // An incomplete character is illegal only because the input ends:
        // its markers are what the module writes for illegal input.
        char text[SHOWN_BYTES * 6 + 1];
        size_t n = 0;
        for (size_t i = 0; i < left && i < SHOWN_BYTES; i++)
            n += (size_t)snprintf(text + n, sizeof text - n, "IL--%02X", (unsigned char)p[i]);
        if (!write_text(text, output))
            return false;
        break;
    }
    }
    pos.skip_illegal(p, left);
    return true;
}

bool Transcoder::emit(const char *p, size_t n, Output &output)
{
    return cfg_.unescape ? cfg_.unescape->write(p, n, output) : output.write(p, n);
}

bool Transcoder::flush(Output &output)
{
    char *o = out_;
    size_t room = cfg_.out_size;
    size_t r = icvf_convert(cfg_.cd, nullptr, nullptr, &o, &room);
    int err = errno;
    if (!emit(out_, (size_t)(o - out_), output))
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
    char bytes[SHOWN_BYTES * 3 + 1];
    size_t n = 0;
    for (size_t i = 0; i < len && i < SHOWN_BYTES; i++)
        n += (size_t)snprintf(bytes + n, sizeof bytes - n, i ? " %02X" : "%02X",
                              (unsigned char)p[i]);
    error("%s: %s at line %llu, column %llu (byte offset %llu): %s %s", name, what,
          (unsigned long long)pos.line(), (unsigned long long)pos.column(),
          (unsigned long long)pos.offset(), len == 1 ? "byte" : "bytes", bytes);
}

} // namespace icvconv
