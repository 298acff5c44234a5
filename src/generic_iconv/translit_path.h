#ifndef ICV_TRANSLIT_PATH_H
#define ICV_TRANSLIT_PATH_H

extern "C" __attribute__((visibility("hidden"))) const char *const icv_translit_path;

// After the library was not found, converters opened within this many
// milliseconds do not look for it again; the first one opened later does.
constexpr long ICV_TRANSLIT_RETRY_MS = 100;

#endif
