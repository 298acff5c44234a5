// The exported UTF-8 descriptor, the constexpr one of UTF-8.h.
#include "encodings/UTF-8.h"

extern "C" const encoding_desc utf8_desc = icv::utf8::descriptor;
