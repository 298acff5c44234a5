/* Marks the names a module exports; everything else is built hidden. */
#ifndef ICV_EXPORT_H
#define ICV_EXPORT_H

#ifndef ICV_EXPORT
#define ICV_EXPORT __attribute__((visibility("default")))
#endif

#endif
