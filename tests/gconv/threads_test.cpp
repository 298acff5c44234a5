// Many threads, each with iconv_t descriptors of its own through our steps
// (run with GCONV_PATH naming their directory), opening, converting in
// pieces and closing at once: every thread gets what one thread alone gets.
// Worth running under ThreadSanitizer (label "concurrency").
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "iconv_support.h"

namespace {

// Converts `in` in pieces of `piece` bytes with `room` bytes of output a call.
std::string convert_in_pieces(const char *to, const char *from, const std::string &in,
                              size_t piece, size_t room)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return "open failed";
    std::string out;
    std::string buf(room, '\0');
    size_t pos = 0, handed = 0;
    while (pos < in.size()) {
        handed = std::min(in.size(), std::max(handed, pos) + piece);
        char *ip = const_cast<char *>(in.data()) + pos;
        size_t il = handed - pos;
        char *op = buf.data();
        size_t ol = room;
        const size_t ret = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf.data(), room - ol);
        pos = (size_t)(ip - in.data());
        if (ret == (size_t)-1 && errno != E2BIG && errno != EINVAL) {
            out += "<error>";
            break;
        }
    }
    iconv_close(cd);
    return out;
}

TEST(Threads, EachDescriptorConvertsAsAlone)
{
    std::string utf8;
    for (int i = 0; i < 200; i++)
        utf8 += "中文 text 國語 €" + std::to_string(i) + "\n";
    const std::string gb = convert_in_pieces("GB2312//TRANSLIT", "UTF-8", utf8, 1 << 20, 1 << 20);
    ASSERT_TRUE(icv_test::our_steps_loaded() ||
                (iconv_close(iconv_open("GB2312", "UTF-8")), icv_test::our_steps_loaded()));
    ASSERT_NE(gb.find("\xB9\xFA\xD3\xEF"), std::string::npos) << "國語 is not 国语: not our steps";
    const std::string back = convert_in_pieces("UTF-8", "GB2312", gb, 1 << 20, 1 << 20);

    constexpr int THREADS = 16;
    std::vector<std::string> to_gb(THREADS), to_utf8(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++) {
                to_gb[t] = convert_in_pieces("GB2312//TRANSLIT", "UTF-8", utf8, 1 + t, 7 + round);
                to_utf8[t] = convert_in_pieces("UTF-8", "GB2312", gb, 1 + round, 5 + t);
            }
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < THREADS; t++) {
        EXPECT_EQ(to_gb[t], gb) << "thread " << t;
        EXPECT_EQ(to_utf8[t], back) << "thread " << t;
    }
}

} // namespace
