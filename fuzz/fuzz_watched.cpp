// The watched conversion (icvf_convert_watched) against the plain one: for
// random text, flags, input cut into random calls and random output room,
// it must write what icvf_convert writes with the input whole, stop where
// it stops, and report characters the target lacks whose bytes add up to
// icvf_convert's count, each once, in order, within the input.  With the
// stop at characters the target lacks it writes a prefix of that output.
//
// Input layout: u16 flags, u8 options (bit 0: stop at lost characters,
// bit 1: the mirror GB2312 -> UTF-8, bits 2-3: references, none, decimal,
// hex, backslash), u8 cut, u8 room, then the text.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "icvframework.h"


namespace {

struct Met {
    int what, outcome;
    size_t offset, length;
};

struct Run {
    std::string out;
    std::vector<Met> met;
    size_t consumed = 0;
    size_t count = 0;
    int stop = 0; // errno of the stop, 0 at the end
};

void collect(const icvf_met *m, void *arg)
{
    static_cast<std::vector<Met> *>(arg)->push_back({m->what, m->outcome, m->offset, m->length});
}

icvf_t open(bool mirror, int flags)
{
    // The modules stay mapped: their coverage counters are libFuzzer's for
    // the whole run, and closing the last converter would unload them.
    static const bool pinned = [] {
        for (const char *m : {"/UTF-8%GB2312.so", "/GB2312%UTF-8.so"}) {
            std::string path = std::string(ICV_FUZZ_MODULE_DIR) + m;
            FUZZ_CHECK(dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr);
        }
        return true;
    }();
    (void)pinned;
    icvf_open_options opt = {ICV_FUZZ_MODULE_DIR, flags};
    icvf_t cd = mirror ? icvf_open_with("UTF-8", "GB2312", &opt)
                       : icvf_open_with("GB2312", "UTF-8", &opt);
    FUZZ_CHECK(cd != ICVF_OPEN_FAILED);
    return cd;
}

// Calls of at most `cut` input bytes into `room` bytes of output, carrying
// a cut character into the next call and calling again after E2BIG.
Run convert(icvf_t cd, const std::string &in, size_t cut, size_t room, bool watched,
            int options)
{
    Run r;
    size_t want = cut;
    std::string buf(room, '\0');
    std::vector<Met> met;
    while (r.consumed < in.size()) {
        size_t give = std::min(want, in.size() - r.consumed);
        char *ip = const_cast<char *>(in.data() + r.consumed);
        size_t il = give;
        char *op = buf.data();
        size_t ol = room;
        met.clear();
        errno = 0;
        size_t ret = watched ? icvf_convert_watched(cd, &ip, &il, &op, &ol, options, collect, &met)
                             : icvf_convert(cd, &ip, &il, &op, &ol);
        int err = errno;
        FUZZ_CHECK(ret != (size_t)-1 || err != 0);
        const size_t used = give - il;
        for (Met m : met) {
            FUZZ_CHECK(m.length > 0 && m.offset + m.length <= give);
            FUZZ_CHECK(m.outcome == ICVF_STOPPED ? m.offset == used : m.offset + m.length <= used);
            m.offset += r.consumed;
            r.met.push_back(m);
        }
        r.out.append(buf.data(), room - ol);
        r.count += ret != (size_t)-1 ? ret : icvf_non_identical_count(cd);
        r.consumed += used;
        want = cut;
        if (ret == (size_t)-1) {
            if (err == E2BIG) {
                FUZZ_CHECK(used > 0 || ol < room); // room for any one character
                continue;
            }
            if (err == EINVAL && r.consumed + il < in.size()) {
                want = il + cut;
                continue;
            }
            r.stop = err;
            break;
        }
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const int flags = (data[0] | data[1] << 8) & 0xFFFF;
    const int options = data[2] & 1 ? ICVF_STOP_AT_LOST : 0;
    const bool mirror = data[2] & 2;
    static const int styles[] = {0, ICVF_REFERENCE_XML_DEC, ICVF_REFERENCE_XML_HEX,
                                 ICVF_REFERENCE_BACKSLASH};
    const int references = styles[(data[2] >> 2) & 3];
    const size_t cut = 1 + data[3];
    const size_t room = 48 + data[4];
    const std::string in((const char *)data + 5, size - 5);
    if (in.size() > 4096)
        return 0;

    icvf_t ref_cd = open(mirror, flags | references);
    Run ref = convert(ref_cd, in, in.size(), in.size() * 12 + 64, false, 0);
    icvf_t cd = open(mirror, flags | references);
    Run run = convert(cd, in, cut, room, true, options);

    size_t lost_bytes = 0, stops = 0;
    size_t last_end = 0;
    for (const Met &m : run.met) {
        FUZZ_CHECK(m.offset >= last_end); // in order, each once
        last_end = m.offset + m.length;
        if (m.outcome == ICVF_STOPPED)
            stops++;
        else if (m.what == ICVF_MET_LOST)
            lost_bytes += m.length;
    }
    FUZZ_CHECK(stops <= 1);
    if (options == 0) {
        FUZZ_CHECK(run.out == ref.out);
        FUZZ_CHECK(run.consumed == ref.consumed);
        FUZZ_CHECK(run.stop == ref.stop);
        FUZZ_CHECK(lost_bytes == ref.count);
        FUZZ_CHECK(stops == (ref.stop == EILSEQ ? 1u : 0u));
    } else {
        FUZZ_CHECK(run.consumed <= ref.consumed);
        FUZZ_CHECK(ref.out.compare(0, run.out.size(), run.out) == 0);
        if (run.stop == 0)
            FUZZ_CHECK(run.out == ref.out && lost_bytes == 0);
    }
    icvf_close(cd);
    icvf_close(ref_cd);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}
