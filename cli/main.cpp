// icvconv: converts text from one character encoding to another through the
// conversion modules that the icvframework library loads, in the manner of
// iconv(1).
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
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
    "  -l, --list                list the conversions available and exit\n"
    "\n"
    "What to do with\n"
    "      --illegal=WHAT        input that is not valid in FROM:\n"
    "                              stop     report where it is and stop (default)\n"
    "                              discard  drop it\n"
    "                              subst    write a replacement character (\"?\")\n"
    "                              hex      write it as IL--XX markers, one per byte\n"
    "      --unconvertible=WHAT  characters that TO lacks:\n"
    "                              replace  write \"?\" (default)\n"
    "                              discard  drop them\n"
    "                              hex      write NI--XX markers, one per input byte\n"
    "                              translit transliterate them where possible,\n"
    "                                       else write \"?\"\n"
    "      --unhex=WHICH         turn markers in the input back into bytes:\n"
    "                              il, ni or both\n"
    "\n"
    "      --simplify            turn traditional Chinese into simplified before\n"
    "                            converting, as OpenCC's t2s does (FROM UTF-8)\n"
    "      --report              print at the end what was converted, replaced,\n"
    "                            dropped, transliterated or marked\n"
    "      --progress            show a progress bar for files (on a terminal)\n"
    "      --module-path=DIRS    look for modules in DIRS (separated by ':')\n"
    "                            instead of $ICV_MODULE_PATH or the default\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Names are matched in any case; UTF8 means UTF-8 and EUC-CN, EUCCN and CSGB2312\n"
    "mean GB2312.  Illegal input is reported as \"line L, column C (byte offset N)\"\n"
    "with its bytes in hex; lines count LF characters, columns count characters,\n"
    "both from 1; offsets count bytes from 0.  Each FILE is converted on its own:\n"
    "positions start again, and a character cut off at the end of a FILE is illegal\n"
    "input there.\n"
    "\n"
    "Exit status: 0 on success, also when characters were replaced, marked or\n"
    "transliterated; 1 when the conversion stopped or anything was dropped (-c,\n"
    "//IGNORE, discard), or a file could not be read or written; 2 for a usage\n"
    "error.\n";

struct Options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_path = nullptr;
    bool drop = false;
    bool list = false;
    bool report = false;
    bool progress = false;
    bool simplify = false;
    bool illegal_given = false;
    Illegal illegal = Illegal::stop;
    bool unconvertible_given = false;
    Unconvertible unconvertible = Unconvertible::replace;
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
    OPT_MODULE_PATH,
    OPT_HELP,
    OPT_VERSION,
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
    {"illegal", required_argument, nullptr, OPT_ILLEGAL},
    {"unconvertible", required_argument, nullptr, OPT_UNCONVERTIBLE},
    {"unhex", required_argument, nullptr, OPT_UNHEX},
    {"report", no_argument, nullptr, OPT_REPORT},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"simplify", no_argument, nullptr, OPT_SIMPLIFY},
    {"module-path", required_argument, nullptr, OPT_MODULE_PATH},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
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

template <typename E, size_t N>
bool pick(const char *arg, const char *const (&names)[N], const E (&values)[N], E *out)
{
    for (size_t i = 0; i < N; i++)
        if (strcasecmp(arg, names[i]) == 0) {
            *out = values[i];
            return true;
        }
    return false;
}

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
    static const char *const illegal_names[] = {"stop", "discard", "subst", "hex"};
    static const Illegal illegal_values[] = {Illegal::stop, Illegal::discard, Illegal::subst,
                                             Illegal::hex};
    static const char *const unconv_names[] = {"replace", "discard", "hex", "translit"};
    static const Unconvertible unconv_values[] = {Unconvertible::replace, Unconvertible::discard,
                                                  Unconvertible::hex, Unconvertible::translit};
    static const char *const unhex_names[] = {"il", "ni", "both"};
    static const unsigned unhex_values[] = {BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_UNHEX,
                                            BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX};
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":f:t:o:csl", long_options, nullptr)) != -1) {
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
        case OPT_ILLEGAL:
            if (!pick(optarg, illegal_names, illegal_values, &o.illegal))
                return usage_error("--illegal takes stop, discard, subst or hex, not '%s'",
                                   optarg);
            o.illegal_given = true;
            break;
        case OPT_UNCONVERTIBLE:
            if (!pick(optarg, unconv_names, unconv_values, &o.unconvertible))
                return usage_error(
                    "--unconvertible takes replace, discard, hex or translit, not '%s'", optarg);
            o.unconvertible_given = true;
            break;
        case OPT_UNHEX:
            if (!pick(optarg, unhex_names, unhex_values, &o.unhex))
                return usage_error("--unhex takes il, ni or both, not '%s'", optarg);
            break;
        case OPT_REPORT:
            o.report = true;
            break;
        case OPT_PROGRESS:
            o.progress = true;
            break;
        case OPT_SIMPLIFY:
            o.simplify = true;
            break;
        case OPT_MODULE_PATH:
            o.module_path = optarg;
            break;
        case OPT_HELP:
            fputs(usage_text, stdout);
            return 0;
        case OPT_VERSION:
            printf("icvconv %s (icvframework %s)\nmodule path: %s\n", ICVCONV_VERSION,
                   ICVF_VERSION, icvf_module_path());
            return 0;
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
            if (optopt > 0 && optopt < OPT_ILLEGAL) {
                char opt[3] = {'-', (char)optopt, '\0'};
                return usage_error("unknown option '%s'", opt);
            }
            return usage_error("unknown option '%s'", argv[optind - 1]);
        }
    }
    return -1;
}

struct ListState {
    const char *dir = nullptr;
    int count = 0;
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
    size_t dir_len = slash ? (size_t)(slash - file) : 0;
    if (st->dir == nullptr || strncmp(st->dir, file, dir_len) != 0 || st->dir[dir_len] != '\0') {
        free((void *)st->dir);
        st->dir = strndup(file, dir_len);
        printf("%sConversions in %s:\n", st->count ? "\n" : "", st->dir);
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
    free((void *)st.dir);
    if (r != 0) {
        error("%s", icvf_error());
        return EXIT_TROUBLE;
    }
    if (st.count == 0) {
        error("no conversion modules found in %s", path);
        return EXIT_TROUBLE;
    }
    return 0;
}

const char *unconvertible_words(Unconvertible u)
{
    switch (u) {
    case Unconvertible::replace:
        return "replaced with \"?\"";
    case Unconvertible::discard:
        return "dropped";
    case Unconvertible::hex:
        return "written as NI-- markers";
    case Unconvertible::translit:
        return "transliterated, or replaced with \"?\" where no transliteration exists"
               " (the module counts both alike)";
    }
    return "";
}

const char *illegal_words(Illegal i)
{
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
    fprintf(stderr, "  %-30s ", label);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

void print_report(const Options &o, const Totals &t, const Output &out, int files,
                  const char *from, const char *to)
{
    using ull = unsigned long long;
    char label[ICVF_MAX_CODE_NAME + 32];
    fprintf(stderr, "icvconv: report (%s -> %s, %d input%s)\n", from, to, files,
            files == 1 ? "" : "s");
    report_line("read:", "%llu bytes", (ull)t.read);
    report_line("converted identically:", "%llu bytes of input",
                (ull)(t.read - t.non_identical - t.illegal_bytes));
    snprintf(label, sizeof label, "no equivalent in %s:", to);
    report_line(label, "%llu bytes of input%s%s%s", (ull)t.non_identical,
                t.non_identical_inexact ? " (approximately)" : "", t.non_identical ? ", " : "",
                t.non_identical ? unconvertible_words(o.unconvertible) : "");
    report_line("illegal sequences:", "%llu (%llu byte%s)%s%s", (ull)t.illegal_sequences,
                (ull)t.illegal_bytes, t.illegal_bytes == 1 ? "" : "s", t.illegal_sequences ? ", " : "",
                t.illegal_sequences ? illegal_words(o.illegal) : "");
    if (t.incomplete_sequences)
        report_line("  cut off at the end of input:", "%llu (%llu byte%s)",
                    (ull)t.incomplete_sequences, (ull)t.incomplete_bytes,
                    t.incomplete_bytes == 1 ? "" : "s");
    if (o.unhex)
        report_line("markers restored:", "not counted (the module does not report them)");
    report_line("written:", "%llu bytes", out.bytes());
}

bool same_file(int fd, const Output &out)
{
    struct stat sb;
    return out.is_regular() && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
           sb.st_dev == out.dev() && sb.st_ino == out.ino();
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    int status = parse_options(argc, argv, o);
    if (status >= 0)
        return status;
    if (o.list)
        return list_modules(o);
    if (o.from == nullptr || o.to == nullptr)
        return usage_error("%s", "both -f FROM and -t TO are needed (icvconv -l lists them)");
    if (o.simplify && (icvf_canonical_name(o.from) == nullptr ||
                       strcmp(icvf_canonical_name(o.from), "UTF-8") != 0))
        return usage_error("--simplify needs UTF-8 input, not %s", o.from);

    icvf_open_options open_options = {o.module_path, 0};
    icvf_t cd = icvf_open_with(o.to, o.from, &open_options);
    if (cd == ICVF_OPEN_FAILED) {
        error("%s", icvf_error());
        if (errno == EINVAL && strstr(icvf_error(), "no module"))
            fputs("icvconv: 'icvconv -l' lists the conversions available\n", stderr);
        return EXIT_TROUBLE;
    }
    icvf_open_options probe_options = {o.module_path, (int)BEHAV_ILLEGAL_DISCARD};
    icvf_t probe = icvf_open_with(o.to, o.from, &probe_options);
    if (probe == ICVF_OPEN_FAILED) {
        error("%s", icvf_error());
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
    // Illegal input is handled here, one sequence at a time, so that it can
    // be counted; the converter itself stops at each.
    int flags = (int)o.unhex;
    switch (o.unconvertible) {
    case Unconvertible::replace:
        break;
    case Unconvertible::discard:
        flags |= (int)BEHAV_NONID_DISCARD;
        break;
    case Unconvertible::hex:
        flags |= (int)BEHAV_NONID_HEX;
        break;
    case Unconvertible::translit:
        flags |= (int)BEHAV_TRANSLIT;
        break;
    }
    icvf_control(cd, CTL_SET_BEHAVIOR, &flags);

    const char *from_name = icvf_canonical_name(o.from) ? icvf_canonical_name(o.from) : o.from;
    char to_base[ICVF_MAX_CODE_NAME + 1];
    snprintf(to_base, sizeof to_base, "%.*s", (int)strcspn(o.to, "/"), o.to);
    const char *to_name = icvf_canonical_name(to_base) ? icvf_canonical_name(to_base) : to_base;

    Output out;
    if (!(o.output ? out.open_file(o.output) : out.open_stdout()))
        return EXIT_TROUBLE;

    // Held in place: icvconv does without the C++ runtime's operator new.
    std::optional<SimplifyingReader> simplify;
    if (o.simplify)
        simplify.emplace(o.buffer);
    size_t out_buffer = o.out_buffer ? o.out_buffer : 8 * o.buffer + 64;
    Transcoder tc({cd, probe, o.illegal, strcmp(from_name, "UTF-8") == 0, o.buffer, out_buffer,
                   simplify ? &*simplify : nullptr});
    if (!tc.ok() || (simplify && !simplify->ok())) {
        error("out of memory");
        return EXIT_TROUBLE;
    }

    bool ok = true;
    int files = 0;
    bool show_progress = o.progress && isatty(STDERR_FILENO);
    const char *const stdin_args[] = {"-"};
    const char *const *inputs = optind < argc ? (const char *const *)argv + optind : stdin_args;
    int count = optind < argc ? argc - optind : 1;
    for (int i = 0; i < count && ok; i++) {
        const char *arg = inputs[i];
        bool is_stdin = strcmp(arg, "-") == 0;
        const char *name = is_stdin ? "<stdin>" : arg;
        int fd = is_stdin ? STDIN_FILENO : open(arg, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error("cannot open %s: %s", arg, strerror(errno));
            ok = false;
            break;
        }
        files++;
        if (!o.output && same_file(fd, out)) {
            error("%s is also the output; to convert it in place use -o %s", name, name);
            ok = false;
        } else {
            struct stat sb;
            // In place, not with new: operator new is all that icvconv
            // would otherwise need of libstdc++ (loading it costs start-up).
            std::optional<Progress> progress;
            if (show_progress && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode))
                progress.emplace(name, (uint64_t)sb.st_size);
            ok = tc.run(fd, name, out, progress ? &*progress : nullptr);
            if (progress)
                progress->finish();
        }
        if (!is_stdin)
            close(fd);
    }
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
        if (t.non_identical > 0)
            warning("%llu byte%s of input had no equivalent in %s and %s %s",
                    (unsigned long long)t.non_identical, t.non_identical == 1 ? "" : "s", to_name,
                    t.non_identical == 1 ? "was" : "were",
                    unconvertible_words(o.unconvertible));
        if (t.illegal_sequences > 0)
            warning("%llu illegal input sequence%s (%llu byte%s) %s %s",
                    (unsigned long long)t.illegal_sequences, t.illegal_sequences == 1 ? "" : "s",
                    (unsigned long long)t.illegal_bytes, t.illegal_bytes == 1 ? "" : "s",
                    t.illegal_sequences == 1 ? "was" : "were", illegal_words(o.illegal));
    }
    icvf_close(probe);
    icvf_close(cd);
    return ok && !dropped ? 0 : EXIT_TROUBLE;
}
