// The transliteration library, loaded the way each converter loads it, asked
// about any 32-bit value.  The character is the last unit before a guard
// page (the function may read that one unit only) and the result buffer of
// 8 units lies between canaries.  Every answer must keep the call contract
// (whole units, at most 8, a length of 0 allowed), be the same when asked
// again, and consist of units the GB2312 side can write.
#include <dlfcn.h>

#include "fuzz_support.h"
#include "generic_iconv/generic_iconv.h"

using icv_fuzz::GuardedBuffer;

namespace {

constexpr unsigned CANARY = 0xC0FFEE11u;
constexpr size_t ROOM = 8;
constexpr size_t SLACK = 16;
constexpr size_t NOT_SET = 0x5A5A5A5Au;

transliterate_fn_t g_fn;
GuardedBuffer *g_in;

struct Answer {
    int ret;
    size_t len;
    unsigned units[ROOM];
};

Answer ask(unsigned u)
{
    unsigned *ucs4 = (unsigned *)g_in->place(&u, sizeof u);
    unsigned buf[SLACK + ROOM + SLACK];
    for (unsigned &x : buf)
        x = CANARY;
    Answer a{};
    a.len = NOT_SET;
    a.ret = g_fn(buf + SLACK, &a.len, ucs4);
    for (size_t i = 0; i < SLACK; i++)
        FUZZ_CHECK(buf[i] == CANARY && buf[SLACK + ROOM + i] == CANARY);
    FUZZ_CHECK(*ucs4 == u);
    if (a.ret != 0) {
        FUZZ_CHECK(a.len != NOT_SET && a.len % sizeof(unsigned) == 0 &&
                   a.len <= ROOM * sizeof(unsigned));
        memcpy(a.units, buf + SLACK, a.len);
    }
    return a;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    void *lib = dlopen(ICV_FUZZ_TRANSLIT, RTLD_LAZY);
    if (lib == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", ICV_FUZZ_TRANSLIT, dlerror());
        abort();
    }
    g_fn = (transliterate_fn_t)dlsym(lib, "transliterate");
    FUZZ_CHECK(g_fn != nullptr);
    g_in = new GuardedBuffer(sizeof(unsigned));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (size_t pos = 0; pos + 4 <= size && pos < 64; pos += 4) {
        unsigned u;
        memcpy(&u, data + pos, 4);
        const Answer a = ask(u);
        const Answer again = ask(u);
        FUZZ_CHECK(again.ret == a.ret);
        if (a.ret == 0)
            continue;
        FUZZ_CHECK(again.len == a.len && memcmp(again.units, a.units, a.len) == 0);
        for (size_t i = 0; i < a.len / sizeof(unsigned); i++) {
            unsigned inc;
            FUZZ_CHECK(gb2312_desc.ucs4_to_inc(&inc, &a.units[i], sizeof(unsigned)) == 4);
        }
    }
    return 0;
}
