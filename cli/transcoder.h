// The streaming conversion of one input after another through one converter,
// in fixed buffers.  The converter itself applies the policies the options
// chose; what it could not convert plainly it reports (icvf_convert_watched),
// and that is what is counted, listed, and stopped at.
#ifndef ICVCONV_TRANSCODER_H
#define ICVCONV_TRANSCODER_H

#include <stddef.h>
#include <stdint.h>

#include "icvframework.h"
#include "output.h"
#include "position.h"
#include "totals.h"

namespace icvconv {

enum class Illegal { stop, discard, subst, hex };
enum class Unconvertible { stop, replace, discard, hex, translit, xml_dec, xml_hex, backslash };

// The converter's flags for the policies.
int policy_flags(Illegal illegal, Unconvertible unconvertible);
// The framework's ICVF_REFERENCE_* flag of a policy that writes references,
// else 0.
int reference_style(Unconvertible unconvertible);

class ReferenceResolver;

class Progress;
class SimplifyingReader;

class Transcoder {
public:
    struct Config {
        icvf_t cd;           // the converter, its flags set by policy_flags() and --unhex
        Illegal illegal;
        Unconvertible unconvertible;
        InputKind input;
        bool keep_bom;       // else a UTF-8 byte-order mark at the start is dropped
        size_t in_size;      // read buffer
        size_t out_size;     // output buffer
        SimplifyingReader *simplify = nullptr;  // --simplify: reads go through it
        ReferenceResolver *unescape = nullptr;  // --unescape: output goes through it
        // Whether each character the target lacks and each illegal sequence
        // must be known (warnings, --report, the exit status of a discard);
        // without it only the converter's byte counts are kept.  A stop
        // always names what it stopped at.
        bool watch = true;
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
    // not be read (what was read of it is converted as an input ending
    // there; the next input may be read), or the run must stop.
    Result run(int fd, const char *name, Output &output, Progress *progress);

    const Totals &totals() const { return totals_; }

    // What one call of the converter stopped at; for the watch.
    struct Stop {
        int what = 0; // 0: nothing, else ICVF_MET_*
        size_t offset = 0, length = 0;
        uint32_t value = 0;
    };

private:
    struct CallWatch;
    static void on_met(const icvf_met *m, void *arg);

    bool convert_chunk(char *&p, size_t &left, Position &pos, Output &output, const char *name,
                       bool *incomplete);
    size_t convert_call(char *&p, size_t &give, char *&o, size_t &room, Position &pos,
                        const char *name, Stop *stop);
    bool stop_at(const Stop &stop, const char *at, Position &pos, const char *name);
    bool end_of_input(const char *p, size_t left, Position &pos, Output &output,
                      const char *name);
    bool finish_incomplete(const char *p, size_t left, Position &pos, Output &output,
                           const char *name);
    bool flush(Output &output);
    // Writes converted text, through the resolver of references if any.
    bool emit(const char *p, size_t n, Output &output);
    bool write_text(const char *ascii, Output &output);
    void report_position(const char *what, const char *name, const Position &pos,
                         const char *p, size_t len);

    Config cfg_;
    int cd_flags_ = 0;
    // The converter reports what it could not convert plainly: a module of
    // this engine.
    bool watched_ = false;
    char *in_ = nullptr;
    char *out_ = nullptr;
    Totals totals_;
};

} // namespace icvconv

#endif
