// The gconv steps against glibc's own conversion, call by call: random
// bytes in random pieces and output rooms, through glibc's iconv(3) (this
// process unsets GCONV_PATH, so glibc converts with its own steps) and
// through our step, called the way iconv(3) calls a conversion's only step.
// Return value, errno, how far each pointer moved and the bytes written must
// be the same.
//
// Input: byte 0 picks the direction (INTERNAL -> EUC-CN, EUC-CN -> UTF-8)
// and //IGNORE, bytes 1..4 seed the pieces and rooms, the rest is the text.
// The rows where the two GB2312 tables differ are taken out of the text
// first, and //TRANSLIT is left out: those are where the steps differ on
// purpose.
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"

#ifndef ICV_FUZZ_GCONV_MODULE
#error "ICV_FUZZ_GCONV_MODULE must name the gconv module"
#endif

namespace {

using InitFn = int (*)(__gconv_step *);
using ConvFn = int (*)(__gconv_step *, __gconv_step_data *, const unsigned char **,
                       const unsigned char *, unsigned char **, size_t *, int, int);

struct Module {
    InitFn init;
    ConvFn conv;
};

const Module &module()
{
    static const Module m = [] {
        void *h = dlopen(ICV_FUZZ_GCONV_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            fprintf(stderr, "%s\n", dlerror());
            abort();
        }
        return Module{(InitFn)dlsym(h, "gconv_init"), (ConvFn)dlsym(h, "gconv")};
    }();
    return m;
}

bool differing_code_point(uint32_t u)
{
    return u == 0x00B7 || u == 0x2014 || u == 0x2015 || u == 0x30FB || (u >= 0xE810 && u <= 0xE814);
}

// What iconv(3) makes of a step's status: its return value and errno.
void as_iconv(int status, size_t irreversible, size_t *ret, int *error)
{
    *error = 0;
    *ret = irreversible;
    switch (status) {
    case __GCONV_OK:
    case __GCONV_EMPTY_INPUT:
        return;
    case __GCONV_FULL_OUTPUT: *error = E2BIG; break;
    case __GCONV_ILLEGAL_INPUT: *error = EILSEQ; break;
    case __GCONV_INCOMPLETE_INPUT: *error = EINVAL; break;
    default: *error = EBADF; break;
    }
    *ret = (size_t)-1;
}

struct Rng {
    uint32_t s;
    unsigned next(unsigned n)
    {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

} // namespace

// glibc reads GCONV_PATH once, at the first iconv_open: without it, iconv(3)
// converts with glibc's own steps, the oracle.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsetenv("GCONV_PATH");
    module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const bool decode = data[0] & 1;
    const bool ignore = data[0] & 2;
    Rng rng{(uint32_t)data[1] | (uint32_t)data[2] << 8 | (uint32_t)data[3] << 16 |
            (uint32_t)data[4] << 24};
    std::vector<unsigned char> text(data + 5, data + size);
    if (decode) {
        // A1A4, A1AA and D7FA..D7FE, wherever they could be read as a unit.
        for (size_t i = 0; i + 1 < text.size(); i++)
            if ((text[i] == 0xA1 && (text[i + 1] == 0xA4 || text[i + 1] == 0xAA)) ||
                (text[i] == 0xD7 && text[i + 1] >= 0xFA && text[i + 1] != 0xFF))
                text[i + 1] = 0xA1;
    } else {
        // Units of 16 bits, mostly: the BMP is where GB2312's characters are.
        std::vector<unsigned char> units;
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            uint32_t u = (uint32_t)text[i] | (uint32_t)text[i + 1] << 8;
            if (u >= 0xFF00)
                u = (u & 0xFF) << 16 | 0x10000; // some beyond the BMP
            if (differing_code_point(u))
                u = 'a';
            unsigned char b[4];
            memcpy(b, &u, 4);
            units.insert(units.end(), b, b + 4);
        }
        text.swap(units);
    }

    iconv_t cd = iconv_open(decode ? (ignore ? "UTF-8//IGNORE" : "UTF-8")
                                   : (ignore ? "EUC-CN//IGNORE" : "EUC-CN"),
                            decode ? "EUC-CN" : "WCHAR_T");
    FUZZ_CHECK(cd != (iconv_t)-1);

    __gconv_step step{};
    char from[] = "EUC-CN//", internal[] = "INTERNAL", to_gb[] = "EUC-CN//",
         to_utf8[] = "ISO-10646/UTF8/";
    step.__from_name = decode ? from : internal;
    step.__to_name = decode ? to_utf8 : to_gb;
    FUZZ_CHECK(module().init(&step) == __GCONV_OK);
    __gconv_step_data sd{};
    sd.__flags = __GCONV_IS_LAST | (ignore ? __GCONV_IGNORE_ERRORS : 0);
    sd.__statep = &sd.__state;

    std::vector<unsigned char> out_glibc(4096), out_ours(4096);
    size_t pos = 0, handed = 0;
    for (unsigned calls = 0; pos < text.size() && calls < 4 * text.size() + 16; calls++) {
        // Short pieces mostly; now and then a long one, for the fast paths'
        // loops over whole groups of units.
        const unsigned piece = rng.next(4) == 0 ? 1024 : 16;
        handed = std::min(text.size(), std::max(handed, pos) + 1 + rng.next(piece));
        const size_t room = 1 + rng.next(rng.next(4) == 0 ? 4096 : 8);

        char *ip = (char *)text.data() + pos;
        size_t il = handed - pos;
        char *op = (char *)out_glibc.data();
        size_t ol = room;
        errno = 0;
        const size_t ret_glibc = iconv(cd, &ip, &il, &op, &ol);
        const int err_glibc = ret_glibc == (size_t)-1 ? errno : 0;
        const size_t took_glibc = (size_t)((unsigned char *)ip - text.data()) - pos;
        const size_t wrote_glibc = room - ol;

        // Our output buffer holds a different byte at each place, so that
        // anything the step changes past what it wrote is seen.
        for (size_t i = 0; i < out_ours.size(); i++)
            out_ours[i] = (unsigned char)(0x5A ^ (i * 37));
        const unsigned char *in = text.data() + pos;
        sd.__outbuf = out_ours.data();
        sd.__outbufend = out_ours.data() + room;
        size_t irreversible = 0;
        const int status =
            module().conv(&step, &sd, &in, text.data() + handed, nullptr, &irreversible, 0, 0);
        size_t ret_ours;
        int err_ours;
        as_iconv(status, irreversible, &ret_ours, &err_ours);
        const size_t took_ours = (size_t)(in - text.data()) - pos;
        const size_t wrote_ours = (size_t)(sd.__outbuf - out_ours.data());

        if (ret_ours != ret_glibc || err_ours != err_glibc || took_ours != took_glibc ||
            wrote_ours != wrote_glibc || memcmp(out_ours.data(), out_glibc.data(), wrote_ours)) {
            fprintf(stderr,
                    "at %zu+%zu, room %zu: glibc ret %ld errno %d took %zu wrote %zu; "
                    "ours ret %ld errno %d took %zu wrote %zu\n",
                    pos, handed - pos, room, (long)ret_glibc, err_glibc, took_glibc, wrote_glibc,
                    (long)ret_ours, err_ours, took_ours, wrote_ours);
            FUZZ_CHECK(!"the step and glibc differ");
        }
        for (size_t i = wrote_ours; i < out_ours.size(); i++)
            FUZZ_CHECK(out_ours[i] == (unsigned char)(0x5A ^ (i * 37)));
        pos += took_glibc;
        // Past what stopped it: a byte, or a whole unit of INTERNAL, whose
        // units stay aligned so that the text keeps out the differing rows.
        if (err_glibc == EILSEQ && took_glibc == 0)
            pos = std::min(handed, pos + (decode ? 1 : 4));
        if (err_glibc == EINVAL && handed == text.size())
            break;
    }
    // A flush writes nothing in either.
    char *op = (char *)out_glibc.data();
    size_t ol = 16;
    FUZZ_CHECK(iconv(cd, nullptr, nullptr, &op, &ol) == 0 && ol == 16);
    size_t irreversible = 0;
    sd.__outbuf = out_ours.data();
    sd.__outbufend = out_ours.data() + 16;
    FUZZ_CHECK(module().conv(&step, &sd, nullptr, nullptr, nullptr, &irreversible, 1, 0) ==
               __GCONV_OK);
    FUZZ_CHECK(sd.__outbuf == out_ours.data());
    iconv_close(cd);
    return 0;
}
