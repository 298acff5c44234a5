// Runs the simplification stage over text given in pieces, for the tests.
#ifndef ICV_TEST_SIMPLIFY_SUPPORT_H
#define ICV_TEST_SIMPLIFY_SUPPORT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_encode.h"

namespace simplify_test {

struct simplified {
    std::string text;
    std::size_t replaced = 0;  // sum of the calls' results
};

// Feeds text cut at the given ascending byte offsets, each call with
// out_room bytes of output room (repeated after E2BIG; a call that fails
// so returns no count), then ends it.  An out_room of 0 is room enough for
// any piece's output, so that every call's count is summed.
simplified simplify_pieces(std::string_view text, const std::vector<std::size_t> &cuts,
                           std::size_t out_room = 0);

inline simplified simplify_whole(std::string_view text)
{
    return simplify_pieces(text, {});
}

using icv_test::utf8;

// A file of the source tree's corpus/.
std::string read_corpus(const char *name);

}  // namespace simplify_test

#endif
