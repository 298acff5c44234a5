// Both modules export the engine's names (_generic_iconv*, _icv_close, the
// descriptors).  An application that loads both with RTLD_GLOBAL must still
// have each module's own calls of those names reach its own definitions:
// otherwise the module loaded second opens its converters through the first
// one's _generic_iconv_open, and points them at the first one's descriptors.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/converter_state.h"

namespace {

struct Module {
    const char *file;
    bool forward;  // UTF-8 -> GB2312, else GB2312 -> UTF-8
    bool library;  // its converters find the transliteration library
};

// The modules of the build, and copies whose transliteration library is a
// test double or absent.
const bool BUILD_LIBRARY = access(ICV_BINDING_TRANSLIT, R_OK) == 0;
const Module FORWARD = {ICV_BINDING_FORWARD, true, BUILD_LIBRARY};
const Module REVERSE = {ICV_BINDING_REVERSE, false, BUILD_LIBRARY};
const Module FORWARD_LIB = {ICV_BINDING_FORWARD_LIB, true, true};
const Module FORWARD_NOLIB = {ICV_BINDING_FORWARD_NOLIB, true, false};
const Module REVERSE_LIB = {ICV_BINDING_REVERSE_LIB, false, true};
const Module REVERSE_NOLIB = {ICV_BINDING_REVERSE_NOLIB, false, false};

struct Loaded {
    const Module *module;
    void *handle;
    const void *base;  // where its image starts

    template <class F> F entry(const char *name) const { return (F)dlsym(handle, name); }
};

// The image a pointer lies in.
const void *image_of(const void *p)
{
    Dl_info info;
    return dladdr(p, &info) != 0 ? info.dli_fbase : nullptr;
}

std::string convert(const Loaded &m, int flags, const std::string &in)
{
    auto open_attr = m.entry<void *(*)(int, void *)>("_icv_open_attr");
    auto iconv = m.entry<size_t (*)(void *, char **, size_t *, char **, size_t *)>("_icv_iconv");
    auto close = m.entry<void (*)(void *)>("_icv_close");
    void *cd = open_attr(flags, nullptr);
    if (cd == (void *)-1)
        return "(open failed)";
    char out[64];
    char *ip = const_cast<char *>(in.data()), *op = out;
    size_t il = in.size(), ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    close(cd);
    return r == (size_t)-1 ? "(failed)" : std::string(out, sizeof out - ol);
}

std::string convert_string(const Loaded &m, const std::string &in)
{
    auto iconvstr = m.entry<size_t (*)(const char *, size_t *, char *, size_t *, int)>(
        "_icv_iconvstr");
    char out[64];
    size_t il = in.size(), ol = sizeof out;
    if (iconvstr(in.data(), &il, out, &ol, 0) == (size_t)-1)
        return "(failed)";
    return std::string(out, sizeof out - ol);
}

struct Order {
    const char *name;
    std::vector<const Module *> modules;  // in the order they are loaded
};

class Binding : public ::testing::TestWithParam<Order> {};

TEST_P(Binding, EachModuleUsesItsOwnCode)
{
    std::vector<Loaded> loaded;
    for (const Module *m : GetParam().modules) {
        ASSERT_EQ(dlopen(m->file, RTLD_NOW | RTLD_NOLOAD), nullptr) << m->file << " already loaded";
        void *h = dlopen(m->file, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(h, nullptr) << dlerror();
        loaded.push_back({m, h, image_of(dlsym(h, "_icv_open"))});
        ASSERT_NE(loaded.back().base, nullptr);
    }
    const std::string zhong_utf8 = "\xE4\xB8\xAD", zhong_gb = "\xD6\xD0";
    for (const Loaded &m : loaded) {
        SCOPED_TRACE(m.module->file);
        const std::string in = m.module->forward ? "a" + zhong_utf8 : "a" + zhong_gb;
        const std::string want = m.module->forward ? "a" + zhong_gb : "a" + zhong_utf8;
        EXPECT_EQ(convert(m, 0, in), want);
        EXPECT_EQ(convert_string(m, in), want);

        // The converter record points at the module's own descriptors, and
        // the module's own engine opened it.
        auto open = m.entry<void *(*)()>("_icv_open");
        auto close = m.entry<void (*)(void *)>("_icv_close");
        auto *st = (converter_state *)open();
        ASSERT_NE(st, (void *)-1);
        EXPECT_EQ(image_of(st->from_enc), m.base);
        EXPECT_EQ(image_of(st->to_enc), m.base);
        const void *own_from = dlsym(m.handle, m.module->forward ? "utf8_desc" : "gb2312_desc");
        EXPECT_EQ((const void *)st->from_enc, own_from);
        EXPECT_EQ(st->translit_lib != nullptr, m.module->library);
        close(st);

        // A character GB2312 lacks: transliterated by the library the
        // module's own converters look for, else the replacement.
        if (m.module->forward && m.module != &FORWARD) {
            EXPECT_EQ(convert(m, (int)BEHAV_TRANSLIT, "\xC3\xA4"), m.module->library ? "T" : "?");
        }
    }
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        EXPECT_EQ(dlclose(it->handle), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothLoadedGlobally, Binding,
    ::testing::Values(Order{"ForwardThenReverse", {&FORWARD, &REVERSE}},
                      Order{"ReverseThenForward", {&REVERSE, &FORWARD}},
                      Order{"ForwardWithLibraryThenReverseWithout", {&FORWARD_LIB, &REVERSE_NOLIB}},
                      Order{"ReverseWithoutThenForwardWithLibrary", {&REVERSE_NOLIB, &FORWARD_LIB}},
                      Order{"ForwardWithoutThenReverseWithLibrary", {&FORWARD_NOLIB, &REVERSE_LIB}},
                      Order{"ReverseWithLibraryThenForwardWithout", {&REVERSE_LIB, &FORWARD_NOLIB}}),
    [](const ::testing::TestParamInfo<Order> &info) { return std::string(info.param.name); });

} // namespace
