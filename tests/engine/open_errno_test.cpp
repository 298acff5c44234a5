// A failing init_udata's ENOMEM survives the transliteration library's load
// that _generic_iconv_open makes afterwards, even when that load changes
// errno.  The engine is a copy of the module whose library is such a loader.

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "test_encodings.h"

namespace icv_test {
namespace {

using open_fn = int (*)(converter_state *);
using close_fn = void (*)(void *);

class ModuleCopy {
public:
    ModuleCopy() : handle_(dlopen(ICV_ERRNO_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleCopy()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    void *handle() const { return handle_; }
    open_fn open() const { return (open_fn)dlsym(handle_, "_generic_iconv_open"); }
    close_fn close() const { return (close_fn)dlsym(handle_, "_icv_close"); }

private:
    void *handle_;
};

TEST(OpenErrno, TheLibraryLoadChangesErrno)
{
    errno = ENOMEM;
    void *lib = dlopen(ICV_ERRNO_TRANSLIT, RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(errno, ENOENT);
    dlclose(lib);
}

TEST(OpenErrno, FailedInitKeepsEnomemAfterTheLibraryLoad)
{
    ModuleCopy module;
    ASSERT_NE(module.handle(), nullptr) << dlerror();
    ASSERT_NE(module.open(), nullptr);
    ASSERT_NE(module.close(), nullptr);

    for (const encoding_desc *failing_side : {&nomem_desc, &byte_desc}) {
        converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
        st->from_enc = failing_side == &nomem_desc ? &nomem_desc : &byte_desc;
        st->to_enc = failing_side == &nomem_desc ? &pair_desc : &nomem_desc;
        errno = 0;
        EXPECT_EQ(module.open()(st), 0);
        EXPECT_EQ(errno, ENOMEM);
        // The load was made: the failure is no reason to skip it.
        EXPECT_NE(st->translit_lib, nullptr);
        EXPECT_NE(st->transliterate_fn, nullptr);
        module.close()(st);
    }
}

} // namespace
} // namespace icv_test
