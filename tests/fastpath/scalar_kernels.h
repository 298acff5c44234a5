// The fast path's scalar build (see scalar_kernels.cpp).  count == nullptr
// leaves characters GB2312 lacks to the step; otherwise they become `byte`.
#ifndef FASTPATH_SCALAR_KERNELS_H
#define FASTPATH_SCALAR_KERNELS_H

#include <stddef.h>

using ScalarRunFn = void (*)(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                             size_t &outleft, size_t *count, unsigned char byte);

ScalarRunFn scalar_kernel(bool nul_is_plain);

#endif
