// Code names: what is refused, the spellings mapped to module names, and the
// //TRANSLIT and //IGNORE suffixes.  A name becomes part of a file name, so
// everything that could leave the module directory or confuse a reader of a
// message is refused before any file is touched.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "framework_internal.h"
#include "icvframework.h"

namespace icvf {

namespace {

// One buffer for each thread, so a failure in one thread does not overwrite the message another is
// about to read. A later set_error() in the same thread does overwrite it.
thread_local char g_error[512];

// The list in others ends with a null pointer, which the loops over it rely on, and leaves out the
// canonical spelling itself.
struct Alias {
    const char *canonical;
    const char *const *others;
};

const char *const utf8_others[] = {"UTF8", nullptr};
const char *const gb2312_others[] = {"EUC-CN", "EUCCN", "CSGB2312", "CN-GB", nullptr};
const Alias aliases[] = {
    {"UTF-8", utf8_others},
    {"GB2312", gb2312_others},
};

} // namespace

// The ranges are spelled out rather than taken from isalnum(), so the answer does not depend on
// the locale.
bool is_name_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
}

namespace {

int refuse(const char *name, size_t len, const char *why)
{
    char quoted[QUOTED_NAME_SIZE];
    // A name over the limit is shown cut, so the message stays readable.
    size_t shown = len > ICVF_MAX_CODE_NAME ? ICVF_MAX_CODE_NAME : len;
    set_error("invalid code name %s%s: %s", quote_name(name, shown, quoted),
              shown < len ? "..." : "", why);
    // Set after the message is formatted, since the formatting calls may change errno themselves.
    errno = EINVAL;
    return -1;
}

} // namespace

// Answers without setting a message or errno. A slash is no name character, so a name with a
// suffix fails here although icvf_check_code_name() may accept it. Single dots pass, two in a row
// do not.
bool is_plain_code_name(const char *name, size_t len)
{
    if (len == 0 || len > ICVF_MAX_CODE_NAME)
        return false;
    for (size_t i = 0; i < len; i++) {
        if (!is_name_char((unsigned char)name[i]))
            return false;
        if (i + 1 < len && name[i] == '.' && name[i + 1] == '.')
            return false;
    }
    return true;
}

// Leaves errno to the caller. Text that does not fit is cut, and no argument may point into
// g_error, because the buffer would be read while it is written.
int set_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(g_error, sizeof g_error, fmt, ap);
    va_end(ap);
    return -1;
}

// One input byte can take four in buf: a newline becomes \x0A. With the two quotes and the NUL,
// buf needs up to 4 * len + 3 bytes, where len counts at most twice ICVF_MAX_CODE_NAME.
const char *quote_name(const char *name, size_t len, char *buf)
{
    static const char hex[] = "0123456789ABCDEF";
    char *p = buf;
    *p++ = '"';
    for (size_t i = 0; i < len && i < ICVF_MAX_CODE_NAME * 2; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        } else {
            *p++ = (char)c;
        }
    }
    *p++ = '"';
    *p = '\0';
    return buf;
}

int parse_code_name(const char *name, bool allow_suffix, ParsedName *out)
{
    if (name == nullptr) {
        set_error("no code name given");
        errno = EINVAL;
        return -1;
    }
    // Looking one byte past the limit is enough to tell that a name is too long, without scanning
    // all of it.
    size_t len = strnlen(name, ICVF_MAX_CODE_NAME + 1);
    if (icvf_check_code_name(name, len) != 0)
        return -1;

    const char *sep = strstr(name, "//");
    size_t base_len = sep ? (size_t)(sep - name) : len;
    out->flags = 0;
    if (sep) {
        // Suffixes: //TRANSLIT and //IGNORE in any order, also written
        // //TRANSLIT,IGNORE; an empty one ("UTF-8//") means nothing.
        const char *p = sep;
        while (*p) {
            // The check above has refused any lone slash, so each pass starts at "//" or a comma
            // and moves on; a lone one would keep this loop in place forever. For
            // "UTF-8//TRANSLIT,IGNORE" the first pass skips two bytes and reads 8 letters, the
            // second skips the comma and reads 6.
            if (p[0] == '/' && p[1] == '/')
                p += 2;
            else if (p[0] == ',')
                p += 1;
            const char *end = p;
            while (*end && *end != '/' && *end != ',')
                end++;
            size_t n = (size_t)(end - p);
            unsigned bit = 0;
            if (n == 8 && strncasecmp(p, "TRANSLIT", 8) == 0)
                bit = BEHAV_TRANSLIT;
            else if (n == 6 && strncasecmp(p, "IGNORE", 6) == 0)
                bit = BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD;
            else if (n != 0) {
                char why[96];
                snprintf(why, sizeof why,
                         "unknown suffix \"//%.*s\" (known: //TRANSLIT, //IGNORE)", (int)n, p);
                return refuse(name, len, why);
            }
            // An empty suffix has no bit, so "UTF-8//" is accepted even where suffixes are not
            // allowed.
            if (bit != 0 && !allow_suffix)
                return refuse(name, len,
                              "//TRANSLIT and //IGNORE apply to the target code only");
            out->flags |= bit;
            p = end;
        }
    }

    char base[ICVF_MAX_CODE_NAME + 1];
    memcpy(base, name, base_len);
    base[base_len] = '\0';
    const char *canonical = icvf_canonical_name(base);
    // "utf8" comes out as "UTF-8"; a name without an alias keeps the case it was given in.
    strcpy(out->base, canonical ? canonical : base);
    return 0;
}

} // namespace icvf

using icvf::refuse;

extern "C" {

// The text stays until the next failure in this thread; success does not clear it, so it means
// something only after a call has failed.
const char *icvf_error(void)
{
    return icvf::g_error;
}

// Works on len bytes and needs no terminating NUL. It checks only the form of a suffix; whether
// the word is known is left to parse_code_name().
int icvf_check_code_name(const char *name, size_t len)
{
    if (name == nullptr || len == 0 || name[0] == '\0')
        return refuse("", 0, "it is empty");
    if (len > ICVF_MAX_CODE_NAME) {
        char why[64];
        snprintf(why, sizeof why, "it is longer than %d characters", ICVF_MAX_CODE_NAME);
        return refuse(name, len, why);
    }
    const char *sep = nullptr;
    for (size_t i = 0; i + 1 < len; i++)
        if (name[i] == '/' && name[i + 1] == '/') {
            sep = name + i;
            break;
        }
    size_t base_len = sep ? (size_t)(sep - name) : len;
    if (base_len == 0)
        return refuse(name, len, "the name before \"//\" is empty");

    char why[80];
    // This pass covers the suffix too, so the later messages that print a character with %c only
    // ever get printable ASCII.
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == '\0')
            return refuse(name, len, "it contains a NUL byte");
        if (c < 0x20 || c == 0x7F) {
            snprintf(why, sizeof why, "it contains the control character 0x%02X", c);
            return refuse(name, len, why);
        }
        if (c >= 0x80) {
            snprintf(why, sizeof why, "it contains the non-ASCII byte 0x%02X", c);
            return refuse(name, len, why);
        }
    }
    for (size_t i = 0; i + 1 < len; i++)
        if (name[i] == '.' && name[i + 1] == '.')
            return refuse(name, len, "it contains \"..\"");
    for (size_t i = 0; i < base_len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == '/')
            return refuse(name, len, "it contains \"/\"");
        if (c == '%')
            return refuse(name, len, "it contains \"%\", which separates the two codes of a module");
        if (!icvf::is_name_char(c)) {
            snprintf(why, sizeof why,
                     "it contains \"%c\" (allowed: letters, digits and - _ . : +)", c);
            return refuse(name, len, why);
        }
    }
    // After the base: suffix words of letters, separated by "//" or ",".
    for (size_t i = base_len; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == '/') {
            if (i + 1 < len && name[i + 1] == '/') {
                // Steps over the second slash of the pair. In "A///" the third slash is then left
                // alone and refused.
                i++;
                continue;
            }
            return refuse(name, len, "it contains \"/\"");
        }
        if (c != ',' && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            snprintf(why, sizeof why, "its suffix contains \"%c\"", c);
            return refuse(name, len, why);
        }
    }
    return 0;
}

// Ignores case and returns a string from the static table, which the caller must not free, or null
// when the name has no entry.
const char *icvf_canonical_name(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto &a : icvf::aliases) {
        if (strcasecmp(name, a.canonical) == 0)
            return a.canonical;
        for (const char *const *o = a.others; *o; o++)
            if (strcasecmp(name, *o) == 0)
                return a.canonical;
    }
    return nullptr;
}

const char *const *icvf_aliases(const char *canonical)
{
    if (canonical == nullptr)
        return nullptr;
    // Compares exactly, unlike icvf_canonical_name(): "UTF-8" finds its list, "utf-8" gives null.
    for (const auto &a : icvf::aliases)
        if (strcmp(canonical, a.canonical) == 0)
            return a.others;
    return nullptr;
}

} // extern "C"
