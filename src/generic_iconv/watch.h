// What the conversion loop can tell an observer about the characters it
// could not convert plainly: each character the output encoding lacks and
// each illegal sequence, with what became of it.  The modules' loops have no
// observer (NoWatch compiles to nothing); the framework's watched conversion
// has one.
#ifndef ICV_WATCH_H
#define ICV_WATCH_H

#include <stddef.h>

namespace icv {

enum class Met { lost, illegal };

// What became of it: the call stopped before it, or a policy dropped it,
// wrote markers, a transliteration or the replacement characters, or the
// watch had it written as a reference to its code point.
enum class Outcome { stopped, dropped, marked, transliterated, replaced, referenced };

// The longest reference text a watch may give.
constexpr size_t MAX_REFERENCE_TEXT = 16;

// The interface of a watch, and the watch of nobody.  met() is called once
// per character, after its output was written and before its input is
// consumed, or with Outcome::stopped for the one the call stops at.  With
// stop_at_lost() the loop stops before the first character the output
// encoding lacks instead of applying a policy.  reference() may give, for a
// character the output encoding lacks that would become the replacement
// characters, ASCII text to write in their place (its length; 0 for none).
struct NoWatch {
    static constexpr bool active = false;
    bool stop_at_lost() const { return false; }
    void met(Met, Outcome, const unsigned char *, size_t, unsigned) {}
    size_t reference(unsigned, char *) const { return 0; }
};

} // namespace icv

#endif
