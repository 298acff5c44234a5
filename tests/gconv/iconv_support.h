// One iconv(3) call on a byte string, and whose steps convert: what the
// tests of the gconv steps check.
#ifndef ICV_TESTS_GCONV_ICONV_SUPPORT_H
#define ICV_TESTS_GCONV_ICONV_SUPPORT_H

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace icv_test {

struct CallResult {
    size_t ret;
    int error; // errno after a failed call, else 0
    size_t took;
    std::string out;
};

inline CallResult convert_once(iconv_t cd, const std::string &in, size_t room)
{
    std::string buf(room, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    const size_t ret = iconv(cd, &ip, &il, &op, &ol);
    return {ret, ret == (size_t)-1 ? errno : 0, in.size() - il, buf.substr(0, room - ol)};
}

// Whether the steps' shared object is mapped into this process.
inline bool our_steps_loaded()
{
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    char line[4096];
    bool found = false;
    while (fgets(line, sizeof line, maps) != nullptr)
        found = found || strstr(line, "/ICV-EUC-CN.so") != nullptr;
    fclose(maps);
    return found;
}

} // namespace icv_test

#endif
