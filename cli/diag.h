// Messages on standard error, prefixed with the program's name.
#ifndef ICVCONV_DIAG_H
#define ICVCONV_DIAG_H

#include <stddef.h>
#include <stdlib.h>

namespace icvconv {

__attribute__((format(printf, 1, 2))) void error(const char *fmt, ...);
// Printed unless -s was given.
__attribute__((format(printf, 1, 2))) void warning(const char *fmt, ...);
extern bool quiet_warnings;
// A line of --verbose, printed as the messages are.
__attribute__((format(printf, 1, 2))) void verbose(const char *fmt, ...);

// Messages kept to be printed later: those of one file, while other files
// are converted, so that each file's messages come out together and in the
// order of the files.  A plain malloc'd buffer.
class Messages {
public:
    Messages() = default;
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;
    ~Messages() { free(text_); }

    // Appends len bytes; false when out of memory (the text is then lost).
    bool append(const char *text, size_t len);
    bool empty() const { return len_ == 0; }
    // Prints the messages on standard error (clearing the progress bar's
    // line first, as a message does) and forgets them.
    void print();
    void clear() { len_ = 0; }

private:
    char *text_ = nullptr;
    size_t len_ = 0, cap_ = 0;
};

// From now on the messages of the calling thread go into m (nullptr: to
// standard error again).
void capture_messages(Messages *m);

// Called before each message, to clear what is drawn on the terminal's
// current line (the progress bar), so that the message starts a line of
// its own; nullptr for none.
void set_before_message(void (*clear)());

// A file name as messages show it: control characters (C0, DEL and C1)
// and the backslash escaped as \xNN and \\, so that a name cannot move the
// cursor, clear the screen or forge a line of its own.  Valid UTF-8 shows
// its characters; of the bytes outside it, 80..9F (C1 controls on a
// terminal of an 8-bit code) are escaped and A0..FF are kept, so that a
// name in such a code (GB2312) still reads on a terminal of that code.
class ShownName {
public:
    explicit ShownName(const char *name);
    ShownName(const ShownName &) = delete;
    ShownName &operator=(const ShownName &) = delete;
    ~ShownName() { free(text_); }
    const char *c_str() const { return text_ ? text_ : "(out of memory)"; }

private:
    char *text_;
};

} // namespace icvconv

#endif
