/*
 * Turns the command line into an Options and holds the help text. parse_options() loops over
 * getopt_long(), driven by long_options; plain switches set a flag, while options with a fixed set
 * of words go through a Choice and numbers through range checks. The first bad option ends
 * parsing: its message goes through usage_error(), whose return value becomes the exit status. A
 * finished parse returns -1 and leaves the FILE operands to be read from argv at optind.
 * Combinations of options and missing encodings are not examined here.
 */
#include "options.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "diag.h"

namespace icvconv {

// const alone would give this array internal linkage; the extern declaration in options.h makes it
// visible to other sources. The defaults named in the text repeat the initial values in Options
// and have to change with them.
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
    "  -i, --in-place            convert each FILE into itself, each on its own:\n"
    "                            a FILE that cannot be converted is left as it was\n"
    "      --check               write nothing; say of each FILE whether it converts\n"
    "  -j, --jobs=N              with --in-place or --check: convert N files at a\n"
    "                            time (default 1; 0: one per CPU)\n"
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
    "                              xml-dec  write &#22283; (with //TRANSLIT: for\n"
    "                                       what has no transliteration)\n"
    "                              xml-hex  write &#x570b;\n"
    "                              backslash  write \\u570b, \\xe9, \\U0001f600\n"
    "      --unhex=WHICH         turn markers in the input back into bytes:\n"
    "                              il, ni or both\n"
    "      --unescape=WHICH      turn references in the input back into the\n"
    "                            characters they name (TO UTF-8): xml\n"
    "                            (&#22283; and &#x570b;) or backslash\n"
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
    "usage error.  With --in-place, 1 when any FILE was left as it was; with\n"
    "--check, 1 when any FILE does not convert.\n";

namespace {

// Values for long options without a letter start at 256, above any character code, so they cannot
// collide with the letters in the same switch. OPT_ILLEGAL has to stay the lowest: parse_options()
// compares optopt with it to tell a letter from a long-only option.
enum LongOnly {
    OPT_ILLEGAL = 256,
    OPT_UNCONVERTIBLE,
    OPT_UNHEX,
    OPT_UNESCAPE,
    OPT_REPORT,
    OPT_PROGRESS,
    OPT_VERBOSE,
    OPT_KEEP_BOM,
    OPT_MODULE_PATH,
    OPT_BUFFER,
    OPT_OUT_BUFFER,
    OPT_SIMPLIFY,
    OPT_CHECK,
};

// An entry with a letter as its value shares the case of the short option. The zero entry at the
// end stops both getopt_long() and the loops in option_given_a_value().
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
    {"unescape", required_argument, nullptr, OPT_UNESCAPE},
    {"report", no_argument, nullptr, OPT_REPORT},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"keep-bom", no_argument, nullptr, OPT_KEEP_BOM},
    {"simplify", no_argument, nullptr, OPT_SIMPLIFY},
    {"module-path", required_argument, nullptr, OPT_MODULE_PATH},
    {"in-place", no_argument, nullptr, 'i'},
    {"check", no_argument, nullptr, OPT_CHECK},
    {"jobs", required_argument, nullptr, 'j'},
    // Not in --help: buffer sizes in bytes, for tests of buffer boundaries.
    {"buffer-size", required_argument, nullptr, OPT_BUFFER},
    {"output-buffer-size", required_argument, nullptr, OPT_OUT_BUFFER},
    {nullptr, 0, nullptr, 0},
};

} // namespace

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
    // values[i] belongs to names[i], so both lists have to keep the same order. Too few
    // initializers would still compile and leave null names or zero values.
    const char *const names[N];
    const E values[N];

    // Matches the whole word in any case, so SUBST is taken but sub is not. On false *out keeps
    // its former value.
    bool parse(const char *arg, E *out) const
    {
        for (size_t i = 0; i < N; i++)
            if (strcasecmp(arg, names[i]) == 0) {
                *out = values[i];
                return true;
            }
        return false;
    }

    // Builds the message from the word list, so a new word shows up in it without further change.
    // For --unhex the format becomes: --unhex takes il, ni or both, not '%s'.
    int refuse(const char *arg) const
    {
        // n adds up the full length of each piece, whether or not it fitted. The finished list
        // must stay below 256 bytes, or fmt + n would point past the array and the size left would
        // wrap around.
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
const Choice<Unconvertible, 8> unconvertible_choice = {
    "--unconvertible",
    {"stop", "replace", "discard", "hex", "translit", "xml-dec", "xml-hex", "backslash"},
    {Unconvertible::stop, Unconvertible::replace, Unconvertible::discard, Unconvertible::hex,
     Unconvertible::translit, Unconvertible::xml_dec, Unconvertible::xml_hex,
     Unconvertible::backslash}};
const Choice<Unescape, 2> unescape_choice = {
    "--unescape", {"xml", "backslash"}, {Unescape::xml, Unescape::backslash}};
// The values are bits, so "both" is the two joined by OR. No word stands for 0, the initial value
// in Options, which remains when the option is not given.
const Choice<unsigned, 3> unhex_choice = {
    "--unhex",
    {"il", "ni", "both"},
    {BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_UNHEX, BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX}};

// For "--progress=yes": the name of the option without argument that arg
// gives a value to (abbreviations as getopt takes them), else null.
const char *option_given_a_value(const char *arg)
{
    const char *eq = strchr(arg, '=');
    // An equals sign right after the dashes leaves an empty name, which would be a prefix of each
    // entry.
    if (strncmp(arg, "--", 2) != 0 || eq == nullptr || eq == arg + 2)
        return nullptr;
    const size_t len = (size_t)(eq - arg - 2);
    const char *found = nullptr;
    int matches = 0;
    for (const struct option *o = long_options; o->name; o++) {
        if (strncmp(o->name, arg + 2, len) != 0)
            continue;
        // The entry ends where the typed name ends: a full name, which decides at once even if it
        // is also the beginning of others. One that takes an argument gives null, since having a
        // value was not its mistake.
        if (o->name[len] == '\0')
            return o->has_arg == no_argument ? o->name : nullptr;
        // For --prog=1 only progress is counted, and the loop below finds it again to check its
        // has_arg; --ver=1 fits verbose and version, so matches becomes 2 and the result is null.
        found = o->name;
        matches++;
    }
    // An abbreviation of one option only.
    for (const struct option *o = long_options; matches == 1 && o->name; o++)
        if (o->name == found && o->has_arg == no_argument)
            return found;
    return nullptr;
}

// Reads a decimal number from min to 1073741824 (1 << 30), both included. The checks refuse
// overflow, a text without digits and trailing characters: 64k fails because end stops at the k.
// *out is written only on success.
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

// String options are kept as pointers into argv, not copied, so argv has to outlive o. A repeated
// option overwrites the earlier one. --help and --version only set a flag: a bad option after them
// still ends in a usage error.
int parse_options(int argc, char **argv, Options &o)
{
    opterr = 0;
    int c;
    for (;;) {
        // getopt does not clear optopt, which may start out nonzero, so a zero after the call
        // shows that no option character was stored. The default case needs this to tell -? from
        // an unknown letter.
        optopt = 0;
        // The leading colon makes a missing argument come back as ':' instead of '?', which gives
        // it a message of its own. The question mark at the end of the list makes -? a known
        // option.
        c = getopt_long(argc, argv, ":f:t:o:ij:cslhV?", long_options, nullptr);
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
        case 'i':
            o.in_place = true;
            break;
        case OPT_CHECK:
            o.check = true;
            break;
        case 'j': {
            char *end;
            errno = 0;
            // strtoul() accepts a minus sign and wraps the value, so a leading one is refused
            // separately. With 8x, end stops at the x and the argument is refused too.
            unsigned long n = strtoul(optarg, &end, 10);
            if (errno || end == optarg || *end || optarg[0] == '-' || n > 1024)
                return usage_error("-j takes a number of jobs from 0 to 1024, not '%s'",
                                   optarg);
            o.jobs = (unsigned)n;
            // Lets a given -j 1 be told from the default of 1.
            o.jobs_given = true;
            break;
        }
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
            // Tells --illegal=stop from the same value left by default; unconvertible_given does
            // this for --unconvertible.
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
        case OPT_UNESCAPE:
            if (!unescape_choice.parse(optarg, &o.unescape))
                return unescape_choice.refuse(optarg);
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
            // 0, the initial out_buffer, cannot be given here, so it still means that no size was
            // chosen.
            if (!parse_size(optarg, 128, &o.out_buffer))
                return usage_error(
                    "--output-buffer-size takes a number of bytes from 128, not '%s'", optarg);
            break;
        case ':':
            // A long-only option, such as --illegal as the last word, is shown as typed; otherwise
            // optopt holds a letter to build the name from.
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
            // getopt has already moved optind past the word it refused, so the one before it is
            // examined, such as --progress=yes.
            if (const char *name = option_given_a_value(argv[optind - 1]))
                return usage_error("option '--%s' takes no value", name);
            // The ShownName temporary lives until the whole return expression has been evaluated,
            // so the pointer from c_str() stays valid throughout usage_error().
            return usage_error("unknown option '%s'", ShownName(argv[optind - 1]).c_str());
        }
    }
    return -1;
}

} // namespace icvconv
