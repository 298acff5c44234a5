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
// wrote markers, a transliteration or the replacement characters.
enum class Outcome { stopped, dropped, marked, transliterated, replaced };

// The interface of a watch, and the watch of nobody.  met() is called once
// per character, after its output was written and before its input is
// consumed, or with Outcome::stopped for the one the call stops at.  With
// stop_at_lost() the loop stops before the first character the output
// encoding lacks instead of applying a policy.
struct NoWatch {
    static constexpr bool active = false;
    bool stop_at_lost() const { return false; }
    void met(Met, Outcome, const unsigned char *, size_t, unsigned) {}
};

} // namespace icv

#endif
