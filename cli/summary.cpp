/*
 * Formats the totals of a run as the report on standard error and as warnings through warning().
 * Small helpers turn the chosen policy and a count into a phrase, so that report and warnings word
 * things alike, and report_line() aligns the report's lines. Nothing is counted here: the numbers
 * come finished in Totals, and what those do not hold, such as characters replaced or input left
 * unconverted, is derived by subtraction.
 */
#include "summary.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diag.h"
#include "icvframework.h"

namespace icvconv {

namespace {

// What became of n characters the target lacks.
const char *unconvertible_words(Unconvertible u, uint64_t n)
{
    // Only the reference and escape phrases name a thing that is one or many; the other phrases
    // fit any count, and zero takes the plural.
    if (n == 1 && u == Unconvertible::xml_dec)
        return "written as a reference (&#NNNN;)";
    if (n == 1 && u == Unconvertible::xml_hex)
        return "written as a reference (&#xHHHH;)";
    if (n == 1 && u == Unconvertible::backslash)
        return "written as a backslash escape";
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
    case Unconvertible::xml_dec:
        return "written as references (&#NNNN;)";
    case Unconvertible::xml_hex:
        return "written as references (&#xHHHH;)";
    case Unconvertible::backslash:
        return "written as backslash escapes";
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

// Declared apart from its definition because GCC takes no attribute after the declarator of a
// definition. With it the compiler checks the arguments from the third on against fmt.
void report_line(const char *label, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void report_line(const char *label, const char *fmt, ...)
{
    // Padded to 30 columns, a column per UTF-8 character.
    size_t cols = 0;
    // Continuation bytes (10xxxxxx) add no column. "read:" counts 5 and gets 25 spaces; a label of
    // 30 columns or more gets just the single space in the format.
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

// What became of the characters the target lacks, with counts where they
// went more than one way: transliterated, written as references, replaced.
const char *outcome_words(const Options &o, const Totals &t, char *buf, size_t size)
{
    using ull = unsigned long long;
    const bool translit = o.unconvertible == Unconvertible::translit || o.translit_first;
    const bool refs = o.unconvertible == Unconvertible::xml_dec ||
                      o.unconvertible == Unconvertible::xml_hex ||
                      o.unconvertible == Unconvertible::backslash;
    // A lost character has one outcome and is counted in at most one of the two, so the
    // subtraction cannot go below zero. With 5 lost, 3 transliterated and 1 referenced, 1 is left,
    // and xml_dec gives: transliterated (3), written as a reference (&#NNNN;) (1) or replaced with
    // "?" (1).
    const uint64_t replaced = t.lost_chars - t.transliterated - t.referenced;
    if (!translit && !(refs && replaced > 0))
        return unconvertible_words(o.unconvertible, t.lost_chars);
    // The ways taken, joined by commas and a last "or"; "replaced" is left
    // out where references stood in for all of them.
    char parts[3][80];
    size_t count = 0;
    if (translit)
        snprintf(parts[count++], sizeof parts[0], "transliterated (%llu)", (ull)t.transliterated);
    if (refs)
        snprintf(parts[count++], sizeof parts[0], "%s (%llu)",
                 unconvertible_words(o.unconvertible, t.referenced), (ull)t.referenced);
    if (!refs || replaced > 0)
        snprintf(parts[count++], sizeof parts[0], "replaced with \"?\" (%llu)", (ull)replaced);
    size_t n = 0;
    buf[0] = '\0';
    // n has to stay below size, since size - n would wrap. The longest three parts with 20-digit
    // counts and their joints come to under 140 bytes; warn_lost() passes 192.
    for (size_t i = 0; i < count; i++)
        n += (size_t)snprintf(buf + n, size - n, "%s%s",
                              i == 0 ? "" : i + 1 == count ? " or " : ", ", parts[i]);
    return buf;
}

} // namespace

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
    // The breakdown by outcome has its own lines below, so this one names just the policy, and no
    // policy when no character was lost.
    report_line(label, "%llu character%s (%llu byte%s of input)%s%s", (ull)t.lost_chars,
                plural(t.lost_chars, "", "s"), (ull)t.non_identical,
                plural(t.non_identical, "", "s"), t.lost_chars ? ", " : "",
                t.lost_chars ? unconvertible_words(o.unconvertible, t.lost_chars) : "");
    if (t.lost_chars) {
        report_line("  first:", "%s, line %llu, column %llu", t.first_lost.file,
                    (ull)t.first_lost.line, (ull)t.first_lost.column);
        if (o.unconvertible == Unconvertible::translit || o.translit_first)
            report_line("  transliterated:", "%llu", (ull)t.transliterated);
        if (reference_style(o.unconvertible) != 0)
            report_line("  written as references:", "%llu", (ull)t.referenced);
        if (o.unconvertible == Unconvertible::translit || reference_style(o.unconvertible) != 0)
            report_line("  replaced with \"?\":", "%llu",
                        (ull)(t.lost_chars - t.transliterated - t.referenced));
        // The array is this function's to free. If it is null, n is 0 and the list is left out
        // while the counts still appear.
        LostChar *v = t.lost.by_frequency();
        size_t n = v ? t.lost.distinct() : 0;
        for (size_t i = 0; i < n && i < REPORT_LIST; i++) {
            char what[LOST_CHAR_TEXT], name[LOST_CHAR_TEXT + 4];
            snprintf(name, sizeof name, "  %s:", describe_lost(v[i], what));
            report_line(name, "%llu", (ull)v[i].count);
        }
        // With 53 distinct characters, 50 are listed and 3 are given here; these are kinds, not
        // occurrences.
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
    if (t.bom_bytes)
        report_line("byte-order marks dropped:", "%llu bytes", (ull)t.bom_bytes);
    // illegal_bytes already includes the bytes cut off at the end, so incomplete_bytes is not
    // added. With 100 read, 60 identical, 4 of lost characters, 1 illegal and 3 of a byte-order
    // mark, 68 are handled and 32 not converted. The test before the unsigned subtraction keeps it
    // from wrapping.
    uint64_t handled = t.identical + t.non_identical + t.illegal_bytes + t.bom_bytes;
    if (t.read > handled)
        report_line("not converted:", "%llu byte%s of input", (ull)(t.read - handled),
                    plural(t.read - handled, "", "s"));
    report_line("written:", "%llu byte%s", out.bytes(), plural(out.bytes(), "", "s"));
}

// Expects lost_chars above zero: it is not tested here, and with none lost the message would name
// an empty place as the first.
void warn_lost(const Options &o, const Totals &t, const char *to)
{
    using ull = unsigned long long;
    // An entry adds at most 25 bytes around its text (separator, brackets, 20 digits), within the
    // 32 allowed, and the closing count takes at most 31 of the 64. So len stays below the size as
    // long as describe_lost() keeps to LOST_CHAR_TEXT; a longer entry could make sizeof list - len
    // wrap.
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
    char how[192];
    warning("%llu character%s had no equivalent in %s and %s %s (the first in %s at line %llu,"
            " column %llu): %s",
            (ull)t.lost_chars, plural(t.lost_chars, "", "s"), to,
            plural(t.lost_chars, "was", "were"), outcome_words(o, t, how, sizeof how),
            t.first_lost.file, (ull)t.first_lost.line, (ull)t.first_lost.column, list);
}

// Like warn_lost(), to be called with a nonzero count. The number of sequences picks the verb and
// the bytes have their own plural, as in "1 illegal input sequence (2 bytes) was dropped".
// Characters cut off at the end are among the sequences.
void warn_illegal(const Options &o, const Totals &t, const char *to)
{
    using ull = unsigned long long;
    warning("%llu illegal input sequence%s (%llu byte%s) %s %s (the first in %s at line %llu,"
            " column %llu)",
            (ull)t.illegal_sequences, plural(t.illegal_sequences, "", "s"), (ull)t.illegal_bytes,
            plural(t.illegal_bytes, "", "s"), plural(t.illegal_sequences, "was", "were"),
            illegal_words(o.illegal, to), t.first_illegal.file, (ull)t.first_illegal.line,
            (ull)t.first_illegal.column);
}

} // namespace icvconv
