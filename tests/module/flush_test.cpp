// The call without input: it writes the characters of an unfinished marker
// and returns the converter to its initial state.
#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

class Flush : public testing::TestWithParam<std::tuple<Entry, FlushForm>> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(main_module().error, "");
        cv = std::make_unique<Converter>(main_module(), BEHAV_NONID_UNHEX, std::get<0>(GetParam()));
        ASSERT_TRUE(cv->opened());
    }

    Outcome flush(size_t room)
    {
        errno = 0;
        return cv->flush(room, std::get<1>(GetParam()));
    }

    // "ab" and the first three characters of an NI-- marker.
    void make_pending() { ASSERT_EQ(cv->convert("abNI-", 10), ok(0, "ab", 8)); }

    std::unique_ptr<Converter> cv;
};

TEST_P(Flush, WritesPendingCharacters)
{
    make_pending();
    EXPECT_EQ(flush(10), ok(0, "NI-", 7));
    EXPECT_EQ(flush(10), ok(0, "", 10));
}

TEST_P(Flush, TooLittleRoomKeepsThemPending)
{
    make_pending();
    EXPECT_EQ(flush(2), fail(E2BIG, "", 0, 2));
    EXPECT_EQ(flush(0), fail(E2BIG, "", 0, 0));
    EXPECT_EQ(flush(3), ok(0, "NI-", 0));
    EXPECT_EQ(flush(3), ok(0, "", 3));
}

// The pending characters survive a failed flush and still continue a marker.
TEST_P(Flush, FailedFlushLeavesTheMatchGoing)
{
    make_pending();
    EXPECT_EQ(flush(1), fail(E2BIG, "", 0, 1));
    EXPECT_EQ(cv->convert("-41", 10), ok(0, "A", 9));
}

TEST_P(Flush, NothingPending)
{
    EXPECT_EQ(flush(10), ok(0, "", 10));
    EXPECT_EQ(flush(0), ok(0, "", 0));
    EXPECT_EQ(cv->flush_no_output(false), 0u);
    EXPECT_EQ(cv->flush_no_output(true), 0u);
}

// Without an output buffer nothing can be written; whether the pending
// characters survive is the converter's choice, but nothing else changes.
TEST_P(Flush, NoOutputBufferWithPendingCharacters)
{
    make_pending();
    EXPECT_EQ(cv->flush_no_output(std::get<1>(GetParam()) == FlushForm::null_inbuf_pointer), 0u);
    const Outcome after = flush(10);
    EXPECT_EQ(after.result, 0u);
    EXPECT_TRUE(after.out == "" || after.out == "NI-") << show(after.out);
    EXPECT_EQ(after.out_left, 10 - after.out.size());
    EXPECT_EQ(flush(10), ok(0, "", 10));
    EXPECT_EQ(cv->convert("ab", 10), ok(0, "ab", 8));
}

// A reset converter starts over: the characters after it are no marker.
TEST_P(Flush, ResetsTheConverter)
{
    make_pending();
    EXPECT_EQ(flush(10), ok(0, "NI-", 7));
    EXPECT_EQ(cv->convert("-41", 10), ok(0, "-41", 7));
}

// Never the count of the call before it.
TEST_P(Flush, ResultIsZeroAfterACountingCall)
{
    EXPECT_EQ(cv->convert(hx("E2 82 AC"), 10), ok(3, "?", 9));
    EXPECT_EQ(flush(10), ok(0, "", 10));
    EXPECT_EQ(cv->convert(hx("E2 82 AC") + "NI-", 10), ok(3, "?", 9));
    EXPECT_EQ(flush(10), ok(0, "NI-", 7));
}

TEST_P(Flush, SucceedsAfterAnE2bigCall)
{
    EXPECT_EQ(cv->convert("abc", 2), fail(E2BIG, "ab", 1, 0));
    EXPECT_EQ(flush(10), ok(0, "", 10));

    make_pending();
    EXPECT_EQ(cv->convert("xyz", 2), fail(E2BIG, "", 3, 2));
    EXPECT_EQ(flush(3), ok(0, "NI-", 0));
}

// A successful flush leaves errno as it was.
TEST_P(Flush, LeavesErrnoAlone)
{
    EXPECT_EQ(cv->convert(hx("FF"), 10), fail(EILSEQ, "", 1, 10));
    EXPECT_EQ(cv->flush(10, std::get<1>(GetParam())), (Outcome{0, EILSEQ, "", 0, 10}));

    make_pending();
    errno = ERRNO_SENTINEL;
    EXPECT_EQ(cv->flush(10, std::get<1>(GetParam())), (Outcome{0, ERRNO_SENTINEL, "NI-", 0, 7}));
    errno = ERRNO_SENTINEL;
    EXPECT_EQ(cv->flush_no_output(), 0u);
    EXPECT_EQ(errno, ERRNO_SENTINEL);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Flush,
    testing::Combine(testing::ValuesIn(ALL_ENTRIES),
                     testing::Values(FlushForm::null_inbuf_address, FlushForm::null_inbuf_pointer)),
    [](const testing::TestParamInfo<std::tuple<Entry, FlushForm>> &i) {
        return std::string(entry_name(std::get<0>(i.param))) +
               (std::get<1>(i.param) == FlushForm::null_inbuf_address ? "_null_address"
                                                                      : "_null_pointer");
    });

} // namespace
