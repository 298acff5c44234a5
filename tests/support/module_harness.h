// Loads a built module the way the iconv framework does (dlopen, then dlsym
// of each entry point by name) and drives its converters with exact-size
// buffers, so that a read or write past what a call was given shows up under
// the sanitizers.
#ifndef ICV_TEST_MODULE_HARNESS_H
#define ICV_TEST_MODULE_HARNESS_H

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "call_result.h"
#include "entry.h"

// Flag bits and request codes only; nothing of the module is linked.
#include "generic_iconv/generic_iconv.h"

namespace icv_test {

// The entry points' types, from the module's own declarations.
using open_fn = decltype(&_icv_open);
using open_attr_fn = decltype(&_icv_open_attr);
using iconv_fn = decltype(&_icv_iconv);
using iconvstr_fn = decltype(&_icv_iconvstr);
using iconvctl_fn = decltype(&_icv_iconvctl);
using close_fn = decltype(&_icv_close);

struct Module {
    std::string path;
    void *handle = nullptr;
    std::string error; // empty when the module and every entry point were found
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    iconv_fn iconv = nullptr;
    iconvstr_fn iconvstr = nullptr;
    iconvctl_fn iconvctl = nullptr;
    close_fn close = nullptr;
    iconv_fn generic_iconv = nullptr;
};

// Loaded once per process and path, with RTLD_NOW | RTLD_LOCAL, and kept.
const Module &load_module(const char *path);
// The module as built for installation.
const Module &main_module();

// What convert() sets errno to before each call.
constexpr int ERRNO_SENTINEL = EDOM; // never reported by the module

struct Outcome {
    size_t result = 0;
    int err = 0; // errno after the call
    std::string out;
    size_t in_left = 0;
    size_t out_left = 0;
    friend bool operator==(const Outcome &, const Outcome &) = default;
};
void PrintTo(const Outcome &o, std::ostream *os);

// A successful converting call: errno 0, all input used.
Outcome ok(size_t result, std::string out, size_t out_left, size_t in_left = 0);
// A failed call.
Outcome fail(int err, std::string out, size_t in_left, size_t out_left);

// Bytes from hexadecimal pairs: hx("61 FF 62").
std::string hx(std::string_view pairs);
// Printable form of bytes for messages: printable ASCII as is, others as \xNN.
std::string show(std::string_view bytes);

// How the call without input is made.
enum class FlushForm {
    null_inbuf_address, // inbuf == NULL
    null_inbuf_pointer, // *inbuf == NULL
};

class Converter {
public:
    Converter(const Module &m, int flags, Entry entry = Entry::icv_iconv);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool opened() const { return cd_ != (void *)-1 && cd_ != nullptr; }
    void *handle() const { return cd_; }

    // One converting call on a copy of in with room bytes of output.  errno
    // is set to a sentinel first, so a call that leaves errno alone shows.
    Outcome convert(std::string_view in, size_t room);
    // The call without input, with room bytes of output; errno is left as the
    // caller set it, so that err shows whether the call changed it.
    Outcome flush(size_t room, FlushForm form = FlushForm::null_inbuf_address);
    // The call without input and without an output buffer (outbuf NULL, or
    // *outbuf NULL when null_out_pointer).
    size_t flush_no_output(bool null_out_pointer = false);

    int ctl(int request, int *value) const;
    int flags() const;
    void set_flags(int flags);

private:
    const Module &m_;
    Entry entry_;
    void *cd_;
    iconv_fn fn_;
};

// _icv_iconvstr on a copy of in with room bytes of output; the result count,
// errno, the bytes written and both counts.  Also checks that the input array
// was not written to.
Outcome iconvstr(const Module &m, std::string_view in, size_t room, int flags);

// One call of a converter's life, after changing its flags: a table of
// these, run on one converter, shows that a change between calls applies.
struct FlagChange {
    int request; // a CTL_SET_* request of _icv_iconvctl, or SET_FLAGS
    int value;   // its argument, or the flags
};
constexpr int SET_FLAGS = -1; // replaces the flags word as a whole
struct CallAfterChanges {
    std::vector<FlagChange> changes;
    std::string in;
    size_t room;
    Outcome expected;
};
// Opens a converter of m with `flags` and makes the calls in order.
void expect_calls(const Module &m, int flags, Entry entry,
                  const std::vector<CallAfterChanges> &calls);

// One row of a conversion table: a fresh converter opened with flags
// converts in with room bytes of output, through the given entry point.
struct ConversionCase {
    const char *name;
    int flags;
    std::string in;
    size_t room;
    Outcome expected;
};
using ConversionParam = std::tuple<ConversionCase, Entry>;
inline void PrintTo(const ConversionCase &c, std::ostream *os) { *os << c.name; }

// Opens a converter of m and checks one row.
void expect_conversion(const Module &m, const ConversionParam &param);
// A row's test name: its name and the entry point's.
std::string conversion_name(const testing::TestParamInfo<ConversionParam> &info);
// Every row of a table, through each converting entry point.
template <size_t N> auto through_each_entry(const ConversionCase (&rows)[N])
{
    return testing::Combine(testing::ValuesIn(rows), testing::ValuesIn(ALL_ENTRIES));
}
// The test name of a test parameterised by the entry point alone.
std::string entry_test_name(const testing::TestParamInfo<Entry> &info);
// The test name of a row with a name.
template <class Row> std::string row_test_name(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// One-shot conversions, each with a fresh converter of the module's own.
struct OneShotCase {
    const char *name;
    std::string in;
    size_t room;
    int flags;
    Outcome expected;
};
inline void PrintTo(const OneShotCase &c, std::ostream *os) { *os << c.name; }

} // namespace icv_test

#endif
