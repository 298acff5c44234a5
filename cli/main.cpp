// icvconv: converts text from one character encoding to another through the
// conversion modules that the icvframework library loads, in the manner of
// iconv(1).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "diag.h"
#include "icvframework.h"
#include "output.h"
#include "progress.h"
#include "simplifying_reader.h"
#include "transcoder.h"

#ifndef ICVCONV_VERSION
#define ICVCONV_VERSION "unknown"
#endif
#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must be defined by the build"
#endif

using namespace icvconv;

namespace {

constexpr int EXIT_TROUBLE = 1;
constexpr int EXIT_USAGE = 2;
// Reads of 1 MiB (and pipes grown to match) cost a few MiB of memory and
// halve the time through a pipe against 64 KiB.
constexpr size_t DEFAULT_BUFFER = 1024 * 1024;

const char usage_text[] =
    "Usage: icvconv [OPTION...] -f FROM -t TO [FILE...]\n"
    "Convert the text of each FILE (standard input if none, or for \"-\") from the\n"
    "character encoding FROM to TO and write it to standard output.\n"
    "\n"
    "  -f, --from-code=NAME      encoding of the input, e.g. UTF-8\n"
    "  -t, --to-code=NAME        encoding of the output, e.g. GB2312; may end in\n"
    "                            //TRANSLIT (transliterate characters TO lacks)\n"
    "                            and //IGNORE (drop what cannot be converted)\n"
    "  -o, --output=FILE         write to FILE, which is replaced only once all the\n"
    "                            input was converted (with -c: also when something\n"
    "                            was dropped); FILE may be one of the inputs\n"
    "  -c                        drop illegal input and characters TO lacks\n"
    "                            (the exit status is still 1 if anything was dropped)\n"
    "  -s, --silent              print no warnings\n"
    "      --verbose             print each FILE's name as it is converted\n"
    "  -l, --list                list the conversions available and exit\n"
    "\n"
    "What to do with\n"
    "      --illegal=WHAT        input that is not valid in FROM:\n"
    "                              stop     report where it is and stop (default)\n"
    "                              discard  drop it\n"
    "                              subst    write a replacement character (\"?\",\n"
    "                                       U+FFFD in UTF-8)\n"
    "                              hex      write it as IL--XX markers, one per byte\n"
    "      --unconvertible=WHAT  characters that TO lacks:\n"
    "                              stop     report the first and stop (default)\n"
    "                              replace  write \"?\"\n"
    "                              discard  drop them\n"
    "                              hex      write NI--XX markers, one per input byte\n"
    "                              translit transliterate them where possible,\n"
    "                                       else write \"?\"\n"
    "      --unhex=WHICH         turn markers in the input back into bytes:\n"
    "                              il, ni or both\n"
    "      --keep-bom            keep a UTF-8 byte-order mark at the start of an\n"
    "                            input (it is dropped by default)\n"
    "\n"
    "      --simplify            turn traditional Chinese into simplified before\n"
    "                            converting, as OpenCC's t2s does (FROM UTF-8)\n"
    "      --report              print at the end what was converted, replaced,\n"
    "                            dropped, transliterated or marked\n"
    "      --progress            show a progress bar (on a terminal)\n"
    "      --module-path=DIRS    look for modules in DIRS (separated by ':')\n"
    "                            instead of $ICV_MODULE_PATH or the default\n"
    "  -h, -?, --help            show this help and exit\n"
    "  -V, --version             show the version, where modules and the\n"
    "                            transliteration library are looked for, and exit\n"
    "\n"
    "Names are matched in any case; UTF8 means UTF-8 and EUC-CN, EUCCN, CSGB2312\n"
    "and CN-GB mean GB2312.  Illegal input and characters TO lacks are reported as\n"
    "\"line L, column C (byte offset N)\": lines count LF characters, columns count\n"
    "characters of FROM, both from 1; offsets count bytes from 0.  Each FILE is\n"
    "converted on its own: positions start again, and a character cut off at the\n"
    "end of a FILE is illegal input there.  A FILE that cannot be read is reported\n"
    "and the others are converted.\n"
    "\n"
    "Exit status: 0 on success, also when characters were replaced, marked or\n"
    "transliterated as asked; 1 when the conversion stopped or anything was dropped\n"
    "(-c, //IGNORE, discard), or a file could not be read or written; 2 for a\n"
    "usage error.\n";

struct Options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_path = nullptr;
    bool drop = false;
    bool list = false;
    bool report = false;
    bool progress = false;
    bool verbose = false;
    bool keep_bom = false;
    bool help = false;
    bool version = false;
    bool simplify = false;
    bool illegal_given = false;
    Illegal illegal = Illegal::stop;
    bool unconvertible_given = false;
    Unconvertible unconvertible = Unconvertible::stop;
    unsigned unhex = 0;
    size_t buffer = DEFAULT_BUFFER;
    size_t out_buffer = 0;
};

enum LongOnly {
    OPT_ILLEGAL = 256,
    OPT_UNCONVERTIBLE,
    OPT_UNHEX,
    OPT_REPORT,
    OPT_PROGRESS,
    OPT_VERBOSE,
    OPT_KEEP_BOM,
    OPT_MODULE_PATH,
    OPT_BUFFER,
    OPT_OUT_BUFFER,
    OPT_SIMPLIFY,
};

const struct option long_options[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"silent", no_argument, nullptr, 's'},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"illegal", required_argument, nullptr, OPT_ILLEGAL},
    {"unconvertible", required_argument, nullptr, OPT_UNCONVERTIBLE},
    {"unhex", required_argument, nullptr, OPT_UNHEX},
    {"report", no_argument, nullptr, OPT_REPORT},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"keep-bom", no_argument, nullptr, OPT_KEEP_BOM},
    {"simplify", no_argument, nullptr, OPT_SIMPLIFY},
    {"module-path", required_argument, nullptr, OPT_MODULE_PATH},
    // Not in --help: buffer sizes in bytes, for tests of buffer boundaries.
    {"buffer-size", required_argument, nullptr, OPT_BUFFER},
    {"output-buffer-size", required_argument, nullptr, OPT_OUT_BUFFER},
    {nullptr, 0, nullptr, 0},
};

int usage_error(const char *fmt, const char *arg)
{
    fputs("icvconv: ", stderr);
    fprintf(stderr, fmt, arg);
    fputs("\nTry 'icvconv --help' for more information.\n", stderr);
    return EXIT_USAGE;
}

// An option's words and the values they stand for, e.g. --illegal=subst.
template <typename E, size_t N> struct Choice {
    const char *option;
    const char *const names[N];
    const E values[N];

    bool parse(const char *arg, E *out) const
    {
        for (size_t i = 0; i < N; i++)
            if (strcasecmp(arg, names[i]) == 0) {
                *out = values[i];
                return true;
            }
        return false;
    }

    int refuse(const char *arg) const
    {
        char fmt[256];
        int n = snprintf(fmt, sizeof fmt, "%s takes ", option);
        for (size_t i = 0; i < N; i++)
            n += snprintf(fmt + n, sizeof fmt - (size_t)n, "%s%s",
                          i == 0 ? "" : i + 1 == N ? " or " : ", ", names[i]);
        snprintf(fmt + n, sizeof fmt - (size_t)n, ", not '%%s'");
        return usage_error(fmt, arg);
    }
};

const Choice<Illegal, 4> illegal_choice = {
    "--illegal",
    {"stop", "discard", "subst", "hex"},
    {Illegal::stop, Illegal::discard, Illegal::subst, Illegal::hex}};
const Choice<Unconvertible, 5> unconvertible_choice = {
    "--unconvertible",
    {"stop", "replace", "discard", "hex", "translit"},
    {Unconvertible::stop, Unconvertible::replace, Unconvertible::discard, Unconvertible::hex,
     Unconvertible::translit}};
const Choice<unsigned, 3> unhex_choice = {
    "--unhex",
    {"il", "ni", "both"},
    {BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_UNHEX, BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX}};

bool parse_size(const char *arg, size_t min, size_t *out)
{
    char *end;
    errno = 0;
    unsigned long long v = strtoull(arg, &end, 10);
    if (errno || end == arg || *end || v < min || v > ((size_t)1 << 30))
        return false;
    *out = (size_t)v;
    return true;
}

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char **argv, Options &o)
{
    opterr = 0;
    int c;
    for (;;) {
        optopt = 0;
        c = getopt_long(argc, argv, ":f:t:o:cslhV?", long_options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'f':
            o.from = optarg;
            break;
        case 't':
            o.to = optarg;
            break;
        case 'o':
            o.output = optarg;
            break;
        case 'c':
            o.drop = true;
            break;
        case 's':
            quiet_warnings = true;
            break;
        case 'l':
            o.list = true;
            break;
        case 'h':
            o.help = true;
            break;
        case 'V':
            o.version = true;
            break;
        case OPT_ILLEGAL:
            if (!illegal_choice.parse(optarg, &o.illegal))
                return illegal_choice.refuse(optarg);
            o.illegal_given = true;
            break;
        case OPT_UNCONVERTIBLE:
            if (!unconvertible_choice.parse(optarg, &o.unconvertible))
                return unconvertible_choice.refuse(optarg);
            o.unconvertible_given = true;
            break;
        case OPT_UNHEX:
            if (!unhex_choice.parse(optarg, &o.unhex))
                return unhex_choice.refuse(optarg);
            break;
        case OPT_REPORT:
            o.report = true;
            break;
        case OPT_PROGRESS:
            o.progress = true;
            break;
        case OPT_VERBOSE:
            o.verbose = true;
            break;
        case OPT_KEEP_BOM:
            o.keep_bom = true;
            break;
        case OPT_SIMPLIFY:
            o.simplify = true;
            break;
        case OPT_MODULE_PATH:
            o.module_path = optarg;
            break;
        case OPT_BUFFER:
            if (!parse_size(optarg, 16, &o.buffer))
                return usage_error("--buffer-size takes a number of bytes from 16, not '%s'",
                                   optarg);
            break;
        case OPT_OUT_BUFFER:
            if (!parse_size(optarg, 128, &o.out_buffer))
                return usage_error(
                    "--output-buffer-size takes a number of bytes from 128, not '%s'", optarg);
            break;
        case ':':
            if (optopt >= OPT_ILLEGAL || optopt == 0)
                return usage_error("option '%s' needs an argument", argv[optind - 1]);
            {
                char opt[3] = {'-', (char)optopt, '\0'};
                return usage_error("option '%s' needs an argument", opt);
            }
        default:
            // "-?" itself, which getopt reports as it reports an unknown
            // option, but without setting optopt and not as a long option.
            if (c == '?' && optopt == 0 && strncmp(argv[optind - 1], "--", 2) != 0) {
                o.help = true;
                break;
            }
            if (optopt > 0 && optopt < OPT_ILLEGAL) {
                char opt[3] = {'-', (char)optopt, '\0'};
                return usage_error("unknown option '%s'", opt);
            }
            return usage_error("unknown option '%s'", ShownName(argv[optind - 1]).c_str());
        }
    }
    return -1;
}

// The program runs with more privileges than its caller's: nothing the
// caller chooses may pick the code it loads.
bool privileged()
{
    return getauxval(AT_SECURE) != 0;
}

// Whether the transliteration library at the configured path loads, in
// words for --version and the warning (into buf); true if it does.
bool translit_library_state(char *buf, size_t size)
{
    void *lib = dlopen(ICV_TRANSLIT_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
        const char *why = dlerror();
        snprintf(buf, size, "does not load: %s", why ? why : "unknown error");
        return false;
    }
    bool has_fn = dlsym(lib, "transliterate") != nullptr;
    dlclose(lib);
    snprintf(buf, size, "%s", has_fn ? "loads" : "loads, but has no function \"transliterate\"");
    return has_fn;
}

int print_version()
{
    const char *dir = icvf_default_module_dir();
    printf("icvconv %s (icvframework %s)\n", ICVCONV_VERSION, ICVF_VERSION);
    printf("module path: %s\n", ShownName(icvf_module_path()).c_str());
    printf("module directory: %s\n", dir ? ShownName(dir).c_str() : "(not found)");
    char state[512];
    translit_library_state(state, sizeof state);
    printf("transliteration library: %s (%s)\n", ICV_TRANSLIT_PATH, state);
    return 0;
}

struct ListState {
    char dir[PATH_MAX + 1] = "";
    int count = 0;
    bool started = false;
};

void print_names(const char *canonical)
{
    printf("%s", canonical);
    if (const char *const *a = icvf_aliases(canonical))
        for (; *a; a++)
            printf(", %s", *a);
}

int list_one(const char *from, const char *to, const char *file, void *arg)
{
    auto *st = (ListState *)arg;
    const char *slash = strrchr(file, '/');
    char dir[PATH_MAX + 1];
    snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - file) : 0, file);
    if (!st->started || strcmp(dir, st->dir) != 0) {
        memcpy(st->dir, dir, sizeof dir);
        printf("%sConversions in %s:\n", st->count ? "\n" : "", ShownName(dir).c_str());
        st->started = true;
    }
    printf("  %s -> %s", from, to);
    if (icvf_aliases(from) || icvf_aliases(to)) {
        printf("    (from: ");
        print_names(from);
        printf("; to: ");
        print_names(to);
        printf(")");
    }
    printf("\n");
    st->count++;
    return 0;
}

int list_modules(const Options &o)
{
    ListState st;
    const char *path = o.module_path ? o.module_path : icvf_module_path();
    int r = icvf_list_modules(path, list_one, &st);
    if (r != 0) {
        error("%s", icvf_error());
        return EXIT_TROUBLE;
    }
    if (st.count == 0) {
        error("no conversion modules found in %s", ShownName(path).c_str());
        return EXIT_TROUBLE;
    }
    return 0;
}

// Names users bring from other converters for encodings that GB2312 is a
// part of.
bool gb_superset(const char *name)
{
    char base[ICVF_MAX_CODE_NAME + 1];
    snprintf(base, sizeof base, "%.*s", (int)strcspn(name, "/"), name);
    for (const char *n : {"GBK", "GB18030", "CP936", "MS936", "WINDOWS-936"})
        if (strcasecmp(base, n) == 0)
            return true;
    return false;
}

// In place of "no module converts ...", for names of encodings that
// GB2312 is a part of: what to do instead.  False for other names.
bool explain_superset(const Options &o)
{
    char base[ICVF_MAX_CODE_NAME + 1];
    if (gb_superset(o.to)) {
        snprintf(base, sizeof base, "%.*s", (int)strcspn(o.to, "/"), o.to);
        error("no module writes %s, but GB2312 output is valid GBK and GB18030 text:"
              " use -t GB2312",
              base);
        return true;
    }
    if (gb_superset(o.from)) {
        error("reading %s is not supported (GB2312 output is valid GBK and GB18030 text, but"
              " GBK and GB18030 input is not GB2312)",
              o.from);
        return true;
    }
    return false;
}

const char *unconvertible_words(Unconvertible u)
{
    switch (u) {
    case Unconvertible::stop:
        return "stopped the conversion";
    case Unconvertible::replace:
        return "replaced with \"?\"";
    case Unconvertible::discard:
        return "dropped";
    case Unconvertible::hex:
        return "written as NI-- markers";
    case Unconvertible::translit:
        return "transliterated, or replaced with \"?\" where no transliteration exists";
    }
    return "";
}

// What the module writes for illegal input under --illegal=subst: its
// output encoding's replacement, U+FFFD in UTF-8.
const char *illegal_words(Illegal i, const char *to)
{
    if (i == Illegal::subst && strcmp(to, "UTF-8") == 0)
        return "replaced with U+FFFD";
    switch (i) {
    case Illegal::stop:
        return "stopped the conversion";
    case Illegal::discard:
        return "dropped";
    case Illegal::subst:
        return "replaced with \"?\"";
    case Illegal::hex:
        return "written as IL-- markers";
    }
    return "";
}

void report_line(const char *label, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void report_line(const char *label, const char *fmt, ...)
{
    // Padded to 30 columns, a column per UTF-8 character.
    size_t cols = 0;
    for (const char *c = label; *c; c++)
        cols += ((unsigned char)*c & 0xC0) != 0x80;
    fprintf(stderr, "  %s%*s ", label, cols < 30 ? (int)(30 - cols) : 0, "");
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

const char *plural(uint64_t n, const char *one, const char *many)
{
    return n == 1 ? one : many;
}

// Lost characters listed in a warning, and in the report.
constexpr size_t WARNING_LIST = 8;
constexpr size_t REPORT_LIST = 50;

void print_report(const Options &o, const Totals &t, const Output &out, int files,
                  const char *from, const char *to)
{
    using ull = unsigned long long;
    char label[ICVF_MAX_CODE_NAME + 32];
    fprintf(stderr, "icvconv: report (%s -> %s, %d input%s)\n", from, to, files,
            plural((uint64_t)files, "", "s"));
    report_line("read:", "%llu byte%s", (ull)t.read, plural(t.read, "", "s"));
    report_line("converted identically:", "%llu bytes of input", (ull)t.identical);
    snprintf(label, sizeof label, "no equivalent in %s:", to);
    report_line(label, "%llu character%s (%llu byte%s of input)%s%s", (ull)t.lost_chars,
                plural(t.lost_chars, "", "s"), (ull)t.non_identical,
                plural(t.non_identical, "", "s"), t.lost_chars ? ", " : "",
                t.lost_chars ? unconvertible_words(o.unconvertible) : "");
    if (t.lost_chars) {
        report_line("  first:", "%s, line %llu, column %llu", t.first_lost.file,
                    (ull)t.first_lost.line, (ull)t.first_lost.column);
        if (o.unconvertible == Unconvertible::translit)
            report_line("  transliterated:", "%llu, the others replaced with \"?\"",
                        (ull)t.transliterated);
        LostChar *v = t.lost.by_frequency();
        size_t n = v ? t.lost.distinct() : 0;
        for (size_t i = 0; i < n && i < REPORT_LIST; i++) {
            char what[LOST_CHAR_TEXT], name[LOST_CHAR_TEXT + 4];
            snprintf(name, sizeof name, "  %s:", describe_lost(v[i], what));
            report_line(name, "%llu", (ull)v[i].count);
        }
        if (n > REPORT_LIST)
            report_line("  others:", "%llu distinct characters", (ull)(n - REPORT_LIST));
        free(v);
    }
    report_line("illegal sequences:", "%llu (%llu byte%s)%s%s", (ull)t.illegal_sequences,
                (ull)t.illegal_bytes, plural(t.illegal_bytes, "", "s"),
                t.illegal_sequences ? ", " : "", t.illegal_sequences ? illegal_words(o.illegal, to) : "");
    if (t.illegal_sequences)
        report_line("  first illegal:", "%s, line %llu, column %llu", t.first_illegal.file,
                    (ull)t.first_illegal.line, (ull)t.first_illegal.column);
    if (t.incomplete_sequences)
        report_line("  cut off at the end of input:", "%llu (%llu byte%s)",
                    (ull)t.incomplete_sequences, (ull)t.incomplete_bytes,
                    plural(t.incomplete_bytes, "", "s"));
    if (o.unhex)
        report_line("markers restored:", "not counted (the module does not report them)");
    // What a stop, or an input that could not be read on, left.
    uint64_t handled = t.identical + t.non_identical + t.illegal_bytes;
    if (t.read > handled)
        report_line("not converted:", "%llu byte%s of input", (ull)(t.read - handled),
                    plural(t.read - handled, "", "s"));
    report_line("written:", "%llu byte%s", out.bytes(), plural(out.bytes(), "", "s"));
}

void warn_lost(const Options &o, const Totals &t, const char *to)
{
    using ull = unsigned long long;
    char list[WARNING_LIST * (LOST_CHAR_TEXT + 32) + 64];
    size_t len = 0;
    list[0] = '\0';
    LostChar *v = t.lost.by_frequency();
    size_t n = v ? t.lost.distinct() : 0;
    for (size_t i = 0; i < n && i < WARNING_LIST; i++) {
        char what[LOST_CHAR_TEXT];
        len += (size_t)snprintf(list + len, sizeof list - len, "%s%s (%llu)", i ? ", " : "",
                                describe_lost(v[i], what), (ull)v[i].count);
    }
    if (n > WARNING_LIST)
        snprintf(list + len, sizeof list - len, ", and %llu more", (ull)(n - WARNING_LIST));
    free(v);
    warning("%llu character%s had no equivalent in %s and %s %s (the first in %s at line %llu,"
            " column %llu): %s",
            (ull)t.lost_chars, plural(t.lost_chars, "", "s"), to,
            plural(t.lost_chars, "was", "were"), unconvertible_words(o.unconvertible),
            t.first_lost.file, (ull)t.first_lost.line, (ull)t.first_lost.column, list);
}

bool same_file(int fd, const Output &out)
{
    struct stat sb;
    return out.is_regular() && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
           sb.st_dev == out.dev() && sb.st_ino == out.ino();
}

InputKind input_kind(const char *canonical)
{
    if (strcmp(canonical, "UTF-8") == 0)
        return InputKind::utf8;
    if (strcmp(canonical, "GB2312") == 0)
        return InputKind::gb2312;
    return InputKind::other;
}

// Whether the module transliterates: a traditional character that GB2312
// lacks (國, U+570B), converted with and without transliteration, comes out
// the same when the library is missing.
bool transliteration_works(icvf_t cd)
{
    static const char guo[] = "\xE5\x9C\x8B";
    int before = 0;
    icvf_control(cd, CTL_GET_BEHAVIOR, &before);
    char outs[2][64];
    size_t lens[2];
    for (int with = 0; with < 2; with++) {
        int flags = with ? (int)BEHAV_TRANSLIT : 0;
        icvf_control(cd, CTL_SET_BEHAVIOR, &flags);
        char *ip = const_cast<char *>(guo);
        size_t il = sizeof guo - 1;
        char *op = outs[with];
        size_t ol = sizeof outs[with];
        icvf_convert(cd, &ip, &il, &op, &ol);
        icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
        lens[with] = sizeof outs[with] - ol;
    }
    icvf_control(cd, CTL_SET_BEHAVIOR, &before);
    return lens[0] != lens[1] || memcmp(outs[0], outs[1], lens[0]) != 0;
}

} // namespace

int main(int argc, char **argv)
{
    reserve_standard_descriptors();
    Options o;
    int status = parse_options(argc, argv, o);
    if (status >= 0)
        return status;
    if (o.module_path && privileged()) {
        warning("--module-path is ignored in a set-user-ID or set-group-ID program");
        o.module_path = nullptr;
    }
    if (o.help || o.version || o.list) {
        status = 0;
        if (o.help)
            fputs(usage_text, stdout);
        else if (o.version)
            status = print_version();
        else
            status = list_modules(o);
        return close_standard_output() ? status : EXIT_TROUBLE;
    }
    if (o.from == nullptr || o.to == nullptr)
        return usage_error("%s", "both -f FROM and -t TO are needed (icvconv -l lists them)");
    if (o.output && o.output[0] == '\0')
        return usage_error("%s", "-o needs a file name");
    if (o.simplify && (icvf_canonical_name(o.from) == nullptr ||
                       strcmp(icvf_canonical_name(o.from), "UTF-8") != 0))
        return usage_error("--simplify needs UTF-8 input, not %s", o.from);

    icvf_open_options open_options = {o.module_path, 0};
    icvf_t cd = icvf_open_with(o.to, o.from, &open_options);
    if (cd == ICVF_OPEN_FAILED) {
        bool missing = errno == EINVAL && strstr(icvf_error(), "no module") != nullptr;
        if (!missing || !explain_superset(o)) {
            error("%s", icvf_error());
            if (missing)
                fputs("icvconv: 'icvconv -l' lists the conversions available\n", stderr);
        }
        return EXIT_TROUBLE;
    }

    // The suffixes of the target name choose too, below the options.
    int suffix = 0;
    icvf_control(cd, CTL_GET_BEHAVIOR, &suffix);
    if (!o.illegal_given && (o.drop || (suffix & BEHAV_ILLEGAL_DISCARD)))
        o.illegal = Illegal::discard;
    if (!o.unconvertible_given) {
        if (suffix & BEHAV_TRANSLIT)
            o.unconvertible = Unconvertible::translit;
        else if (o.drop || (suffix & BEHAV_NONID_DISCARD))
            o.unconvertible = Unconvertible::discard;
    }
    // The converter applies the policies and reports what it could not
    // convert plainly.
    int flags = (int)o.unhex | policy_flags(o.illegal, o.unconvertible);
    icvf_control(cd, CTL_SET_BEHAVIOR, &flags);

    const char *from_name = icvf_canonical_name(o.from) ? icvf_canonical_name(o.from) : o.from;
    char to_base[ICVF_MAX_CODE_NAME + 1];
    snprintf(to_base, sizeof to_base, "%.*s", (int)strcspn(o.to, "/"), o.to);
    const char *to_name = icvf_canonical_name(to_base) ? icvf_canonical_name(to_base) : to_base;
    InputKind kind = input_kind(from_name);

    if (o.unconvertible == Unconvertible::translit && kind == InputKind::utf8 &&
        !transliteration_works(cd)) {
        char state[512];
        bool loads = translit_library_state(state, sizeof state);
        warning("transliteration was asked for, but the transliteration library (%s) %s;"
                " characters %s lacks are replaced with \"?\"",
                ICV_TRANSLIT_PATH,
                loads ? "is not used by the module (it was built to look for it elsewhere)"
                      : state,
                to_name);
    }

    Output out;
    ShownName output_shown(o.output ? o.output : "");
    if (!(o.output ? out.open_file(o.output, output_shown.c_str()) : out.open_stdout())) {
        icvf_close(cd);
        return EXIT_TROUBLE;
    }

    // Held in place: icvconv does without the C++ runtime's operator new.
    std::optional<SimplifyingReader> simplify;
    if (o.simplify)
        simplify.emplace(o.buffer);
    size_t out_buffer = o.out_buffer ? o.out_buffer : 8 * o.buffer + 64;
    // Warnings and --report show what was lost, the exit status needs to
    // know whether anything was dropped, and a stop names what it stopped
    // at; with -s and none of those only the converter's counts are kept.
    bool watch = o.report || !quiet_warnings || o.illegal == Illegal::discard ||
                 o.unconvertible == Unconvertible::stop;
    Transcoder tc({cd, o.illegal, o.unconvertible, kind, o.keep_bom, o.buffer, out_buffer,
                   simplify ? &*simplify : nullptr, watch});
    if (!tc.ok() || (simplify && !simplify->ok())) {
        error("out of memory");
        return EXIT_TROUBLE;
    }

    static char stdin_arg[] = "-";
    char *stdin_args[] = {stdin_arg};
    char **inputs = optind < argc ? argv + optind : stdin_args;
    int input_count = optind < argc ? argc - optind : 1;

    std::optional<Progress> progress;
    if (o.progress && isatty(STDERR_FILENO)) {
        // One bar for all the inputs; their total is known when all are
        // regular files.
        uint64_t total = 0;
        bool known = true;
        for (int i = 0; i < input_count; i++) {
            struct stat sb;
            bool is_stdin = strcmp(inputs[i], "-") == 0;
            if ((is_stdin ? fstat(STDIN_FILENO, &sb) : stat(inputs[i], &sb)) == 0 &&
                S_ISREG(sb.st_mode))
                total += (uint64_t)sb.st_size;
            else
                known = false;
        }
        progress.emplace(total, known);
    }

    bool ok = true;
    bool stopped = false;
    int files = 0;
    for (int i = 0; i < input_count && !stopped; i++) {
        const char *arg = inputs[i];
        bool is_stdin = strcmp(arg, "-") == 0;
        ShownName shown(is_stdin ? "<stdin>" : arg);
        const char *name = shown.c_str();
        int fd = is_stdin ? STDIN_FILENO : open(arg, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error("cannot open %s: %s", name, strerror(errno));
            ok = false;
            continue;
        }
        files++;
        if (o.verbose)
            verbose("converting %s", name);
        if (out.direct() && same_file(fd, out)) {
            error("%s is also the output; to convert it in place use -o %s", name, name);
            ok = false;
            stopped = true;
        } else {
            if (progress)
                progress->set_name(name);
            Transcoder::Result r = tc.run(fd, name, out, progress ? &*progress : nullptr);
            if (r != Transcoder::Result::done)
                ok = false;
            stopped = r == Transcoder::Result::stop;
        }
        if (!is_stdin)
            close(fd);
    }
    if (progress)
        progress->finish();
    if (ok)
        ok = out.commit();
    else
        out.abandon();

    const Totals &t = tc.totals();
    if (o.report)
        print_report(o, t, out, files, from_name, to_name);
    bool dropped = (o.unconvertible == Unconvertible::discard && t.non_identical > 0) ||
                   (o.illegal == Illegal::discard && t.illegal_sequences > 0);
    if (!o.report && ok) {
        if (t.lost_chars > 0)
            warn_lost(o, t, to_name);
        if (t.illegal_sequences > 0)
            warning("%llu illegal input sequence%s (%llu byte%s) %s %s (the first in %s at"
                    " line %llu, column %llu)",
                    (unsigned long long)t.illegal_sequences,
                    plural(t.illegal_sequences, "", "s"), (unsigned long long)t.illegal_bytes,
                    plural(t.illegal_bytes, "", "s"), plural(t.illegal_sequences, "was", "were"),
                    illegal_words(o.illegal, to_name), t.first_illegal.file,
                    (unsigned long long)t.first_illegal.line,
                    (unsigned long long)t.first_illegal.column);
    }
    icvf_close(cd);
    if (!close_standard_output())
        ok = false;
    return ok && !dropped ? 0 : EXIT_TROUBLE;
}
