// Pieces of the framework shared between its source files; none is exported.
#ifndef ICVF_FRAMEWORK_INTERNAL_H
#define ICVF_FRAMEWORK_INTERNAL_H

#include <limits.h>
#include <stddef.h>

#include "icvframework.h"

// What an icvf_t points at: the module's handle, its entry points, and the
// module's own dlopen reference, released when the converter closes.
struct icvf_converter {
    void *lib;
    void *cd;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *);
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int);
    int (*iconvctl)(void *, int, void *);
    void (*close)(void *);
    // cd is a converter_state of this engine (icvf::is_engine_converter),
    // whose fields may be read.
    bool engine_record;
    // ICVF_REFERENCE_* style for characters the target lacks, or 0.
    int references;
    // An engine converter from UTF-8: a character of more than three bytes
    // starts with a byte F0 or above.
    bool reads_utf8;
    char file[PATH_MAX];
};

namespace icvf {

// A null or failed handle sets EBADF and the message.
bool bad_handle(icvf_t cd);

// Sets the message for a failed conversion call from errno, which it keeps;
// returns (size_t)-1.
size_t conversion_failed();

// Sets the calling thread's message (printf format); returns -1 for brevity
// at call sites.
__attribute__((format(printf, 1, 2))) int set_error(const char *fmt, ...);

// The name with anything unprintable escaped, in quotes, for messages.
// Writes into buf (at least 4 * ICVF_MAX_CODE_NAME + 8 bytes) and returns it.
constexpr size_t QUOTED_NAME_SIZE = 4 * 64 + 16;
const char *quote_name(const char *name, size_t len, char *buf);

// A code name split into the module's spelling of its base and the flags of
// its suffixes.
struct ParsedName {
    char base[64 + 1];
    unsigned flags;
};

// Letters, digits and - _ . : +
bool is_name_char(unsigned char c);

// True for a name without suffix that icvf_check_code_name accepts; sets no
// message.
bool is_plain_code_name(const char *name, size_t len);

// Checks and splits one code name; suffixes are accepted only when
// allow_suffix.  0, or -1 with errno EINVAL and the message set.
int parse_code_name(const char *name, bool allow_suffix, ParsedName *out);

// stat() says a regular file (links followed).
bool is_regular_file(const char *path);

// Copies the next ':'-separated entry of *path into dir and advances *path;
// false at the end.  Empty entries are skipped: an empty entry names no
// directory, and neither "/" (what joining it to a file name would give)
// nor the current directory may be searched for it.  An entry of dir_size
// bytes or more is returned empty, with *too_long set.
bool next_dir(const char **path, char *dir, size_t dir_size, bool *too_long);

// Searches the directories of path (':'-separated) for the module of the
// pair, exactly named first, else by a case-insensitive match.  Writes the
// file's path; 0, or -1 with errno and the message set.
int find_module(const char *path, const char *from, const char *to, char *file,
                size_t file_size);

// Whether the handle cd, opened by the module loaded as lib, is the
// engine's converter_state: the module defines _generic_iconv,
// _generic_iconv_open and _generic_iconv_close itself, and the record's two
// descriptor pointers are encoding descriptors the module exports (objects
// of its own whose exported names end in "_desc").
bool is_engine_converter(void *lib, const void *cd);

// Whether the source descriptor of an engine converter is the module's
// "utf8_desc".
bool reads_utf8(const void *cd);

// Whether the file can be given to dlopen without the loader reading past
// its end: an ELF shared object of this process's kind whose program headers
// and segments lie within the file.  0, or -1 with errno EINVAL and the
// message set ("cannot load the module FILE: ...").
int check_module_file(const char *file);

} // namespace icvf

#endif
