// The call without input over the test encodings: with and without an output
// buffer, pending marker characters, the encodings' hooks and output reset.

#include <errno.h>

#include <string>
#include <vector>

#include "converter.h"
#include "test_encodings.h"

namespace icv_test {
namespace {

using Events = std::vector<std::string>;

// The forms of "no input": a null address of the input pointer, or a null
// input pointer behind a valid address; and of "no output buffer".
struct FlushForm {
    const char *what;
    bool null_inbuf_address;
    bool null_outbuf_address;
    bool null_outbuf;
};

// The first two forms supply an output buffer and the last two do not. Tests that use only
// kForms[0] or kForms[1] expect output, so this order matters.
const FlushForm kForms[] = {
    {"null input address, output buffer", true, false, false},
    {"null input pointer, output buffer", false, false, false},
    {"null input address, no output address", true, true, false},
    {"null input pointer, null output pointer", false, false, true},
};

struct Flush {
    size_t result;
    int err;
    std::string out;
    size_t outleft;
    size_t inleft; // the input count, which the call must not use
};

// One call without input, errno set to errno_before first.
Flush flush(converter_state *st, const FlushForm &form, size_t room,
            Entry entry = Entry::icv_iconv, int errno_before = EDOM)
{
    // Room 0 still gets a one-byte block, so the output pointer is real and only the count says
    // that there is no space.
    std::string block(room > 0 ? room : 1, '\xEE');
    char *in = nullptr;
    char *out = form.null_outbuf ? nullptr : &block[0];
    char *const out_start = out;
    // An arbitrary non-zero count, so a call that trusted it despite the missing input would be
    // noticed. It comes back in Flush::inleft, where it must still be 5.
    size_t inleft = 5;
    size_t outleft = room;
    char **inp = form.null_inbuf_address ? nullptr : &in;
    char **outp = form.null_outbuf_address ? nullptr : &out;
    // Set as the last step before the call, because building the string above may itself change
    // errno.
    errno = errno_before;
    const size_t r = entry == Entry::icv_iconv ? _icv_iconv(st, inp, &inleft, outp, &outleft)
                                               : _generic_iconv(st, inp, &inleft, outp, &outleft);
    // A braced list is evaluated left to right, so errno is read before any other work can disturb
    // it.
    Flush f{r, errno, std::string(), outleft, inleft};
    // The call advances out past what it wrote, so the written text lies between out_start and
    // out. When only the address is withheld, out cannot move and the text stays empty.
    if (out_start != nullptr)
        f.out.assign(out_start, out);
    // Pointer and count must agree: with room 4 and one byte written, 1 + 3 gives 4. Without a
    // buffer the text is empty, so this also demands that outleft is unchanged.
    EXPECT_EQ(f.out.size() + f.outleft, room);
    return f;
}

// A buffer is missing when either level is null: the address of the pointer or the pointer itself.
bool has_buffer(const FlushForm &f) { return !f.null_outbuf_address && !f.null_outbuf; }

class FlushCall : public SpineTest {};

TEST_F(FlushCall, NothingPendingWritesNothingAndReturnsZero)
{
    for (const FlushForm &form : kForms) {
        // Room 0 must succeed as well, since this pair of encodings has nothing to write on a
        // flush.
        for (size_t room : {0, 4}) {
            for (Entry entry : ALL_ENTRIES) {
                SCOPED_TRACE(std::string(form.what) + ", room " + std::to_string(room));
                // A new converter for each combination, so no earlier flush can have cleaned up
                // the state for the next one.
                Converter cv(&byte_desc, &pair_desc);
                const Flush f = flush(cv.st(), form, room, entry);
                EXPECT_EQ(f.result, 0u);
                EXPECT_EQ(f.err, EDOM); // a successful flush leaves errno alone
                EXPECT_EQ(f.out, "");
                EXPECT_EQ(f.outleft, room);
                EXPECT_EQ(f.inleft, 5u);
            }
        }
    }
}

TEST_F(FlushCall, ReturnsZeroNotThePreviousCount)
{
    for (const FlushForm &form : kForms) {
        SCOPED_TRACE(form.what);
        Converter cv(&pair_desc, &byte_copy_desc);
        // The literal is split because a hex escape takes every hex digit that follows: written
        // together, the final "a" would become part of the \xA1 escape.
        const Call c = convert(cv.st(), "\x81\xA1" "a", 8);
        ASSERT_EQ(c.result, 2u) << c;
        const Flush f = flush(cv.st(), form, 8);
        EXPECT_EQ(f.result, 0u);
        // The count of the last converting call stays in the state.
        EXPECT_EQ(cv.st()->num_non_identical, 2u);
    }
}

TEST_F(FlushCall, KeepsErrnoOfAFailedCallButClearsTheState)
{
    for (const FlushForm &form : kForms) {
        SCOPED_TRACE(form.what);
        Converter cv(&byte_desc, &pair_desc);
        const Call c = convert(cv.st(), "a\xFF", 8);
        ASSERT_EQ(c.err, EILSEQ);
        ASSERT_EQ(cv.st()->_errno, EILSEQ);
        // The caller's errno still holds EILSEQ from the failed call. The flush must leave that
        // value alone and yet set the state's own _errno to 0, so the two are checked separately.
        const Flush f = flush(cv.st(), form, 8, Entry::icv_iconv, EILSEQ);
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.err, EILSEQ);
        EXPECT_EQ(cv.st()->_errno, 0);
    }
}

TEST_F(FlushCall, AfterE2bigTheFlushSucceeds)
{
    Converter cv(&byte_desc, &byte_copy_desc);
    // Three characters into a room of 1 stop the call with E2BIG. The flush then has nothing
    // pending to write, clears the state's _errno, and leaves the EDOM preset in errno.
    const Call c = convert(cv.st(), "abc", 1);
    ASSERT_EQ(c.err, E2BIG);
    const Flush f = flush(cv.st(), kForms[0], 4);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(f.err, EDOM);
    EXPECT_EQ(cv.st()->_errno, 0);
}

// ---------------------------------------------------------------------------
// Hooks and the output reset

TEST_F(FlushCall, HooksAndReset)
{
    for (const FlushForm &form : kForms) {
        SCOPED_TRACE(form.what);
        Converter cv(&logged_in_desc, &logged_out_desc);
        ASSERT_EQ(cv.open_result(), 1);
        // Remembered to show that the flush initialises these same blocks again instead of
        // allocating others.
        void *const in_udata = cv.st()->from_enc_udata;
        void *const out_udata = cv.st()->to_enc_udata;
        convert(cv.st(), "ab", 8);
        // Drops the events of opening and converting, so the log compared below holds those of the
        // flush alone.
        clear_test_logs();

        const Flush f = flush(cv.st(), form, 4);
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.err, EDOM);
        if (has_buffer(form)) {
            // The order is part of the contract: the input side is restored and the reset byte
            // written before either side is initialised again. The reset writes the single byte
            // 0F, which leaves 3 of the 4 bytes of room.
            EXPECT_EQ(event_log(), (Events{"in.restore", "out.reset", "in.init", "out.init"}));
            EXPECT_EQ(hex_bytes(f.out), "0F");
            EXPECT_EQ(f.outleft, 3u);
        } else {
            // With nowhere to write, the reset sequence is left out, but both sides still return
            // to their initial state.
            EXPECT_EQ(event_log(), (Events{"in.init", "out.init"}));
            EXPECT_EQ(f.outleft, 4u);
        }
        // The blocks are reused and back in their initial state.
        ASSERT_EQ(cv.st()->from_enc_udata, in_udata);
        ASSERT_EQ(cv.st()->to_enc_udata, out_udata);
        const auto *in = (const LoggedUdata *)in_udata;
        const auto *out = (const LoggedUdata *)out_udata;
        // One initialisation from opening and one from the flush. The count can reach 2 only
        // because the block keeps its contents between them.
        EXPECT_EQ(in->inits, 2);
        EXPECT_EQ(out->inits, 2);
        EXPECT_EQ(in->saves, 0);
        EXPECT_EQ(out->saves, 0);
    }
}

TEST_F(FlushCall, ResetWithoutRoomFailsWithE2big)
{
    Converter cv(&logged_in_desc, &logged_out_desc);
    clear_test_logs();
    // The reset needs one byte, so a room of 0 fails even though no input and no characters are
    // pending.
    const Flush f = flush(cv.st(), kForms[0], 0);
    EXPECT_EQ(f.result, FAIL);
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_EQ(f.outleft, 0u);
    EXPECT_EQ(cv.st()->_errno, E2BIG);
    // No re-initialisation after a failure.
    EXPECT_EQ(event_log(), (Events{"in.restore", "out.reset"}));

    clear_test_logs();
    // The retry with exactly one byte runs the whole sequence from the start, so the failed
    // attempt must not have marked the reset as done.
    const Flush again = flush(cv.st(), kForms[0], 1);
    EXPECT_EQ(again.result, 0u);
    EXPECT_EQ(hex_bytes(again.out), "0F");
    EXPECT_EQ(cv.st()->_errno, 0);
    EXPECT_EQ(event_log(), (Events{"in.restore", "out.reset", "in.init", "out.init"}));
}

// ---------------------------------------------------------------------------
// Pending marker characters, placed in the state as the marker reader leaves
// them.

void set_pending(converter_state *st, const std::string &chars)
{
    // One character goes into each element, with no bounds check, so chars must fit hex_buf; the
    // longest used here has six. The cast keeps a byte such as 90 from being sign-extended.
    for (size_t i = 0; i < chars.size(); i++)
        st->hex_buf[i] = (unsigned char)chars[i];
    // The length is what makes the stored characters count as pending.
    st->hex_len = chars.size();
}

TEST_F(FlushCall, WritesPendingCharactersAsText)
{
    Converter cv(&byte_desc, &pair_desc);
    set_pending(cv.st(), "NI-");
    Flush f = flush(cv.st(), kForms[0], 10);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(hex_bytes(f.out), "4E 49 2D");
    EXPECT_EQ(f.outleft, 7u);
    EXPECT_EQ(cv.st()->hex_len, 0u);

    // The second flush writes nothing because the first set hex_len to 0; otherwise the text would
    // appear twice.
    f = flush(cv.st(), kForms[0], 10);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(f.out, "");
}

// Even a complete marker is written as the text it is.
TEST_F(FlushCall, CompleteMarkerIsWrittenAsText)
{
    Converter cv(&byte_desc, &pair_desc);
    // Six characters against a room of 6: an exact fit, and the marker is not turned into the byte
    // FF.
    set_pending(cv.st(), "IL--FF");
    const Flush f = flush(cv.st(), kForms[0], 6);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(f.out, "IL--FF");
    EXPECT_EQ(f.outleft, 0u);
}

TEST_F(FlushCall, PendingCharactersThatDoNotFitStayPending)
{
    Converter cv(&byte_desc, &pair_desc);
    set_pending(cv.st(), "NI-");
    // One converter goes through all three rooms, so each failure must keep the three characters
    // for the next round. Writing is all or nothing: room 2 does not yield "NI".
    for (size_t room : {0, 1, 2}) {
        SCOPED_TRACE("room " + std::to_string(room));
        const Flush f = flush(cv.st(), kForms[1], room);
        EXPECT_EQ(f.result, FAIL);
        EXPECT_EQ(f.err, E2BIG);
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(f.outleft, room);
        EXPECT_EQ(cv.st()->hex_len, 3u);
        EXPECT_EQ(cv.st()->_errno, E2BIG);
    }
    // Room for exactly the three characters is enough, since pair_desc adds no reset byte.
    const Flush f = flush(cv.st(), kForms[1], 3);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(f.out, "NI-");
    EXPECT_EQ(f.outleft, 0u);
    EXPECT_EQ(cv.st()->hex_len, 0u);
}

TEST_F(FlushCall, PendingCharactersGoThroughBothEncodings)
{
    Converter cv(&logged_in_desc, &logged_out_desc);
    set_pending(cv.st(), "NI");
    clear_test_logs();
    // The two characters take the whole room and the reset byte finds none, so the call fails
    // after having delivered them.
    Flush f = flush(cv.st(), kForms[0], 2);
    EXPECT_EQ(f.result, FAIL);
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_EQ(event_log(),
              (Events{"in.restore", "in.to_ucs4", "out.from_ucs4", "in.to_ucs4", "out.from_ucs4",
                      "out.save", "out.write", "out.write", "out.reset"}));
    // The pending characters fit; only the reset lacked room.
    EXPECT_EQ(f.out, "NI");
    EXPECT_EQ(cv.st()->hex_len, 0u);

    // Needed again: the flush above returned FAIL but had already consumed the pending characters.
    set_pending(cv.st(), "NI");
    clear_test_logs();
    // Here the second write lacks room. The out.restore event undoes the first one, so no lone "N"
    // is left in the output, and the reset is not attempted.
    f = flush(cv.st(), kForms[0], 1);
    EXPECT_EQ(f.result, FAIL);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(event_log(),
              (Events{"in.restore", "in.to_ucs4", "out.from_ucs4", "in.to_ucs4", "out.from_ucs4",
                      "out.save", "out.write", "out.write", "out.restore"}));
    EXPECT_EQ(cv.st()->hex_len, 2u);

    clear_test_logs();
    // The characters are still pending from the failure, so they are not set again. Room 3 is two
    // characters plus the reset byte.
    f = flush(cv.st(), kForms[0], 3);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(hex_bytes(f.out), "4E 49 0F");
    EXPECT_EQ(event_log(),
              (Events{"in.restore", "in.to_ucs4", "out.from_ucs4", "in.to_ucs4", "out.from_ucs4",
                      "out.save", "out.write", "out.write", "out.reset", "in.init", "out.init"}));
}

// With one descriptor object on both sides the pending incs are written
// unchanged, without the UCS-4 step (through UCS-4, 90 has no equivalent).
TEST_F(FlushCall, SameObjectTakesPendingIncsUnchanged)
{
    Converter cv(&byte_desc, &byte_desc);
    set_pending(cv.st(), "N\x90");
    const Flush f = flush(cv.st(), kForms[0], 4);
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(hex_bytes(f.out), "4E 90");
}

} // namespace
} // namespace icv_test
