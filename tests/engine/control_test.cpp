// Control requests, opening and closing a converter over the test encodings.

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "converter.h"
#include "test_encodings.h"

namespace icv_test {
namespace {

using Events = std::vector<std::string>;

// Differs from every value a reading request should deliver, so a request that forgot to write
// would be caught: CTL_GET_DISCARD would leave 23130 instead of 1 or 0.
constexpr int kUntouched = 0x5A5A;

struct CtlCase {
    uint32_t flags_before;
    int request;
    int arg; // the value passed in; kUntouched for the reading requests
    // Equals arg for the setting requests, which must leave the caller's value alone.
    int arg_after;
    uint32_t flags_after;
};

class Control : public SpineTest {};

TEST_F(Control, EveryRequest)
{
    // Discard spans two bits, 0x0100 and 0x0800. Reading gives 1 if either is set; setting turns
    // both on for a nonzero argument, negative ones included, and both off for 0, so 0x0907
    // becomes 0x0007 with its other bits kept. Translit does the same with the single bit 0x4000.
    // CTL_SET_BEHAVIOR replaces the whole word instead of merging: 0x0900 set to 0x0004 gives
    // 0x0004.
    const CtlCase cases[] = {
        {0x0900, CTL_GET_BEHAVIOR, kUntouched, 0x0900, 0x0900},
        {0xFFFFFFFF, CTL_GET_BEHAVIOR, kUntouched, -1, 0xFFFFFFFF},
        {0x0900, CTL_GET_DISCARD, kUntouched, 1, 0x0900},
        {0x0100, CTL_GET_DISCARD, kUntouched, 1, 0x0100},
        {0x0800, CTL_GET_DISCARD, kUntouched, 1, 0x0800},
        {0x7603, CTL_GET_DISCARD, kUntouched, 0, 0x7603},
        {0x4000, CTL_GET_TRANSLIT, kUntouched, 1, 0x4000},
        {0xBFFF, CTL_GET_TRANSLIT, kUntouched, 0, 0xBFFF},
        {0, CTL_SET_BEHAVIOR, 0x0800, 0x0800, 0x0800},
        {0x0900, CTL_SET_BEHAVIOR, 0x0004, 0x0004, 0x0004},
        {0x0900, CTL_SET_BEHAVIOR, 0, 0, 0},
        {0, CTL_SET_BEHAVIOR, -1, -1, 0xFFFFFFFF},
        {0, CTL_SET_BEHAVIOR, INT_MIN, INT_MIN, 0x80000000},
        {0x0907, CTL_SET_DISCARD, 0, 0, 0x0007},
        {0x0800, CTL_SET_DISCARD, 0, 0, 0},
        {0x0100, CTL_SET_DISCARD, 0, 0, 0},
        {0x0004, CTL_SET_DISCARD, 7, 7, 0x0904},
        {0x0100, CTL_SET_DISCARD, -5, -5, 0x0900},
        {0xFFFFFFFF, CTL_SET_DISCARD, 0, 0, 0xFFFFF6FF},
        {0x0001, CTL_SET_TRANSLIT, 1, 1, 0x4001},
        {0x4000, CTL_SET_TRANSLIT, 2, 2, 0x4000},
        {0xFFFFFFFF, CTL_SET_TRANSLIT, 0, 0, 0xFFFFBFFF},
        {0x0004, CTL_SET_TRANSLIT, 0, 0, 0x0004},
        {0x1234, CTL_GET_RESERVED, kUntouched, 0, 0x1234},
    };
    for (const CtlCase &c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + ", flags " +
                     std::to_string(c.flags_before) + ", arg " + std::to_string(c.arg));
        // A new converter for each row keeps one row's flags from reaching the next.
        Converter cv(&byte_desc, &pair_desc, c.flags_before);
        int arg = c.arg;
        EXPECT_EQ(_icv_iconvctl(cv.st(), c.request, &arg), 0);
        EXPECT_EQ(arg, c.arg_after);
        EXPECT_EQ(cv.st()->flags, c.flags_after);
    }
}

TEST_F(Control, UnknownRequestsChangeNothing)
{
    for (int request : {0, 8, 9, -1, -4, 100, INT_MAX, INT_MIN}) {
        SCOPED_TRACE("request " + std::to_string(request));
        // The flags hold both discard bits, the translit bit and two others, so clearing any of
        // these by mistake would show.
        Converter cv(&byte_desc, &pair_desc, 0x4903);
        int arg = 1;
        errno = 0;
        EXPECT_EQ(_icv_iconvctl(cv.st(), request, &arg), -1);
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_EQ(arg, 1);
        EXPECT_EQ(cv.st()->flags, 0x4903u);
    }
}

// Flags are read afresh for each character: a change between calls applies to
// the next call.
TEST_F(Control, DiscardTakesEffectOnTheNextCall)
{
    Converter cv(&byte_desc, &pair_desc);
    // FF is illegal input and 80 has no equivalent in the output encoding, so one string exercises
    // both kinds of dropping. The literal is split because b is a hex digit and would otherwise
    // join the escape before it.
    const std::string in = "a\xFF\x80" "b";
    Call c = convert(cv.st(), in, 16);
    EXPECT_EQ(c.err, EILSEQ) << c;

    int on = 1;
    ASSERT_EQ(_icv_iconvctl(cv.st(), CTL_SET_DISCARD, &on), 0);
    c = convert(cv.st(), in, 16);
    EXPECT_EQ(c.result, 1u) << c; // the dropped 80 still counts
    EXPECT_EQ(hex_bytes(c.out), "61 62");

    int off = 0;
    ASSERT_EQ(_icv_iconvctl(cv.st(), CTL_SET_DISCARD, &off), 0);
    // The same converter stops at FF again with just the a consumed, so nothing of the discard
    // setting lingers.
    c = convert(cv.st(), in, 16);
    EXPECT_EQ(c.err, EILSEQ) << c;
    EXPECT_EQ(c.consumed, 1u) << c;
}

TEST_F(Control, BitsOutsideTheTableAreKeptAndIgnored)
{
    Converter cv(&byte_desc, &pair_desc);
    int bits = 0x0004;
    ASSERT_EQ(_icv_iconvctl(cv.st(), CTL_SET_BEHAVIOR, &bits), 0);
    int got = 0;
    ASSERT_EQ(_icv_iconvctl(cv.st(), CTL_GET_BEHAVIOR, &got), 0);
    EXPECT_EQ(got, 0x0004);

    // As with no flags set, 80 becomes the two-part replacement 84 A1 84 A2 and counts once, while
    // FF below still fails.
    Call c = convert(cv.st(), "a\x80", 16);
    EXPECT_EQ(c.result, 1u) << c;
    EXPECT_EQ(hex_bytes(c.out), "61 84 A1 84 A2");
    c = convert(cv.st(), "a\xFF", 16);
    EXPECT_EQ(c.err, EILSEQ) << c;
}

// The tests' converters find no transliteration library.
TEST_F(Control, TranslitWithoutLibrary)
{
    Converter cv(&byte_desc, &pair_desc);
    EXPECT_EQ(cv.st()->translit_lib, nullptr);
    EXPECT_EQ(cv.st()->transliterate_fn, nullptr);
    int on = 1;
    EXPECT_EQ(_icv_iconvctl(cv.st(), CTL_SET_TRANSLIT, &on), 0);
    int got = 0;
    ASSERT_EQ(_icv_iconvctl(cv.st(), CTL_GET_TRANSLIT, &got), 0);
    EXPECT_EQ(got, 1);
    // The flag is stored and reads back as 1, yet with no library to ask, 80 falls through to the
    // ordinary replacement.
    const Call c = convert(cv.st(), "\x80", 16);
    EXPECT_EQ(c.result, 1u) << c;
    EXPECT_EQ(hex_bytes(c.out), "84 A1 84 A2");
}

TEST_F(Control, OpenAttrStoresTheFlags)
{
    void *cd = _icv_open_attr(0x900, nullptr);
    // Failure is reported as the pointer value -1, not as null, so a null check would miss it.
    ASSERT_NE(cd, (void *)-1);
    int got = 0;
    EXPECT_EQ(_icv_iconvctl(cd, CTL_GET_BEHAVIOR, &got), 0);
    EXPECT_EQ(got, 0x900);
    EXPECT_EQ(_icv_iconvctl(cd, CTL_GET_DISCARD, &got), 0);
    EXPECT_EQ(got, 1);
    _icv_close(cd);
}

// ---------------------------------------------------------------------------
// Null converters

TEST_F(Control, CloseNullSetsEbadf)
{
    errno = 0;
    _icv_close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Control, ConvertWithNullConverterSetsEbadfAndTouchesNothing)
{
    char in[] = "ab";
    char out[4];
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "without input" : "with input");
        char *ip = in;
        char *op = out;
        size_t il = 2, ol = sizeof out;
        errno = 0;
        EXPECT_EQ(_generic_iconv(nullptr, flush ? nullptr : &ip, &il, &op, &ol), FAIL);
        EXPECT_EQ(errno, EBADF);
        // Cleared again, or the EBADF left by the first call would satisfy the check on the
        // second.
        errno = 0;
        EXPECT_EQ(_icv_iconv(nullptr, flush ? nullptr : &ip, &il, &op, &ol), FAIL);
        EXPECT_EQ(errno, EBADF);
        // Checked after both entry points have run, so a change made by either one is caught.
        EXPECT_EQ(ip, in);
        EXPECT_EQ(op, out);
        EXPECT_EQ(il, 2u);
        EXPECT_EQ(ol, sizeof out);
    }
}

// ---------------------------------------------------------------------------
// Opening: the encodings' private data and a failing init_udata.

struct OpenCase {
    const char *what;
    const encoding_desc *from;
    const encoding_desc *to;
    int result;
    Events events;
    // Whether private data exists after open, even a failed one: when the output side fails, the
    // input side's data stays in the state until close.
    bool from_udata;
    bool to_udata;
};

TEST_F(Control, OpenCreatesPrivateDataInOrder)
{
    // The input side is initialized first, and its failure keeps the output side's init from
    // running, hence the lone nomem.init event in that row.
    const OpenCase cases[] = {
        {"no init_udata", &byte_desc, &pair_desc, 1, {}, false, false},
        {"both sides", &logged_in_desc, &logged_out_desc, 1, {"in.init", "out.init"}, true, true},
        {"input side only", &logged_in_desc, &pair_desc, 1, {"in.init"}, true, false},
        {"output side only", &byte_desc, &logged_out_desc, 1, {"out.init"}, false, true},
        {"input side fails", &nomem_desc, &logged_out_desc, 0, {"nomem.init"}, false, false},
        {"output side fails", &logged_in_desc, &nomem_desc, 0, {"in.init", "nomem.init"}, true,
         false},
        {"output side fails, no input init", &byte_desc, &nomem_desc, 0, {"nomem.init"}, false,
         false},
    };
    for (const OpenCase &oc : cases) {
        SCOPED_TRACE(oc.what);
        // The log is shared between rows, so events from earlier rows would break the comparison.
        clear_test_logs();
        // _generic_iconv_open asserts that both private data pointers are null, which zeroed
        // memory provides.
        converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
        st->from_enc = oc.from;
        st->to_enc = oc.to;
        // A value other than ENOMEM, so a failing row passes only if open itself sets errno.
        errno = EDOM;
        const int result = _generic_iconv_open(st);
        // Saved at once, because the checks that follow may change errno.
        const int err = errno;
        EXPECT_EQ(result, oc.result);
        // The library load that follows a failed init_udata must not hide
        // its ENOMEM.
        if (oc.result == 0) {
            EXPECT_EQ(err, ENOMEM);
        }
        EXPECT_EQ(event_log(), oc.events);
        EXPECT_EQ(st->from_enc_udata != nullptr, oc.from_udata);
        EXPECT_EQ(st->to_enc_udata != nullptr, oc.to_udata);
        if (const auto *in = (const LoggedUdata *)st->from_enc_udata) {
            EXPECT_EQ(in->inits, 1);
        }
        if (const auto *out = (const LoggedUdata *)st->to_enc_udata) {
            EXPECT_EQ(out->inits, 1);
        }
        // Whatever open created, close releases (leaks show under ASan).
        _icv_close(st);
    }
}

TEST_F(Control, NoInitUdataMeansNoPrivateDataEver)
{
    Converter cv(&byte_desc, &pair_desc);
    // Covers a plain, a replaced and an illegal character. The two calls after it, without input,
    // add a flush with an output buffer and one with none.
    convert(cv.st(), "a\x80\xFF", 16);
    char out[4];
    char *op = out;
    size_t ol = sizeof out;
    EXPECT_EQ(_generic_iconv(cv.st(), nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(_generic_iconv(cv.st(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(cv.st()->from_enc_udata, nullptr);
    EXPECT_EQ(cv.st()->to_enc_udata, nullptr);
}

TEST_F(Control, GenericCloseReleasesPrivateData)
{
    converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
    st->from_enc = &logged_in_desc;
    st->to_enc = &logged_out_desc;
    ASSERT_EQ(_generic_iconv_open(st), 1);
    ASSERT_NE(st->from_enc_udata, nullptr);
    ASSERT_NE(st->to_enc_udata, nullptr);
    // Frees the private data and nulls both pointers but leaves the state itself allocated, so the
    // test must still free it. _icv_close, used in the open test above, needs no free afterwards.
    _generic_iconv_close(st);
    EXPECT_EQ(st->from_enc_udata, nullptr);
    EXPECT_EQ(st->to_enc_udata, nullptr);
    free(st);
}

} // namespace
} // namespace icv_test
