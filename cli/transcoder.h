// The streaming conversion of one input after another through one converter,
// in fixed buffers, with the treatment of illegal input that the options ask
// for and the counts that --report prints.
#ifndef ICVCONV_TRANSCODER_H
#define ICVCONV_TRANSCODER_H

#include <stddef.h>
#include <stdint.h>

#include "icvframework.h"
#include "output.h"

namespace icvconv {

enum class Illegal { stop, discard, subst, hex };
enum class Unconvertible { replace, discard, hex, translit };

struct Totals {
    uint64_t read = 0;         // input bytes read
    uint64_t non_identical = 0; // input bytes of characters the target lacks
    uint64_t illegal_sequences = 0;
    uint64_t illegal_bytes = 0;
    // Of those, incomplete characters at the end of an input.
    uint64_t incomplete_sequences = 0;
    uint64_t incomplete_bytes = 0;
    // A call that runs out of output room may have counted the character
    // that did not fit, which the next call counts again; the output buffer
    // is sized so that this does not happen.
    bool non_identical_inexact = false;
};

// Line, column (in characters) and byte offset of the next input byte.
class Position {
public:
    explicit Position(bool utf8) : utf8_(utf8) {}
    void advance(const char *p, size_t n);
    uint64_t line() const { return line_; }
    uint64_t column() const { return column_; }
    uint64_t offset() const { return offset_; }

private:
    bool utf8_;
    uint64_t line_ = 1;
    uint64_t column_ = 1;
    uint64_t offset_ = 0;
};

class Progress;
class SimplifyingReader;

class Transcoder {
public:
    struct Config {
        icvf_t cd;           // the converter, its flags set for everything but illegal input
        icvf_t probe;        // a second converter of the same module, for illegal input
        Illegal illegal;
        bool utf8_input;     // columns count UTF-8 characters, else bytes
        size_t in_size;      // read buffer
        size_t out_size;     // output buffer
        SimplifyingReader *simplify = nullptr;  // --simplify: reads go through it
    };

    explicit Transcoder(const Config &config);
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;
    ~Transcoder();

    bool ok() const { return in_ != nullptr && out_ != nullptr; }

    // Converts everything readable from fd and flushes the converter.  Prints
    // a message and returns false when the run must stop.
    bool run(int fd, const char *name, Output &output, Progress *progress);

    const Totals &totals() const { return totals_; }

private:
    bool convert_chunk(char *&p, size_t &left, Position &pos, Output &output, const char *name,
                       bool *incomplete);
    bool handle_illegal(char *&p, size_t &left, Position &pos, Output &output, const char *name);
    bool finish_incomplete(const char *p, size_t left, Position &pos, Output &output,
                           const char *name);
    bool flush(Output &output);
    size_t illegal_length(const char *p, size_t left);
    bool convert_with_flags(unsigned extra, char *&p, size_t len, Output &output);
    bool write_text(const char *ascii, Output &output);
    void report_position(const char *what, const char *name, const Position &pos,
                         const char *p, size_t len);

    Config cfg_;
    char *in_ = nullptr;
    char *out_ = nullptr;
    Totals totals_;
};

} // namespace icvconv

#endif
