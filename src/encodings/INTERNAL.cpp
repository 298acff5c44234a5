// The exported INTERNAL descriptor, the constexpr one of INTERNAL.h.
#include "encodings/INTERNAL.h"

extern "C" const encoding_desc internal_desc = icv::internal::descriptor;
