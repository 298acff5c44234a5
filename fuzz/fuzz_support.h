// Shared pieces of the fuzz targets: buffers that end at an inaccessible
// page, so that a read or write one byte past the end faults at once, and a
// check that aborts with a message (libFuzzer reports an abort as a crash).
#ifndef ICV_FUZZ_SUPPORT_H
#define ICV_FUZZ_SUPPORT_H

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "generic_iconv/generic_iconv.h"

// The module's exported descriptors.
extern "C" const encoding_desc utf8_desc;
extern "C" const encoding_desc gb2312_desc;

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);      \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

namespace icv_fuzz {

// A read-write region of `capacity` bytes followed by a PROT_NONE page.
// place(n) returns the n bytes that end exactly at the guard page; the bytes
// in front of them are filled with a pattern that intact_before() checks, to
// catch writes before the start.
class GuardedBuffer {
  public:
    static constexpr unsigned char kPattern = 0xA5;
    static constexpr size_t kFront = 64;

    explicit GuardedBuffer(size_t capacity)
    {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        rw_ = (capacity + kFront + page_ - 1) / page_ * page_;
        void *p = mmap(nullptr, rw_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        FUZZ_CHECK(p != MAP_FAILED);
        base_ = (unsigned char *)p;
        FUZZ_CHECK(mprotect(base_ + rw_, page_, PROT_NONE) == 0);
    }
    ~GuardedBuffer() { munmap(base_, rw_ + page_); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    size_t capacity() const { return rw_ - kFront; }
    unsigned char *end() const { return base_ + rw_; }

    // n bytes ending at the guard, the front pattern laid in front of them.
    unsigned char *place(size_t n)
    {
        FUZZ_CHECK(n <= capacity());
        unsigned char *p = end() - n;
        memset(p - kFront, kPattern, kFront);
        return p;
    }
    // Copies data there as well.
    unsigned char *place(const void *data, size_t n)
    {
        unsigned char *p = place(n);
        if (n > 0)
            memcpy(p, data, n);
        return p;
    }
    bool intact_before(const unsigned char *p) const
    {
        for (size_t i = 1; i <= kFront; i++)
            if (p[-(ptrdiff_t)i] != kPattern)
                return false;
        return true;
    }
    // Makes the whole region read-only (or writable again).
    void set_read_only(bool ro)
    {
        FUZZ_CHECK(mprotect(base_, rw_, ro ? PROT_READ : PROT_READ | PROT_WRITE) == 0);
    }

  private:
    size_t page_ = 0;
    size_t rw_ = 0;
    unsigned char *base_ = nullptr;
};

// Converters load and unload the transliteration library; it is built with
// coverage counters, which libFuzzer must not see unmapped.  Holding it open
// for the whole run makes each converter's load a reference count.
// Returns the library's transliterate function, or null without one.
inline transliterate_fn_t hold_translit_library()
{
#ifdef ICV_FUZZ_TRANSLIT
    if (void *lib = dlopen(ICV_FUZZ_TRANSLIT, RTLD_LAZY))
        return (transliterate_fn_t)dlsym(lib, "transliterate");
#endif
    return nullptr;
}

// Little-endian reads from a byte cursor that yield 0 past the end.
struct Cursor {
    const uint8_t *p;
    size_t n;
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        n--;
        return *p++;
    }
    uint16_t u16()
    {
        const uint16_t lo = u8();
        return (uint16_t)(lo | u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (uint32_t)u16() << 16;
    }
};

} // namespace icv_fuzz

#endif
