// The streaming conversion of one input after another through one converter,
// in fixed buffers, with the treatment of illegal input and of characters
// the target lacks that the options ask for, and the counts that --report
// prints.
#ifndef ICVCONV_TRANSCODER_H
#define ICVCONV_TRANSCODER_H

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "icvframework.h"
#include "lost_chars.h"
#include "output.h"

namespace icvconv {

enum class Illegal { stop, discard, subst, hex };
enum class Unconvertible { stop, replace, discard, hex, translit };

// The encoding of the input, for counting columns and naming characters.
enum class InputKind { utf8, gb2312, other };

// Line, column (in characters of the input's encoding) and byte offset of
// the next input byte.
class Position {
public:
    explicit Position(InputKind kind) : kind_(kind) {}
    // Over text the converter took as whole characters.
    void advance(const char *p, size_t n);
    // Over an illegal sequence: one column.
    void skip_illegal(const char *p, size_t n);
    // Over bytes that are no character (a byte-order mark).
    void skip_bytes(size_t n) { offset_ += n; }
    uint64_t line() const { return line_; }
    uint64_t column() const { return column_; }
    uint64_t offset() const { return offset_; }

private:
    InputKind kind_;
    uint64_t line_ = 1;
    uint64_t column_ = 1;
    uint64_t offset_ = 0;
};

struct Totals {
    uint64_t read = 0;          // input bytes read
    uint64_t non_identical = 0; // input bytes of characters the target lacks
    uint64_t lost_chars = 0;    // and how many characters those are
    LostChars lost;             // each distinct one
    // Where the first of them was.
    char first_lost_file[1024] = "";
    uint64_t first_lost_line = 0, first_lost_column = 0;
    uint64_t illegal_sequences = 0;
    uint64_t illegal_bytes = 0;
    // Of those, incomplete characters at the end of an input.
    uint64_t incomplete_sequences = 0;
    uint64_t incomplete_bytes = 0;
};

class Progress;
class SimplifyingReader;

class Transcoder {
public:
    struct Config {
        icvf_t cd;           // the converter, its flags set for everything but illegal input
        icvf_t probe;        // a second converter of the same module
        Illegal illegal;
        Unconvertible unconvertible;
        InputKind input;
        bool keep_bom;       // else a UTF-8 byte-order mark at the start is dropped
        size_t in_size;      // read buffer
        size_t out_size;     // output buffer
        SimplifyingReader *simplify = nullptr;  // --simplify: reads go through it
        // Whether to find each character the target lacks for the totals'
        // list, first place and character count; without it only their
        // bytes are counted (what the exit status needs).  A stop at the
        // first still names it.
        bool list_lost = true;
    };

    // How a run ended.
    enum class Result { done, unreadable, stop };

    explicit Transcoder(const Config &config);
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;
    ~Transcoder();

    bool ok() const { return in_ != nullptr && out_ != nullptr; }

    // Converts everything readable from fd and flushes the converter.  Prints
    // a message and says why when it did not get to the end: the input could
    // not be read (the next may be), or the run must stop.
    Result run(int fd, const char *name, Output &output, Progress *progress);

    const Totals &totals() const { return totals_; }

private:
    bool convert_chunk(char *&p, size_t &left, Position &pos, Output &output, const char *name,
                       bool *incomplete);
    bool handle_illegal(char *&p, size_t &left, Position &pos, Output &output, const char *name);
    bool finish_incomplete(const char *p, size_t left, Position &pos, Output &output,
                           const char *name);
    bool flush(Output &output);
    size_t illegal_length(const char *p, size_t left);
    // The length of the first sequence the module takes under flag when given
    // room one byte at a time from `room` up to sink_size (0 if none), with
    // what it wrote into sink.
    size_t first_sequence(unsigned flag, const char *p, size_t len, char *sink, size_t sink_size,
                          size_t room, size_t *written);
    bool write_text(const char *ascii, Output &output);
    void report_position(const char *what, const char *name, const Position &pos,
                         const char *p, size_t len);

    // The probe converts pieces of the input on their own, to learn what the
    // module makes of them.  probe(): from its initial state, with the given
    // flags, len bytes at p into scratch; the result, and how much it
    // consumed and wrote.  prepare_probe() and probe_call() are its two
    // halves, for a run of calls with the same flags.
    size_t probe(unsigned flags, const char *p, size_t len, char *scratch, size_t room,
                 size_t *consumed, size_t *written);
    void prepare_probe(unsigned flags);
    size_t probe_call(const char *p, size_t len, char *scratch, size_t room, size_t *consumed,
                      size_t *written);
    // The bytes of characters the target lacks in [p, p + len), cut back to
    // whole characters (*consumed says how far), with the converter's flags.
    size_t probe_count(const char *p, size_t len, char *scratch, size_t *consumed);
    // The same for what a failed call of the converter consumed.
    size_t count_of_failed(const char *p, size_t len, int err);
    // A buffer as large as the output buffer, made when first needed.
    char *scratch();
    // The length of the character at p, by the input's encoding.
    size_t char_length(const char *p, size_t left);
    // The bytes without equivalent of the character of k bytes at p, alone,
    // and how many bytes of it the probe took (*used); FAILED if it failed.
    // From the verdicts where they have it.
    size_t probe_char(const char *p, size_t k, char *scratch, bool clear, size_t *used);
    // Calls visit(offset from origin, length) for each character of
    // [p, p + len) the target lacks, of which there are count bytes, in
    // order, while visit returns true; false when it stopped.  The range is
    // looked at in pieces of the given size first.
    template <typename Visit>
    bool find_lost(const char *p, size_t len, size_t count, char *scratch, const char *origin,
                   Visit &visit, size_t piece);
    void add_lost(const char *p, size_t len, const Position &at, const char *name);
    void record_lost(const char *p, size_t len, size_t count, const Position &at,
                     const char *name);
    bool stop_at_lost(const char *start, size_t consumed, size_t written, size_t count,
                      Position &pos, Output &output, const char *name);

    Config cfg_;
    int cd_flags_ = 0;
    int probe_flags_ = -1; // as last set on the probe
    char *in_ = nullptr;
    char *out_ = nullptr;
    char *scratch_ = nullptr;
    Totals totals_;
    LostChar last_lost_{0, 0, 0};
    // For a UTF-8 input.
    std::optional<CharVerdicts> verdicts_;
};

} // namespace icvconv

#endif
