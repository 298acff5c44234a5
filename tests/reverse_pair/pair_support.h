// What the tests of the pair UTF-8%GB2312.so / GB2312%UTF-8.so share: the
// UTF-8 bytes of a code point, the four treatments of illegal input, and a
// log of the cases of a sweep that went wrong.
#ifndef ICV_TEST_PAIR_SUPPORT_H
#define ICV_TEST_PAIR_SUPPORT_H

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "module_harness.h"
#include "reverse_module.h"
#include "utf8_encode.h"

namespace icv_test {

// For parameterised fixtures: fails unless GB2312%UTF-8.so was loaded.
void require_reverse_module();

// UTF-8's replacement character U+FFFD, which BEHAV_ILLEGAL_SUBST writes.
inline const std::string REPLACEMENT = "\xEF\xBF\xBD";

// What a converter does with an illegal sequence, by its flags.
enum class Treatment { stop, discard, subst, hex };
inline constexpr Treatment ALL_TREATMENTS[] = {Treatment::stop, Treatment::discard,
                                               Treatment::subst, Treatment::hex};
int flags_of(Treatment t);
const char *treatment_name(Treatment t);
inline void PrintTo(Treatment t, std::ostream *os) { *os << treatment_name(t); }

// The output for one illegal sequence under a treatment that handles it.
std::string treated(Treatment t, const std::string &sequence);

// "IL--D6" for each byte.
std::string il_markers(const std::string &bytes);

// Collects the cases of a sweep that went wrong and reports how many, with
// the first few in full (input, expected, got), as one failure.
class MismatchLog {
public:
    explicit MismatchLog(std::string what) : what_(std::move(what)) {}
    // Compares; returns whether they were equal.
    bool check(const std::string &label, std::string_view input, const Outcome &expected,
               const Outcome &got);
    size_t count() const { return count_; }
    void report() const;

private:
    std::string what_;
    size_t count_ = 0;
    std::string first_;
};

} // namespace icv_test

#endif
