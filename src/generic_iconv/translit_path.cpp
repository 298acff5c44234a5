// Where converters look for the transliteration library; a build setting, so
// that test builds of the module can point it at test doubles.
#include "generic_iconv/translit_path.h"

#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must be defined by the build"
#endif

const char *const icv_translit_path = ICV_TRANSLIT_PATH;
