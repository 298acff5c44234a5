// Where in an input the conversion is: line, column (in characters of the
// input's encoding) and byte offset of the next input byte, for messages.
#ifndef ICVCONV_POSITION_H
#define ICVCONV_POSITION_H

#include <stddef.h>
#include <stdint.h>

namespace icvconv {

// The encoding of the input, for counting columns.
enum class InputKind { utf8, gb2312, other };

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

} // namespace icvconv

#endif
