/*
 * Opens a module at run time, resolves its entry points by name and makes converting calls through
 * the pointers found. A Converter pairs one open descriptor with the converting routine chosen by
 * its Entry, and refers to a Module that must outlive it. Each call works on its own buffers and
 * returns an Outcome by value, holding the result, errno, output and both counts. The expect
 * functions compare such Outcomes with tables: expect_conversion opens a fresh converter for its
 * row, while expect_calls keeps one converter through all its calls.
 */
#include "module_harness.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace icv_test {

namespace {

// A missing symbol leaves the slot null and adds its name to m.error. The lookups after it still
// run, so the error lists all the missing names, separated by semicolons.
template <class Fn> void find(Module &m, Fn &slot, const char *name)
{
    void *sym = dlsym(m.handle, name);
    if (sym == nullptr) {
        m.error += std::string(m.error.empty() ? "" : "; ") + "no symbol " + name;
        return;
    }
    slot = reinterpret_cast<Fn>(sym);
}

// Exact-size copies: the sanitizers see any access outside of them.  A
// zero-size buffer still gets a valid pointer of its own.
std::unique_ptr<char[]> exact_copy(std::string_view bytes)
{
    std::unique_ptr<char[]> p(new char[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty())
        std::memcpy(p.get(), bytes.data(), bytes.size());
    return p;
}

} // namespace

const Module &load_module(const char *path)
{
    static std::map<std::string, std::unique_ptr<Module>> loaded;
    // Indexing creates an empty slot, which is filled before dlopen is tried. A failed load is
    // therefore kept too, and later calls get the same Module with its error. References handed
    // out stay valid because the map holds pointers and nothing is erased.
    std::unique_ptr<Module> &slot = loaded[path];
    if (slot)
        return *slot;
    slot = std::make_unique<Module>();
    Module &m = *slot;
    m.path = path;
    m.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        // dlerror may return null, and a std::string cannot be built from that.
        const char *why = dlerror();
        m.error = std::string("dlopen failed: ") + (why ? why : "?");
        return m;
    }
    find(m, m.open, "_icv_open");
    find(m, m.open_attr, "_icv_open_attr");
    find(m, m.iconv, "_icv_iconv");
    find(m, m.iconvstr, "_icv_iconvstr");
    find(m, m.iconvctl, "_icv_iconvctl");
    find(m, m.close, "_icv_close");
    find(m, m.generic_iconv, "_generic_iconv");
    return m;
}

const Module &main_module() { return load_module(ICV_TEST_MODULE_PATH); }

std::string show(std::string_view bytes)
{
    std::string s;
    for (unsigned char c : bytes) {
        // The backslash is escaped as well, as \x5C, so that an escape in the message cannot be
        // confused with the same characters in the data.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += (char)c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << "{result ";
    if (o.result == FAIL)
        *os << "-1";
    else
        *os << o.result;
    *os << ", errno " << o.err << " (" << std::strerror(o.err) << "), out \"" << show(o.out)
        << "\", in_left " << o.in_left << ", out_left " << o.out_left << "}";
}

// Takes out_left before in_left, the reverse of fail. Both are size_t, so swapped arguments
// compile without complaint.
Outcome ok(size_t result, std::string out, size_t out_left, size_t in_left)
{
    return Outcome{result, 0, std::move(out), in_left, out_left};
}

Outcome fail(int err, std::string out, size_t in_left, size_t out_left)
{
    return Outcome{FAIL, err, std::move(out), in_left, out_left};
}

// Collects two digits per byte, high digit first: "D6" gives 13 * 16 + 6 = 214. Spaces are skipped
// wherever they stand, even inside a pair. A bad character records a test failure and returns the
// bytes decoded so far; a lone last digit is dropped with a failure.
std::string hx(std::string_view pairs)
{
    std::string s;
    unsigned value = 0;
    int digits = 0;
    for (char c : pairs) {
        if (c == ' ')
            continue;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
        if (d < 0) {
            ADD_FAILURE() << "bad hex pair in \"" << pairs << "\"";
            return s;
        }
        value = value * 16 + (unsigned)d;
        if (++digits == 2) {
            s += (char)value;
            value = 0;
            digits = 0;
        }
    }
    if (digits != 0)
        ADD_FAILURE() << "odd number of hex digits in \"" << pairs << "\"";
    return s;
}

Converter::Converter(const Module &m, int flags, Entry entry)
    : m_(m), entry_(entry), cd_(nullptr),
      fn_(entry == Entry::icv_iconv ? m.iconv : m.generic_iconv)
{
    // The descriptor is opened the same way for both entries; only fn_ differs. A failed open is
    // recorded but cannot stop the constructor, so callers that need a usable converter ask
    // opened(), as the destructor does before closing.
    cd_ = m_.open_attr(flags, nullptr);
    EXPECT_TRUE(opened()) << "_icv_open_attr failed, errno " << errno;
}

Converter::~Converter()
{
    if (opened())
        m_.close(cd_);
}

Outcome Converter::convert(std::string_view in, size_t room)
{
    std::unique_ptr<char[]> in_copy = exact_copy(in);
    std::unique_ptr<char[]> out_buf(new char[room == 0 ? 1 : room]);
    char *inp = in_copy.get();
    char *outp = out_buf.get();
    size_t in_left = in.size();
    size_t out_left = room;

    // An Outcome made by ok() has errno 0, so it matches only if the call itself stores 0 over
    // this value.
    errno = ERRNO_SENTINEL;
    Outcome o;
    o.result = fn_(cd_, &inp, &in_left, &outp, &out_left);
    o.err = errno;

    // Pointers and counts must tell the same story.
    EXPECT_LE(in_left, in.size());
    EXPECT_LE(out_left, room);
    EXPECT_EQ((size_t)(inp - in_copy.get()), in.size() - in_left) << "input pointer vs count";
    EXPECT_EQ((size_t)(outp - out_buf.get()), room - out_left) << "output pointer vs count";
    EXPECT_EQ(std::string_view(in_copy.get(), in.size()), in) << "the input was written to";
    o.in_left = in_left;
    o.out_left = out_left;
    // The length comes from the pointer, and the minimum keeps the copy inside the buffer even
    // when the checks above have failed. With room 8 and the pointer advanced by 3, three bytes
    // are taken.
    o.out.assign(out_buf.get(), std::min(room, (size_t)(outp - out_buf.get())));
    return o;
}

Outcome Converter::flush(size_t room, FlushForm form)
{
    std::unique_ptr<char[]> out_buf(new char[room == 0 ? 1 : room]);
    char *outp = out_buf.get();
    size_t out_left = room;
    char *null_in = nullptr;
    // The input count is not the call's business: a marker value shows any
    // change.
    size_t in_count = 12345;

    Outcome o;
    o.result = fn_(cd_, form == FlushForm::null_inbuf_address ? nullptr : &null_in, &in_count,
                   &outp, &out_left);
    o.err = errno;
    EXPECT_EQ(in_count, 12345u) << "the call without input changed the input count";
    EXPECT_LE(out_left, room);
    EXPECT_EQ((size_t)(outp - out_buf.get()), room - out_left) << "output pointer vs count";
    // There is no input to be left over; zero also matches the default in_left of ok().
    o.in_left = 0;
    o.out_left = out_left;
    o.out.assign(out_buf.get(), std::min(room, (size_t)(outp - out_buf.get())));
    return o;
}

size_t Converter::flush_no_output(bool null_out_pointer)
{
    char *null_out = nullptr;
    // An arbitrary marker. With null_out_pointer set the routine receives its address, and the
    // check below shows that the count was left alone; otherwise both output arguments are null.
    size_t out_left = 7;
    const size_t r = fn_(cd_, nullptr, nullptr, null_out_pointer ? &null_out : nullptr,
                         null_out_pointer ? &out_left : nullptr);
    EXPECT_EQ(null_out, nullptr);
    EXPECT_EQ(out_left, 7u);
    return r;
}

int Converter::ctl(int request, int *value) const { return m_.iconvctl(cd_, request, value); }

int Converter::flags() const
{
    int value = 0;
    EXPECT_EQ(ctl(CTL_GET_BEHAVIOR, &value), 0);
    return value;
}

void Converter::set_flags(int flags)
{
    EXPECT_EQ(ctl(CTL_SET_BEHAVIOR, &flags), 0);
}

Outcome iconvstr(const Module &m, std::string_view in, size_t room, int flags)
{
    std::unique_ptr<char[]> in_copy = exact_copy(in);
    std::unique_ptr<char[]> out_buf(new char[room == 0 ? 1 : room]);
    size_t in_left = in.size();
    size_t out_left = room;

    errno = ERRNO_SENTINEL;
    Outcome o;
    o.result = m.iconvstr(in_copy.get(), &in_left, out_buf.get(), &out_left, flags);
    o.err = errno;
    EXPECT_LE(in_left, in.size());
    EXPECT_LE(out_left, room);
    EXPECT_EQ(std::string_view(in_copy.get(), in.size()), in) << "the input array was written to";
    o.in_left = in_left;
    o.out_left = out_left;
    // This routine takes the arrays themselves, so no pointer advances and the written length
    // follows from the count: room 8 with out_left 5 means 3 bytes. If out_left exceeded room, the
    // unsigned subtraction would wrap and the minimum would hold the copy to room.
    o.out.assign(out_buf.get(), std::min(room, room - out_left));
    return o;
}

void expect_conversion(const Module &m, const ConversionParam &param)
{
    const auto &[c, entry] = param;
    Converter cv(m, c.flags, entry);
    EXPECT_EQ(cv.convert(c.in, c.room), c.expected) << "input " << show(c.in);
}

std::string conversion_name(const testing::TestParamInfo<ConversionParam> &info)
{
    // The entry's name is appended because each row runs once per entry and test names must be
    // unique.
    return std::string(std::get<0>(info.param).name) + "_" + entry_name(std::get<1>(info.param));
}

std::string entry_test_name(const testing::TestParamInfo<Entry> &info)
{
    return entry_name(info.param);
}

void expect_calls(const Module &m, int flags, Entry entry,
                  const std::vector<CallAfterChanges> &calls)
{
    // One converter serves all the calls, so flags and any state left by a call carry over to the
    // next, and the order of the table matters.
    Converter cv(m, flags, entry);
    ASSERT_TRUE(cv.opened());
    for (size_t i = 0; i < calls.size(); i++) {
        const CallAfterChanges &c = calls[i];
        for (const FlagChange &change : c.changes) {
            // SET_FLAGS is the harness's own marker and is not passed on as a request; set_flags
            // turns it into CTL_SET_BEHAVIOR.
            if (change.request == SET_FLAGS) {
                cv.set_flags(change.value);
            } else {
                // The control call takes a pointer to a mutable int, and the table row is const.
                int value = change.value;
                ASSERT_EQ(cv.ctl(change.request, &value), 0) << "call " << i;
            }
        }
        EXPECT_EQ(cv.convert(c.in, c.room), c.expected) << "call " << i << ": " << show(c.in);
    }
}

} // namespace icv_test
