// icvconv: converts text from one character encoding to another through the
// conversion modules that the icvframework library loads, in the manner of
// iconv(1).  This file: the run from the options to the exit status, the
// converter's set-up and the loop over the inputs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "diag.h"
#include "icvframework.h"
#include "in_place.h"
#include "module_info.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "reference_resolver.h"
#include "simplifying_reader.h"
#include "summary.h"
#include "transcoder.h"

#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must be defined by the build"
#endif

using namespace icvconv;

namespace {

// Compares device and inode, not names, so another path or a hard link to the output is recognised
// too. Pipes and terminals never match.
bool same_file(int fd, const Output &out)
{
    struct stat sb;
    return out.is_regular() && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
           sb.st_dev == out.dev() && sb.st_ino == out.ino();
}

// Expects the canonical name: the comparison is exact, so an alias or another letter case would
// give InputKind::other.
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
    // The behavior in force is saved here and put back after the two trials, so the caller can
    // probe after setting its own flags.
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
        // As with iconv, a call without buffers returns the converter to its initial state, so
        // that the second trial starts as the first did.
        icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
        // Bytes written, whatever the conversion returned: a trial that fails without output
        // counts as length 0, and two such trials compare as equal.
        lens[with] = sizeof outs[with] - ol;
    }
    icvf_control(cd, CTL_SET_BEHAVIOR, &before);
    // Differing lengths settle it first, so memcmp reads only bytes that both trials wrote.
    return lens[0] != lens[1] || memcmp(outs[0], outs[1], lens[0]) != 0;
}

} // namespace

// Checks the options, opens the converter and settles its policies, then either leaves each file
// to run_each_file or joins all inputs into one output. That output is committed only if every
// input went through.
int main(int argc, char **argv)
{
    // Comes before anything is opened: an open takes the lowest free descriptor, which would be 0,
    // 1 or 2 if the caller had closed one of them.
    reserve_standard_descriptors();
    Options o;
    // A negative status means carry on; any other value is already the exit status.
    int status = parse_options(argc, argv, o);
    if (status >= 0)
        return status;
    // Must precede both uses of the path, in list_modules and in opening the converter.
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
        // Standard output is buffered, so a full disk may show only on closing; that failure
        // overrides the status.
        return close_standard_output() ? status : EXIT_TROUBLE;
    }
    if (o.from == nullptr || o.to == nullptr)
        return usage_error("%s", "both -f FROM and -t TO are needed (icvconv -l lists them)");
    if (o.output && o.output[0] == '\0')
        return usage_error("%s", "-o needs a file name");
    if (o.in_place || o.check) {
        if (o.output)
            return usage_error("%s", o.check ? "--check writes nothing; it takes no -o"
                                             : "--in-place writes each FILE into itself;"
                                               " it takes no -o");
        int stdin_named = 0;
        for (int i = optind; i < argc; i++)
            stdin_named += strcmp(argv[i], "-") == 0;
        // With --check, no FILE at all is allowed and means standard input, as in a plain run. If
        // both options are given, the rules of --check apply.
        if (!o.check && (optind == argc || stdin_named > 0))
            return usage_error("%s", "--in-place converts files, not standard input");
        if (stdin_named > 1)
            return usage_error("%s", "--check reads standard input (\"-\") once");
    } else if (o.jobs_given) {
        return usage_error("%s", "-j runs jobs for --in-place or --check");
    }
    // The name is null for an encoding the framework does not know; that is tested first, as
    // strcmp cannot take null, and is refused with the same message.
    if (o.simplify && (icvf_canonical_name(o.from) == nullptr ||
                       strcmp(icvf_canonical_name(o.from), "UTF-8") != 0))
        return usage_error("--simplify needs UTF-8 input, not %s", o.from);

    if (o.unescape != Unescape::none && (icvf_canonical_name(o.to) == nullptr ||
                                         strcmp(icvf_canonical_name(o.to), "UTF-8") != 0))
        return usage_error("--unescape needs UTF-8 output, not %s", o.to);

    // References are the framework's, chosen when the converter opens.
    icvf_open_options open_options = {o.module_path, reference_style(o.unconvertible)};
    icvf_t cd = icvf_open_with(o.to, o.from, &open_options);
    if (cd == ICVF_OPEN_FAILED) {
        // errno and the framework's message are read at once, before another call can change them.
        // Only a missing module leads to explain_superset, and the plain error is printed when
        // that returns false.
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
    // Read before the flags are set below, while the behavior still shows what the target name
    // asked for. For GB2312//TRANSLIT with no option given, the choice becomes translit.
    icvf_control(cd, CTL_GET_BEHAVIOR, &suffix);
    if (!o.illegal_given && (o.drop || (suffix & BEHAV_ILLEGAL_DISCARD)))
        o.illegal = Illegal::discard;
    if (!o.unconvertible_given) {
        // Transliteration in the target name wins over discarding, even when o.drop is set; o.drop
        // then still decides about illegal input.
        if (suffix & BEHAV_TRANSLIT)
            o.unconvertible = Unconvertible::translit;
        else if (o.drop || (suffix & BEHAV_NONID_DISCARD))
            o.unconvertible = Unconvertible::discard;
    }
    // The converter applies the policies and reports what it could not
    // convert plainly.
    int flags = (int)o.unhex | policy_flags(o.illegal, o.unconvertible);
    // //TRANSLIT with references: the references for what has no
    // transliteration.
    o.translit_first = reference_style(o.unconvertible) != 0 && (suffix & BEHAV_TRANSLIT);
    if (o.translit_first)
        flags |= (int)BEHAV_TRANSLIT;
    icvf_control(cd, CTL_SET_BEHAVIOR, &flags);

    const char *from_name = icvf_canonical_name(o.from) ? icvf_canonical_name(o.from) : o.from;
    // Cuts the name at the first slash, so GB2312//TRANSLIT is reported as GB2312. to_name may
    // point into this buffer, which therefore has to last as long as the messages do.
    char to_base[ICVF_MAX_CODE_NAME + 1];
    snprintf(to_base, sizeof to_base, "%.*s", (int)strcspn(o.to, "/"), o.to);
    const char *to_name = icvf_canonical_name(to_base) ? icvf_canonical_name(to_base) : to_base;
    InputKind kind = input_kind(from_name);

    // The probe feeds UTF-8 bytes, so it makes sense only for a UTF-8 converter. A negative result
    // only warns; the run goes on.
    if ((o.unconvertible == Unconvertible::translit || o.translit_first) &&
        kind == InputKind::utf8 &&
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

    // Unless given, the output buffer follows the input buffer: 4096 bytes of input give 8 * 4096
    // + 64 = 32832.
    size_t out_buffer = o.out_buffer ? o.out_buffer : 8 * o.buffer + 64;
    // Warnings and --report show what was lost, the exit status needs to
    // know whether anything was dropped, and a stop names what it stopped
    // at; with -s and none of those only the converter's counts are kept.
    bool watch = o.report || !quiet_warnings || o.illegal == Illegal::discard ||
                 o.unconvertible == Unconvertible::stop;

    // Without FILE arguments the list holds a single "-", so the code below needs no separate case
    // for standard input.
    static char stdin_arg[] = "-";
    char *stdin_args[] = {stdin_arg};
    char **inputs = optind < argc ? argv + optind : stdin_args;
    int input_count = optind < argc ? argc - optind : 1;

    if (o.in_place || o.check) {
        // run_each_file closes cd, so this branch must not close it again.
        int status = run_each_file({&o, cd, flags, kind, out_buffer, watch,
                                    from_name, to_name},
                                   inputs, input_count);
        if (!close_standard_output())
            status = EXIT_TROUBLE;
        return status;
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
    std::optional<ReferenceResolver> unescape;
    if (o.unescape != Unescape::none)
        unescape.emplace(o.unescape == Unescape::xml ? ReferenceResolver::Style::xml
                                                     : ReferenceResolver::Style::backslash);
    Transcoder tc({cd, o.illegal, o.unconvertible, kind, o.keep_bom, o.buffer, out_buffer,
                   simplify ? &*simplify : nullptr, unescape ? &*unescape : nullptr, watch});
    // Constructors here have no exceptions to report a failed allocation with, so the result is
    // asked for through ok().
    if (!tc.ok() || (simplify && !simplify->ok())) {
        error("out of memory");
        return EXIT_TROUBLE;
    }

    std::optional<Progress> progress;
    // The bar is drawn only on a terminal, so a redirected error stream holds just the messages.
    if (o.progress && isatty(STDERR_FILENO)) {
        // One bar for all the inputs; their total is known when all are
        // regular files.
        uint64_t total = 0;
        bool known = true;
        for (int i = 0; i < input_count; i++) {
            struct stat sb;
            bool is_stdin = strcmp(inputs[i], "-") == 0;
            // fstat on standard input lets a redirected file count with its size. Files of 1000
            // and 500 bytes give a known total of 1500; adding a pipe makes the total unknown.
            if ((is_stdin ? fstat(STDIN_FILENO, &sb) : stat(inputs[i], &sb)) == 0 &&
                S_ISREG(sb.st_mode))
                total += (uint64_t)sb.st_size;
            else
                known = false;
        }
        progress.emplace(total, known);
    }

    // ok turns false on any failure and decides the fate of the output; stopped ends the loop. A
    // file that cannot be opened clears only ok, so the remaining inputs are still read and their
    // problems reported.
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
        // Counts the inputs that could be opened, for the report.
        files++;
        if (o.verbose)
            verbose("converting %s", name);
        // Reading a file while appending to it could go on without end, so this stops the run.
        // When the output is not direct the test is skipped, which is what lets -o name the input
        // itself.
        if (out.direct() && same_file(fd, out)) {
            error("%s is also the output; to convert it in place use -o %s", name, name);
            ok = false;
            stopped = true;
        } else {
            if (progress)
                progress->set_name(name);
            // One Transcoder serves all inputs, so its totals cover the whole run. Any result but
            // done spoils the output; only stop also ends the loop.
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
    // A failed commit counts as a failure of the run, which also silences the warnings below.
    if (ok)
        ok = out.commit();
    else
        out.abandon();

    const Totals &t = tc.totals();
    if (o.report)
        print_report(o, t, out, files, from_name, to_name);
    // Dropped characters make the exit status nonzero though the output was committed. Replaced
    // ones do not: three characters turned into "?" still end in 0, three discarded ones in
    // EXIT_TROUBLE.
    bool dropped = (o.unconvertible == Unconvertible::discard && t.non_identical > 0) ||
                   (o.illegal == Illegal::discard && t.illegal_sequences > 0);
    // The warnings stand in for the report, and are left out after a failure.
    if (!o.report && ok) {
        if (t.lost_chars > 0)
            warn_lost(o, t, to_name);
        if (t.illegal_sequences > 0)
            warn_illegal(o, t, to_name);
    }
    icvf_close(cd);
    // Closed last, after everything that may write to it, so that a late write error still reaches
    // the exit status.
    if (!close_standard_output())
        ok = false;
    return ok && !dropped ? 0 : EXIT_TROUBLE;
}
