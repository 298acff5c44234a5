/*
 * Turns a treatment of illegal input into the flag that selects it and the output expected from
 * it, so the two switches must agree. MismatchLog only gathers differences; no test fails until
 * report() runs.
 */
#include "pair_support.h"

#include <sstream>

namespace icv_test {

// A fatal failure returns from this function only; raised during SetUp, it also makes gtest skip
// the test body.
void require_reverse_module() { ASSERT_EQ(reverse_module().error, "") << reverse_module().path; }

int flags_of(Treatment t)
{
    switch (t) {
    case Treatment::stop:
        return 0;
    case Treatment::discard:
        return BEHAV_ILLEGAL_DISCARD;
    case Treatment::subst:
        return BEHAV_ILLEGAL_SUBST;
    case Treatment::hex:
        return BEHAV_ILLEGAL_HEX;
    }
    return 0;
}

const char *treatment_name(Treatment t)
{
    switch (t) {
    case Treatment::stop:
        return "stop";
    case Treatment::discard:
        return "discard";
    case Treatment::subst:
        return "subst";
    case Treatment::hex:
        return "hex";
    }
    return "?";
}

std::string il_markers(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Unsigned, so bytes from 80 up still index 0 to 15: D6 gives digits 13 and 6, "IL--D6".
    for (unsigned char b : bytes) {
        s += "IL--";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string treated(Treatment t, const std::string &sequence)
{
    switch (t) {
    case Treatment::stop:
    case Treatment::discard:
        return "";
    case Treatment::subst:
        return REPLACEMENT;
    case Treatment::hex:
        return il_markers(sequence);
    }
    return "";
}

bool MismatchLog::check(const std::string &label, std::string_view input,
                        const Outcome &expected, const Outcome &got)
{
    if (expected == got)
        return true;
    // Every mismatch is counted, but only the first eight are formatted, which bounds the message.
    if (count_++ < 8) {
        std::ostringstream s;
        s << "  " << label << ", input \"" << show(input) << "\"\n    expected ";
        PrintTo(expected, &s);
        s << "\n    got      ";
        PrintTo(got, &s);
        s << "\n";
        first_ += s.str();
    }
    return false;
}

void MismatchLog::report() const
{
    // Non-fatal, so a caller's loop goes on to its next sweep.
    EXPECT_EQ(count_, 0u) << what_ << ": " << count_ << " cases differ; the first:\n" << first_;
}

} // namespace icv_test
