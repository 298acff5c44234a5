/*
 * icvframework: opens conversion modules by code names, in the manner of
 * iconv_open(3), and drives them through their exported _icv_* entry points.
 *
 * A conversion from FROM to TO is the module file "FROM%TO.so" in a module
 * directory.  Code names are matched case-insensitively, common spellings are
 * mapped to the module names (UTF8 -> UTF-8; EUC-CN, EUCCN, CSGB2312, CN-GB ->
 * GB2312), and the target name may carry the suffixes //TRANSLIT and
 * //IGNORE.  Failures follow iconv(3): (size_t)-1 or ICVF_OPEN_FAILED with
 * errno set; icvf_error() then says what went wrong in words.
 *
 * Module directories, first match wins:
 *   1. the module_path of icvf_open_options, when given;
 *   2. the environment variable ICV_MODULE_PATH (ignored in set-user-ID and
 *      set-group-ID programs);
 *   3. the directory installed beside this library, or in a build tree the
 *      tree's module directory.
 * A path is a list of directories separated by ':'.
 */
#ifndef ICVFRAMEWORK_H
#define ICVFRAMEWORK_H

#include <stddef.h>

/* The BEHAV_* flag bits and CTL_* requests understood by icvf_control. */
#include "contract/behaviour_flags.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ICVF_VERSION "1.0.0"

#ifndef ICVF_API
#define ICVF_API __attribute__((visibility("default")))
#endif

/* Longest code name accepted, suffixes included. */
#define ICVF_MAX_CODE_NAME 64

/* Environment variable that overrides the default module directory. */
#define ICVF_MODULE_PATH_ENV "ICV_MODULE_PATH"

typedef struct icvf_converter *icvf_t;

/* What the opening calls return on failure: the all-ones pointer. */
#define ICVF_OPEN_FAILED ((icvf_t)(~(size_t)0))

typedef struct icvf_open_options {
    /* Directories to search instead of the environment and the default;
     * NULL for those. */
    const char *module_path;
    /* BEHAV_* bits, ORed with those of the target name's suffixes. */
    int flags;
} icvf_open_options;

/* Characters the target lacks written as references that the reader of the
 * text resolves, in place of the replacement character: one of these bits in
 * the flags of icvf_open_flags or icvf_open_options.  They are the
 * framework's, not passed to the module.  Dropping and markers still come
 * first; with BEHAV_TRANSLIT (//TRANSLIT) only characters without a
 * transliteration become references.  Surrogates and values above U+10FFFF,
 * which a UTF-8 input can encode, are no characters and get the replacement.
 * Only for modules built on this engine (else the open fails, ENOTSUP). */
#define ICVF_REFERENCE_XML_DEC 0x10000   /* &#22283; (HTML forms, xmlcharrefreplace) */
#define ICVF_REFERENCE_XML_HEX 0x20000   /* &#x570b; */
#define ICVF_REFERENCE_BACKSLASH 0x40000 /* \xe9, \u570b, \U0001f600 (backslashreplace) */
#define ICVF_REFERENCE_STYLES (ICVF_REFERENCE_XML_DEC | ICVF_REFERENCE_XML_HEX | ICVF_REFERENCE_BACKSLASH)

/* Converters.  tocode first, as iconv_open has it. */
ICVF_API icvf_t icvf_open(const char *tocode, const char *fromcode);
ICVF_API icvf_t icvf_open_flags(const char *tocode, const char *fromcode, int flags);
ICVF_API icvf_t icvf_open_with(const char *tocode, const char *fromcode, const icvf_open_options *options);

/* iconv(3): converts, or with a null inbuf (or *inbuf) writes what is still
 * owed and resets.  Returns the number of input bytes converted
 * non-identically, or (size_t)-1 with errno E2BIG, EINVAL, EILSEQ or EBADF. */
ICVF_API size_t icvf_convert(icvf_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft);

/* The number of input bytes that cd's last converting call converted
 * non-identically, also when it failed: what the call returns on success.
 * After E2BIG it may include the character that did not fit, which the
 * next call counts again.  Read from the module's converter record, so only
 * for modules built on this engine: those that define _generic_iconv,
 * _generic_iconv_open and _generic_iconv_close themselves and whose
 * converters point at encoding descriptors the module exports.  For any
 * other module (size_t)-1 with errno ENOTSUP: the count is unknown. */
ICVF_API size_t icvf_non_identical_count(icvf_t cd);

/* A watched conversion tells what could not be converted plainly: each
 * character the target lacks and each illegal sequence of the input. */
#define ICVF_MET_LOST 1    /* a character the target encoding lacks */
#define ICVF_MET_ILLEGAL 2 /* input not valid in the source encoding */

/* What became of it. */
#define ICVF_STOPPED 0        /* the call stopped before it */
#define ICVF_DROPPED 1        /* dropped (a discard flag) */
#define ICVF_MARKED 2         /* written as IL-- or NI-- markers */
#define ICVF_TRANSLITERATED 3 /* written as its transliteration */
#define ICVF_REPLACED 4       /* written as the replacement character */
#define ICVF_REFERENCED 5     /* written as a reference (ICVF_REFERENCE_*) */

typedef struct icvf_met {
    int what;              /* ICVF_MET_LOST or ICVF_MET_ILLEGAL */
    int outcome;           /* ICVF_STOPPED .. ICVF_REPLACED */
    size_t offset;         /* bytes of the call's input before it */
    size_t length;         /* its bytes of input */
    unsigned long value;   /* ICVF_MET_LOST: the character's UCS-4 value; else 0 */
} icvf_met;

typedef void (*icvf_watch_fn)(const icvf_met *met, void *arg);

/* Options of icvf_convert_watched. */
#define ICVF_STOP_AT_LOST 1 /* stop before the first character the target lacks */
/* The reports of characters the target lacks need no place: their offset
 * may be (size_t)-1 (the module's own call, faster, found them).  Illegal
 * sequences and the stop keep theirs. */
#define ICVF_NO_PLACES 2

/* icvf_convert, calling fn (when not NULL) for each character the target
 * lacks and each illegal sequence, in input order and once each, when its
 * output has been written as cd's flags decide; and for the one the call
 * stops at, with ICVF_STOPPED: illegal input that no flag handles, or with
 * ICVF_STOP_AT_LOST the first character the target lacks.  Either stop
 * leaves the character unconsumed and returns (size_t)-1 with errno EILSEQ.
 * Output, pointers, counts, result and the converter's state are those of
 * icvf_convert but for that stop.  An incomplete character at the end of
 * the input is EINVAL, as in icvf_convert, and is not reported.
 * Only for modules built on this engine (see icvf_non_identical_count); for
 * others (size_t)-1 with errno ENOTSUP, nothing converted. */
ICVF_API size_t icvf_convert_watched(icvf_t cd, char **inbuf, size_t *inbytesleft,
                                     char **outbuf, size_t *outbytesleft, int options,
                                     icvf_watch_fn fn, void *arg);

/* A CTL_* request with a pointer to an int; 0, or -1 with errno (ENOTSUP for
 * an unknown request, EBADF for a bad handle, EINVAL for a null arg). */
ICVF_API int icvf_control(icvf_t cd, int request, void *arg);

/* 0, or -1 with errno EBADF for a null or failed handle. */
ICVF_API int icvf_close(icvf_t cd);

/* One-shot conversion of a whole string (iconvstr): only BEHAV_SKIP_NUL and
 * BEHAV_ILLEGAL_SUBST of flags apply; the suffixes //TRANSLIT and //IGNORE
 * of tocode apply as in icvf_open (a character cut off at the end is
 * illegal input, so //IGNORE drops it), for modules built on this engine
 * (see icvf_non_identical_count); other modules take no suffixes here:
 * (size_t)-1 with errno ENOTSUP.  On return *inlen holds the input bytes
 * left and *outlen the room left. */
ICVF_API size_t icvf_convert_string(const char *tocode, const char *fromcode, const char *inarray,
                           size_t *inlen, char *outarray, size_t *outlen, int flags);

/* The same through the one-shot entry point of cd's module; cd's own state
 * is neither used nor changed. */
ICVF_API size_t icvf_convert_string_of(icvf_t cd, const char *inarray, size_t *inlen, char *outarray,
                              size_t *outlen, int flags);

/* The calling thread's message for its last failure of the calls above
 * (also a conversion's EILSEQ, EINVAL or E2BIG), or "" when there was none.
 * A successful call leaves it as it was. */
ICVF_API const char *icvf_error(void);

/* Checks one code name of len bytes (suffixes included) for what may not be
 * in it: "/" outside a "//" suffix, "..", NUL, control or non-ASCII bytes, any
 * other character but letters, digits and "-_.:+", or more than
 * ICVF_MAX_CODE_NAME bytes.  0 if acceptable; else -1, errno EINVAL and a
 * message for icvf_error(). */
ICVF_API int icvf_check_code_name(const char *name, size_t len);

/* The module's spelling of a known code name (any case, without suffix):
 * "UTF-8" for "utf8", "GB2312" for "EUC-CN".  NULL for names not known;
 * those are used as given. */
ICVF_API const char *icvf_canonical_name(const char *name);

/* NULL-terminated list of the other spellings accepted for a module name,
 * or NULL when it has none. */
ICVF_API const char *const *icvf_aliases(const char *canonical);

/* The module path that the opening calls use without a module_path option:
 * ICV_MODULE_PATH if set and not empty, else the default directory. */
ICVF_API const char *icvf_module_path(void);

/* The default directory alone (step 3 above); NULL if it cannot be found. */
ICVF_API const char *icvf_default_module_dir(void);

/* Calls fn for each module "FROM%TO.so" (a regular file, or a link to one)
 * in the directories of module_path
 * (NULL: icvf_module_path()), in directory order, then in name order.  A
 * nonzero return from fn stops the walk and is returned.  -1 with errno and
 * icvf_error() when no directory of the path can be read. */
typedef int (*icvf_module_fn)(const char *fromcode, const char *tocode, const char *file,
                              void *arg);
ICVF_API int icvf_list_modules(const char *module_path, icvf_module_fn fn, void *arg);

/* The module file a converter was loaded from. */
ICVF_API const char *icvf_module_file(icvf_t cd);

/*
 * Simplification: a stage of its own, run on the text before a converter
 * gets it; nothing of it loads or uses a module.
 */

/* Traditional -> simplified Chinese in UTF-8 text, as `opencc -c t2s.json`
 * converts it (longest match over OpenCC's TSPhrases, then TSCharacters), to
 * feed to a converter from UTF-8: icvconv --simplify.  A simplifier streams:
 * text cut anywhere, also inside a phrase, converts as if given whole; it
 * holds back at most ICVF_SIMPLIFY_MAX_HELD bytes between calls and
 * allocates nothing after it was opened. */
typedef struct icvf_simplifier *icvf_simplifier_t;

#define ICVF_SIMPLIFY_MAX_HELD 63

/* A simplifier, or NULL with errno ENOMEM. */
ICVF_API icvf_simplifier_t icvf_simplifier_open(void);

/* As icvf_convert: converts the input whole (keeping what cannot be decided
 * yet) unless the output room runs out, and advances the pointers and
 * counts.  Returns the number of characters written differently from the
 * input, or (size_t)-1 with errno E2BIG (call again with more room) or EBADF.
 * With a null inbuf or *inbuf the text has ended: what is held is written
 * and the simplifier starts afresh. */
ICVF_API size_t icvf_simplify(icvf_simplifier_t s, char **inbuf, size_t *inbytesleft,
                              char **outbuf, size_t *outbytesleft);

/* 0, or -1 with errno EBADF for a null handle. */
ICVF_API int icvf_simplifier_close(icvf_simplifier_t s);

#ifdef __cplusplus
}
#endif

#endif
