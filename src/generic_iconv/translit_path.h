/*
 * Declares the library path constant, hidden from the module's exported symbols.
 */
#ifndef ICV_TRANSLIT_PATH_H
#define ICV_TRANSLIT_PATH_H

extern "C" __attribute__((visibility("hidden"))) const char *const icv_translit_path;

#endif
