#include "simplify_support.h"

#include <errno.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "icv_simplify.h"

namespace simplify_test {

namespace {

// One call's input through as many calls as the room needs.
void feed(icv_simplifier *s, char **in, size_t *left, std::size_t room, simplified &out)
{
    std::string buf(room, '\0');
    for (;;) {
        char *o = buf.data();
        size_t r = room;
        size_t n = icv_simplify(s, in, left, &o, &r);
        int err = errno;
        out.text.append(buf.data(), room - r);
        if (n != (size_t)-1) {
            out.replaced += n;
            return;
        }
        ASSERT_EQ(err, E2BIG);
        // A call that could write nothing at all would repeat forever.
        ASSERT_LT(r, room) << "no progress with " << room << " bytes of room";
    }
}

}  // namespace

simplified simplify_pieces(std::string_view text, const std::vector<std::size_t> &cuts,
                           std::size_t out_room)
{
    simplified out;
    icv_simplifier *s = icv_simplifier_new();
    EXPECT_NE(s, nullptr);
    std::string copy(text);
    std::size_t start = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (std::size_t end : ends) {
        char *in = copy.data() + start;
        size_t left = end - start;
        // Output is at most 4/3 of the input, plus what was held.
        feed(s, &in, &left, out_room ? out_room : 2 * left + 2 * ICV_SIMPLIFY_MAX_HELD, out);
        EXPECT_EQ(left, 0u) << "input left over at " << start;
        start = end;
    }
    feed(s, nullptr, nullptr, out_room ? out_room : 2 * ICV_SIMPLIFY_MAX_HELD, out);
    icv_simplifier_free(s);
    return out;
}

std::string read_corpus(const char *name)
{
    std::ifstream f(std::string(ICV_CORPUS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace simplify_test
