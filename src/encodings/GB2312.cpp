// The GB2312 descriptor and its wide-character stream forms.
#include "encodings/GB2312.h"

#include "encodings/zh_CN.EUC.h"

namespace icv::gb2312 {

// The wide form is the one of the EUC-CN locale methods.
int read_gb2312_wchar(converter_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        // Read nothing: the rest of the character is still to come.
        st->_errno = EINVAL;
        return 0;
    }
    uint32_t w;
    memcpy(&w, inbuf, 4);
    if (w == 0) {
        *inc = 0;
        return 4;
    }
    char mb[2];
    const int len = wc_to_gb2312(mb, w);
    if (len <= 0) {
        st->_errno = EILSEQ;
        return 4;
    }
    mb_to_inc((const unsigned char *)mb, (size_t)len, inc);
    return 4;
}

int output_gb2312_wchar(converter_state *st, unsigned inc, unsigned char *outbuf,
                        size_t outbytesleft)
{
    if (outbytesleft < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    unsigned char mb[4];
    const size_t len = inc_to_mb(inc, mb);
    uint32_t w = 0;
    gb2312_to_wc(&w, (const char *)mb, len);
    memcpy(outbuf, &w, 4);
    return 4;
}

} // namespace icv::gb2312

extern "C" const encoding_desc gb2312_desc = icv::gb2312::descriptor;
