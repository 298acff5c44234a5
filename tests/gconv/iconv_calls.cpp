// Drives iconv(3) call by call and prints everything a caller can see of
// each call: the return value, errno, how far both pointers moved and the
// bytes written.  Run once in a process whose GCONV_PATH names the steps'
// directory and once without it, the two outputs must be the same
// (differential_test.sh compares them); the first line says whose steps
// converted, and is the one line that differs.
//
//   iconv_calls gen <transliteration library> > scenarios
//   iconv_calls run <transliteration library> scenarios [filter]
//
// `gen` makes the inputs with glibc's own conversions (in a process without
// GCONV_PATH), so that both runs convert the same bytes.
//
// The inputs avoid the rows where the module's GB2312 table and glibc's
// differ, and //TRANSLIT inputs avoid the characters that the
// transliteration library knows: those are where the steps differ from
// glibc on purpose (gconv_exceptions_test.sh shows them).
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "iconv_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using TranslitFn = int (*)(unsigned *, size_t *, const unsigned *);
TranslitFn library_transliterate = nullptr;

bool library_knows(unsigned u)
{
    if (library_transliterate == nullptr)
        return false;
    unsigned result[8];
    size_t len = 0;
    return library_transliterate(result, &len, &u) != 0 && len > 0;
}

// A small deterministic generator, the same in both processes.
struct Random {
    uint64_t s;
    unsigned next(unsigned n)
    {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return (unsigned)((s >> 33) % n);
    }
};

// Code points where the two GB2312 tables agree, from each part of the set.
const unsigned in_gb2312[] = {0x4E2D, 0x6587, 0x3001, 0x3002, 0xFF01, 0x00E9, 0x0101, 0x0391,
                              0x0410, 0x2460, 0x30A1, 0x30A2, 0x9F44, 0x554A, 0x00A4, 0x2016};
// Code points GB2312 lacks, with and without a transliteration somewhere.
const unsigned lacking[] = {0x20AC, 0x00DF, 0x00FC, 0x0152, 0x2122, 0x1F600, 0x570B, 0x8A9E,
                            0x9AD4, 0x2603, 0x00A0, 0x00C0, 0x0414 + 0x1000, 0x10FFFF,
                            0xE0041}; // a tag character
// Characters of the rows where the tables differ: kept out of the inputs.
bool differing(unsigned u)
{
    return u == 0x00B7 || u == 0x2014 || u == 0x2015 || u == 0x30FB ||
           (u >= 0xE810 && u <= 0xE814);
}

// The code points of a text: ASCII, GB2312 characters, lacking ones.
std::vector<unsigned> random_text(Random &r, size_t n, bool with_lacking, bool translit)
{
    std::vector<unsigned> t;
    while (t.size() < n) {
        const unsigned kind = r.next(10);
        unsigned u;
        if (kind < 4)
            u = 0x20 + r.next(0x5F);
        else if (kind < 5)
            u = r.next(3) == 0 ? 0 : 0x0A; // NUL is text for iconv(3)
        else if (kind < 8 || !with_lacking)
            u = in_gb2312[r.next(sizeof in_gb2312 / sizeof *in_gb2312)];
        else
            u = lacking[r.next(sizeof lacking / sizeof *lacking)];
        if (differing(u) || (translit && library_knows(u)))
            continue;
        t.push_back(u);
    }
    return t;
}

// Illegal pieces of each source encoding.
const char *const utf8_illegal[] = {"\x80", "\xC0\xAF", "\xE4\xB8", "\xFF", "\xED\xA0\x80",
                                    "\xF4\x90\x80\x80", "\xE4\x41"};
const char *const euc_illegal[] = {"\x80", "\xA0", "\xFF", "\xB0\x41", "\xF8\xA1", "\xA2\xA1",
                                   "\xA9\xF0", "\xAF\xFE", "\xFE\xFE",
                                   "\x8E\x41", "\x8F\xA1"};

struct Source {
    const char *name; // as iconv_open takes it
    bool gb2312;      // the text is GB2312 (EUC-CN)
};

Bytes encode_text(const Source &src, const std::vector<unsigned> &text, Random &r,
                  bool illegal)
{
    Bytes b;
    iconv_t cd = iconv_open(src.gb2312 ? "EUC-CN" : src.name, "UTF-32LE");
    if (cd == (iconv_t)-1) {
        perror(src.name);
        exit(2);
    }
    for (unsigned u : text) {
        if (illegal && r.next(12) == 0) {
            const char *piece = src.gb2312
                                    ? euc_illegal[r.next(sizeof euc_illegal / sizeof *euc_illegal)]
                                    : utf8_illegal[r.next(sizeof utf8_illegal / sizeof *utf8_illegal)];
            if (src.gb2312 || strcmp(src.name, "UTF-8") == 0)
                b.insert(b.end(), piece, piece + strlen(piece));
        }
        unsigned char out[16];
        char *in = (char *)&u;
        size_t inleft = 4;
        char *o = (char *)out;
        size_t room = sizeof out;
        if (iconv(cd, &in, &inleft, &o, &room) == (size_t)-1)
            continue; // a character the source lacks
        b.insert(b.end(), out, (unsigned char *)o);
    }
    // A text cut short in its last character.
    if (illegal && src.gb2312 && r.next(2) == 0)
        b.push_back(0xB0);
    iconv_close(cd);
    return b;
}

const char *errno_name(int e)
{
    switch (e) {
    case 0: return "0";
    case E2BIG: return "E2BIG";
    case EILSEQ: return "EILSEQ";
    case EINVAL: return "EINVAL";
    case EBADF: return "EBADF";
    default: return "other";
    }
}

void print_bytes(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        printf("%02x", p[i]);
}

// How a scenario calls: the pieces of input it hands over, the output room.
enum class Room { one_up, random_small, large, random_medium };

// Converts `input` as a caller of iconv(3) does: more input after EINVAL, a
// fresh output buffer after E2BIG, one byte skipped after EILSEQ; then the
// flush calls.
void drive(const char *label, const char *to, const char *from, const Bytes &input, Random &r,
           unsigned max_piece, Room room_kind, const char *open_from)
{
    printf("## %s: %s <- %s, %zu bytes, pieces up to %u\n", label, to, from, input.size(),
           max_piece);
    iconv_t cd = iconv_open(to, open_from);
    if (cd == (iconv_t)-1) {
        printf("open: %s\n", errno_name(errno));
        return;
    }
    size_t pos = 0;       // consumed input
    size_t handed = 0;    // input handed to iconv so far
    size_t room = 1;
    unsigned calls = 0;
    std::vector<unsigned char> out(1 << 16);
    while (pos < input.size() && calls < 100000) {
        calls++;
        if (handed == pos || handed < input.size())
            handed = std::min(input.size(), handed + 1 + r.next(max_piece));
        switch (room_kind) {
        case Room::one_up: break;
        case Room::random_small: room = 1 + r.next(12); break;
        case Room::large: room = out.size(); break;
        case Room::random_medium: room = 1 + r.next(100); break;
        }
        char *in = (char *)input.data() + pos;
        size_t inleft = handed - pos;
        memset(out.data(), 0xEE, room);
        char *o = (char *)out.data();
        size_t oleft = room;
        errno = 0;
        const size_t ret = iconv(cd, &in, &inleft, &o, &oleft);
        const int e = ret == (size_t)-1 ? errno : 0;
        const size_t took = (size_t)(in - (char *)input.data()) - pos;
        const size_t wrote = room - oleft;
        // Bytes past those written must be as they were.
        size_t changed_past = 0;
        for (size_t i = wrote; i < room; i++)
            changed_past += out[i] != 0xEE;
        printf("in=%zu+%zu room=%zu ret=%ld errno=%s took=%zu wrote=%zu past=%zu ", pos,
               handed - pos, room, (long)ret, errno_name(e), took, wrote, changed_past);
        print_bytes(out.data(), wrote);
        printf("\n");
        pos += took;
        if (e == EILSEQ && took == 0 && pos < handed)
            pos++; // skip the byte that stopped it
        if (room_kind == Room::one_up) {
            if (e == E2BIG && wrote == 0)
                room++;
            else if (e == E2BIG)
                room = 1;
        }
        if (e == EINVAL && handed == input.size())
            break; // incomplete at the very end
    }
    // Flush: first without room, then with.
    char *o = (char *)out.data();
    size_t oleft = 0;
    size_t ret = iconv(cd, nullptr, nullptr, &o, &oleft);
    printf("flush room=0 ret=%ld errno=%s\n", (long)ret, errno_name(ret == (size_t)-1 ? errno : 0));
    oleft = 16;
    ret = iconv(cd, nullptr, nullptr, &o, &oleft);
    printf("flush room=16 ret=%ld errno=%s wrote=%zu\n", (long)ret,
           errno_name(ret == (size_t)-1 ? errno : 0), 16 - oleft);
    ret = iconv(cd, nullptr, nullptr, nullptr, nullptr);
    printf("reset ret=%ld\n", (long)ret);
    iconv_close(cd);
}

// One conversion to drive: written by `gen`, read by `run`.
struct Scenario {
    std::string label, to, from;
    unsigned piece;
    Room room;
    uint64_t seed;
    Bytes input;
};

std::vector<Scenario> make_scenarios()
{
    std::vector<Scenario> all;
    const Source to_gb2312_sources[] = {{"UTF-8", false}, {"UTF-16LE", false}, {"UTF-32", false},
                                        {"GB18030", false}, {"UCS-2BE", false}};
    const char *const suffixes[] = {"", "//IGNORE", "//TRANSLIT", "//TRANSLIT//IGNORE"};
    const Room rooms[] = {Room::one_up, Room::random_small, Room::large};
    const unsigned pieces[] = {1, 3, 7, 64, 100000};
    Random r{42};
    auto add = [&](const std::string &to, const Source &src, unsigned piece, Room room,
                   const Bytes &input) {
        all.push_back({"s" + std::to_string(all.size()), to, src.name, piece, room,
                       r.next(1u << 30), input});
    };
    for (const Source &src : to_gb2312_sources)
        for (const char *suffix : suffixes) {
            const bool translit = strstr(suffix, "TRANSLIT") != nullptr;
            for (bool illegal : {false, true})
                for (const Room room : rooms)
                    for (const unsigned piece : pieces) {
                        const auto text = random_text(r, 40 + r.next(60), true, translit);
                        add(std::string("GB2312") + suffix, src, piece, room,
                            encode_text(src, text, r, illegal));
                    }
        }
    for (const char *to : {"UTF-8", "UTF-8//IGNORE", "UTF-8//TRANSLIT"})
        for (bool illegal : {false, true})
            for (const Room room : rooms)
                for (const unsigned piece : pieces) {
                    const auto text = random_text(r, 40 + r.next(60), false, false);
                    const Source src{"GB2312", true};
                    add(to, src, piece, room, encode_text(src, text, r, illegal));
                }
    // Fixed texts for the rules at the edges of a call, each with output
    // room growing from one byte and input whole or byte by byte.
    struct Fixed {
        const char *to, *from, *bytes;
    };
    const Fixed fixed[] = {
        // Skipped after the last character that fits: not consumed.
        {"UTF-8//IGNORE", "GB2312", "\xD6\xD0\x80\xD6\xD0"},
        {"UTF-8//IGNORE", "GB2312", "\xD6\xD0\xA2\xA1\xF8\xA1\xD6\xD0\xB0"},
        // Illegal and incomplete input before a full output.
        {"UTF-8", "GB2312", "\xD6\xD0\xA2\xA1"},
        {"UTF-8", "GB2312", "\xD6\xD0\xB0"},
        {"UTF-8", "GB2312", "\xB0\x41\xFE\xA1\xFF\xA0\x80"},
        // A full output before a character GB2312 lacks.
        {"GB2312", "UTF-8", "\xE4\xB8\xAD\xE2\x82\xAC"},
        {"GB2312//IGNORE", "UTF-8", "\xE4\xB8\xAD\xE2\x82\xAC\xE4\xB8\xAD"},
        // (//TRANSLIT with characters that only glibc's tables know.)
        {"GB2312//TRANSLIT", "UTF-8", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xE4\xB8\xAD"},
        {"GB2312//TRANSLIT//IGNORE", "UTF-8", "\xC0\xAF\xF0\x9F\x98\x80\xE2\x98\x83"},
        {"GB2312//IGNORE", "UTF-16LE", "\xAC\x20\x2D\x4E\x00\xD8"},
    };
    for (const Fixed &f : fixed)
        for (const unsigned piece : {1u, 100000u}) {
            const char *end = f.bytes + strlen(f.bytes);
            const Source src{f.from, strcmp(f.from, "GB2312") == 0};
            // UTF-16LE texts hold NULs: six bytes each.
            const Bytes input(f.bytes, strcmp(f.from, "UTF-16LE") == 0 ? f.bytes + 6 : end);
            add(f.to, src, piece, Room::one_up, input);
        }
    // For a chain in which a step of ours hands its output to one built
    // into glibc (UTF-8 to INTERNAL): GB2312 to targets other than UTF-8.
    // glibc's own conversion of these is one step fewer, which with little
    // room reports a full output before it looks at the input; with room
    // for everything the two agree call by call.
    for (const char *to : {"UCS-4LE", "UTF-16LE", "UCS-2BE//IGNORE", "WCHAR_T"})
        for (bool illegal : {false, true})
            for (const unsigned piece : pieces) {
                const auto text = random_text(r, 40 + r.next(60), false, false);
                const Source src{"GB2312", true};
                add(to, src, piece, Room::large, encode_text(src, text, r, illegal));
                all.back().label = "chain" + all.back().label;
            }
    // To UTF-16 glibc's own conversion takes two steps as well, and the two
    // agree with little room too: the next step takes part of what ours
    // wrote, and ours converts its round again up to there.
    for (bool illegal : {false, true})
        for (const Room room : {Room::one_up, Room::random_small})
            for (const unsigned piece : pieces) {
                const auto text = random_text(r, 40 + r.next(60), false, false);
                const Source src{"GB2312", true};
                add("UTF-16LE", src, piece, room, encode_text(src, text, r, illegal));
                all.back().label = "chain" + all.back().label;
            }
    // Under //IGNORE, longer texts with a character GB2312 lacks here and
    // there, alone or a few in a row, in long runs of ASCII and Han: the
    // fast path drops them itself, in its groups and one by one, with the
    // output room and the input ending anywhere around them.
    for (const Source &src : {Source{"UTF-8", false}, Source{"UTF-16LE", false}})
        for (const char *to : {"GB2312//IGNORE", "GB2312//IGNORE//TRANSLIT"})
            for (const Room room : {Room::one_up, Room::random_medium, Room::large})
                for (const unsigned piece : {7u, 64u, 100000u}) {
                    auto text = random_text(r, 300 + r.next(300), false, false);
                    for (size_t i = r.next(20); i < text.size(); i += 1 + r.next(30))
                        for (unsigned k = r.next(4) == 0 ? 1 + r.next(5) : 1;
                             k > 0 && i < text.size(); k--, i++)
                            text[i] = lacking[r.next(sizeof lacking / sizeof *lacking)];
                    if (strstr(to, "TRANSLIT") != nullptr)
                        std::erase_if(text, library_knows);
                    add(to, src, piece, room, encode_text(src, text, r, false));
                }
    // WCHAR_T is glibc's INTERNAL itself: the units reach the step as they
    // are, so these texts hold what no decoder makes, surrogates and units
    // beyond U+10FFFF up to 0xFFFFFFFF, among plain runs long enough for the
    // fast path, alone and in runs.  (Not with //TRANSLIT, where glibc's
    // own transliteration and ours part ways on such units.)
    {
        const uint32_t odd[] = {0xD800, 0xDFFF, 0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                0xE0000, 0xE007F, 0xE0080, 0x20AC, 0xFFFF};
        for (const char *to : {"GB2312", "GB2312//IGNORE"})
            for (const Room room : {Room::one_up, Room::random_medium, Room::large})
                for (const unsigned piece : {5u, 100000u}) {
                    std::vector<uint32_t> text;
                    for (int i = 0; i < 200; i++) {
                        uint32_t u = r.next(3) == 0 ? 0x20 + r.next(0x5F)
                                                    : in_gb2312[r.next(std::size(in_gb2312))];
                        if (r.next(9) == 0)
                            u = odd[r.next(std::size(odd))];
                        text.push_back(u);
                    }
                    Bytes b(text.size() * 4);
                    memcpy(b.data(), text.data(), b.size());
                    add(to, Source{"WCHAR_T", false}, piece, room, b);
                }
    }
    // Long texts: more than one of glibc's internal rounds (8160
    // characters) within one call.
    for (const char *to : {"GB2312//IGNORE", "UTF-8//IGNORE", "GB2312", "UTF-8"}) {
        const bool to_gb = strncmp(to, "GB2312", 6) == 0;
        const Source src = to_gb ? Source{"UTF-8", false} : Source{"GB2312", true};
        const auto text = random_text(r, 30000, to_gb, false);
        add(to, src, 100000, Room::large, encode_text(src, text, r, true));
    }
    return all;
}

void write_scenarios(FILE *f, const std::vector<Scenario> &all)
{
    for (const Scenario &s : all) {
        fprintf(f, "%s %s %s %u %d %llu ", s.label.c_str(), s.to.c_str(), s.from.c_str(),
                s.piece, (int)s.room, (unsigned long long)s.seed);
        for (unsigned char b : s.input)
            fprintf(f, "%02x", b);
        fprintf(f, "\n");
    }
}

std::vector<Scenario> read_scenarios(FILE *f)
{
    std::vector<Scenario> all;
    char label[64], to[64], from[64];
    unsigned piece;
    int room;
    unsigned long long seed;
    while (fscanf(f, "%63s %63s %63s %u %d %llu ", label, to, from, &piece, &room, &seed) == 6) {
        Scenario s{label, to, from, piece, (Room)room, seed, {}};
        int c;
        char hex[3] = {0, 0, 0};
        while ((c = fgetc(f)) != EOF && c != '\n') {
            hex[0] = (char)c;
            hex[1] = (char)fgetc(f);
            s.input.push_back((unsigned char)strtoul(hex, nullptr, 16));
        }
        all.push_back(std::move(s));
    }
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (strcmp(argv[1], "gen") != 0 && strcmp(argv[1], "run") != 0) ||
        (strcmp(argv[1], "run") == 0 && argc < 4)) {
        fprintf(stderr, "usage: %s gen TRANSLIT_LIBRARY > SCENARIOS\n"
                        "       %s run TRANSLIT_LIBRARY SCENARIOS [FILTER]\n",
                argv[0], argv[0]);
        return 2;
    }
    void *lib = dlopen(argv[2], RTLD_NOW);
    if (lib == nullptr) {
        fprintf(stderr, "%s: %s\n", argv[2], dlerror());
        return 2;
    }
    library_transliterate = (TranslitFn)dlsym(lib, "transliterate");
    setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    if (strcmp(argv[1], "gen") == 0) {
        write_scenarios(stdout, make_scenarios());
        return 0;
    }
    FILE *f = fopen(argv[3], "r");
    if (f == nullptr) {
        perror(argv[3]);
        return 2;
    }
    const std::vector<Scenario> all = read_scenarios(f);
    fclose(f);
    const char *filter = argc > 4 ? argv[4] : "";
    // The name under which iconv_open is asked for GB2312 input: a chain
    // configuration gives the steps' GB2312 a name of its own.
    const char *gb2312_name = getenv("ICV_TEST_GB2312_NAME");
    if (gb2312_name == nullptr || *gb2312_name == '\0')
        gb2312_name = "GB2312";
    // Whose steps convert, from a descriptor open while the line is written.
    iconv_t probe = strcmp(gb2312_name, "GB2312") == 0 ? iconv_open("GB2312", "UTF-8")
                                                       : iconv_open("UCS-4LE", gb2312_name);
    printf("steps: %s\n", icv_test::our_steps_loaded() ? "ours" : "glibc");
    if (probe != (iconv_t)-1)
        iconv_close(probe);
    for (const Scenario &s : all) {
        if (*filter && s.label.rfind(filter, 0) != 0 && s.to.find(filter) == std::string::npos &&
            s.from.find(filter) == std::string::npos)
            continue;
        Random r{s.seed};
        drive(s.label.c_str(), s.to.c_str(), s.from.c_str(), s.input, r, s.piece, s.room,
              s.from == "GB2312" ? gb2312_name : s.from.c_str());
    }
    return all.empty() ? 1 : 0;
}
