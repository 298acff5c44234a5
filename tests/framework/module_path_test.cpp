// The splitting of a module path into its directories, from the framework's
// own code (the static library that icvconv links): empty entries are never
// handed to the search, which would join them to a file name as "/FILE" or
// take them as the current directory.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework_internal.h"

namespace {

std::vector<std::string> entries(const char *path, size_t dir_size = 64)
{
    std::vector<std::string> out;
    char dir[64];
    bool too_long = false;
    for (const char *p = path; icvf::next_dir(&p, dir, dir_size, &too_long);)
        out.push_back(too_long ? "(too long)" : dir);
    return out;
}

using List = std::vector<std::string>;

TEST(ModulePathEntries, EmptyEntriesAreSkipped)
{
    static const struct {
        const char *path;
        List want;
    } cases[] = {
        {"", {}},
        {":", {}},
        {"::", {}},
        {"a", {"a"}},
        {"a:b", {"a", "b"}},
        {"a::b", {"a", "b"}},
        {":x", {"x"}},
        {"x:", {"x"}},
        {"::x::", {"x"}},
        {"/m/a:::/m/b:", {"/m/a", "/m/b"}},
        {"/", {"/"}},
        {".:x", {".", "x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(entries(c.path), c.want);
    }
}

TEST(ModulePathEntries, AnEntryTooLongIsMarked)
{
    EXPECT_EQ(entries("abcd:ab:abcdefgh", 4), (List{"(too long)", "ab", "(too long)"}));
    EXPECT_EQ(entries("abc", 4), (List{"abc"}));
}

} // namespace
