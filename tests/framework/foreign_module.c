/* A module with all six entry points that is not built on the engine: its
 * handle is a record of its own, smaller than the engine's converter state.
 * It copies bytes, counting those above 0x7F as non-identical.  Built with
 * ICV_FOREIGN_OPEN_FAILS, its opening calls fail without setting errno; with
 * ICV_FOREIGN_ENGINE_NAMES it also defines functions named like the engine's
 * and a record as large as the engine's, which is still not one.  With
 * ICV_FOREIGN_RECORD (and the engine's names) its handle is laid out as the
 * engine's converter state, counting into num_non_identical, with descriptor
 * pointers at two objects it exports: named as descriptors (copy_desc,
 * byte_desc), which makes it a module on the engine as far as the
 * framework can tell, or with ICV_FOREIGN_TABLE_NAMES named otherwise. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef ICV_FOREIGN_RECORD
#include "contract/converter_state.h"

#ifdef ICV_FOREIGN_TABLE_NAMES
#define FROM_OBJECT copy_table
#define TO_OBJECT byte_table
#else
#define FROM_OBJECT copy_desc
#define TO_OBJECT byte_desc
#endif
EXPORT const encoding_desc FROM_OBJECT = {0};
EXPORT const encoding_desc TO_OBJECT = {0};

struct foreign {
    converter_state st;
};
#define FLAGS(f) ((f)->st.flags)
#else
struct foreign {
    int flags;
#ifdef ICV_FOREIGN_ENGINE_NAMES
    char rest[252];
#endif
};
#define FLAGS(f) ((f)->flags)
#endif

#ifdef ICV_FOREIGN_ENGINE_NAMES
EXPORT int _generic_iconv_open(void *st)
{
    (void)st;
    return 1;
}

EXPORT void _generic_iconv_close(void *st)
{
    (void)st;
}

EXPORT size_t _generic_iconv(void *st, char **in, size_t *inleft, char **out, size_t *outleft)
{
    (void)st;
    (void)in;
    (void)inleft;
    (void)out;
    (void)outleft;
    return 0;
}
#endif

EXPORT void *_icv_open_attr(int flags, void *reserved)
{
    (void)reserved;
#ifdef ICV_FOREIGN_OPEN_FAILS
    (void)flags;
    errno = 0;
    return (void *)-1;
#else
    struct foreign *f = calloc(1, sizeof *f);
    if (f == NULL)
        return (void *)-1;
    FLAGS(f) = flags;
#ifdef ICV_FOREIGN_RECORD
    f->st.from_enc = &FROM_OBJECT;
    f->st.to_enc = &TO_OBJECT;
#endif
    return f;
#endif
}

EXPORT void *_icv_open(void)
{
    return _icv_open_attr(0, NULL);
}

EXPORT size_t _icv_iconv(void *cd, char **in, size_t *inleft, char **out, size_t *outleft)
{
    (void)cd;
    if (in == NULL || *in == NULL)
        return 0;
    size_t count = 0;
    while (*inleft > 0) {
        if (*outleft == 0) {
            errno = E2BIG;
            return (size_t)-1;
        }
        unsigned char c = (unsigned char)**in;
        count += c > 0x7F;
        *(*out)++ = (char)c;
        (*in)++;
        --*inleft;
        --*outleft;
    }
#ifdef ICV_FOREIGN_RECORD
    if (cd != NULL)
        ((struct foreign *)cd)->st.num_non_identical = count;
#endif
    return count;
}

EXPORT size_t _icv_iconvstr(const char *in, size_t *inleft, char *out, size_t *outleft, int flags)
{
    (void)flags;
    char *ip = (char *)in;
    return _icv_iconv(NULL, &ip, inleft, &out, outleft);
}

EXPORT int _icv_iconvctl(void *cd, int request, void *arg)
{
    struct foreign *f = cd;
    if (request == 1) {
        *(int *)arg = (int)FLAGS(f);
        return 0;
    }
    errno = ENOTSUP;
    return -1;
}

EXPORT void _icv_close(void *cd)
{
    free(cd);
}
