#include "position.h"

#include <string.h>

#include <algorithm>

namespace icvconv {

namespace {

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

} // namespace icvconv
