/*
 * Implements small artificial encodings as tables of function pointers, so a conversion engine can
 * be driven with predictable input. A read operation turns bytes into an inc, a pair of mapping
 * operations goes between inc and UCS-4, and a write operation turns an inc back into bytes.
 * Conversion failures go into the converter state's _errno, while broken preconditions are
 * appended to a shared violation list and leave the operation's result unchanged. The logged
 * variants wrap the same operations and append to a second shared list, the event log. Both lists
 * live for the whole process, so a test has to clear them before it relies on their contents.
 */
#include "test_encodings.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace icv_test {

// The vector is a function-local static, built on the first call, so it can be used whatever the
// order of static initialization. Callers get a reference to the one list and may change it.
std::vector<std::string> &event_log()
{
    static std::vector<std::string> log;
    return log;
}

std::vector<std::string> &contract_violations()
{
    static std::vector<std::string> list;
    return list;
}

void clear_test_logs()
{
    event_log().clear();
    contract_violations().clear();
}

namespace {

// The value an inc must hold on entry to a read. A read that delivers no character leaves it in
// place, which is how byte FE differs from a real character.
constexpr unsigned PRESET_INC = 0xFFFFFFFFu;

void violation(const char *what) { contract_violations().push_back(what); }

// At most one violation is recorded per call. The null tests come first because the later branches
// dereference st and inc.
void check_read(const converter_state *st, const unsigned char *in, size_t left,
                const unsigned *inc)
{
    if (st == nullptr || in == nullptr || inc == nullptr || left == 0)
        violation("read_char: null pointer or no input");
    else if (st->_errno != 0)
        violation("read_char: _errno already set");
    else if (*inc != PRESET_INC)
        violation("read_char: inc not preset to 0xFFFFFFFF");
}

void check_write(const converter_state *st, const unsigned char *out)
{
    if (st == nullptr || out == nullptr)
        violation("output_char: null pointer");
    else if (st->_errno != 0)
        violation("output_char: _errno already set");
}

// len counts bytes, not characters: 4 and 8 pass, 0 and 6 are recorded. Only the first character
// is mapped by the callers, which return 4 as the number of bytes consumed.
void check_map(const unsigned *ucs4, size_t len)
{
    if (ucs4 == nullptr || len < 4 || len % 4 != 0)
        violation("ucs4_to_inc: not a whole UCS-4 character");
}

// Takes a character code and gives its value as a hex digit, in either case: 'b' gives 11.
// Anything else gives -1, since 0 is a valid digit.
int hex_digit(unsigned code)
{
    if (code >= '0' && code <= '9')
        return (int)(code - '0');
    if (code >= 'A' && code <= 'F')
        return (int)(code - 'A' + 10);
    if (code >= 'a' && code <= 'f')
        return (int)(code - 'a' + 10);
    return -1;
}

// Writes the inc's bytes as the contract unpacks them.
int write_inc_bytes(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    unsigned char mb[4];
    const size_t n = inc_to_mb(inc, mb);
    // The room is tested before anything is copied, so a character is written whole or not at all.
    // With E2BIG the return is 0 and out is untouched.
    if (left < n) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(out, mb, n);
    return (int)n;
}

// Wide forms: the inc as 4 host-order bytes.  Needed for a complete
// descriptor; byte streams never call them.
int read_wide(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    // Too little input is reported as incomplete (EINVAL, nothing consumed), not as illegal.
    if (left < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    memcpy(inc, in, 4);
    return 4;
}

int write_wide(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    if (left < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    // memcpy puts no alignment demand on out, which is a plain byte pointer.
    memcpy(out, &inc, 4);
    return 4;
}

// ---------------------------------------------------------------------------
// byte

constexpr unsigned char BYTE_NO_CHARACTER = 0xFE;
constexpr unsigned char BYTE_ILLEGAL = 0xFF;
// Must stay the lowest of the three special bytes: both mapping functions use it as the exclusive
// upper bound of the run that starts at 80.
constexpr unsigned char BYTE_FAR = 0xFD;

int byte_read(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    check_read(st, in, left, inc);
    // An illegal byte still returns 1: the return value is the length of the offending sequence,
    // and _errno tells it apart from a successful read.
    if (in[0] == BYTE_ILLEGAL) {
        st->_errno = EILSEQ;
        return 1;
    }
    // For FE the inc is deliberately not assigned, so the caller finds the preset value and a
    // length of 1: input consumed, no character.
    if (in[0] != BYTE_NO_CHARACTER)
        *inc = in[0];
    return 1;
}

int byte_write(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    check_write(st, out);
    return write_inc_bytes(st, inc, out, left);
}

// Returns 0 when the inc has no code point, which covers FE, FF and anything above a byte.
// Example: inc 95 gives 0x400 + 0x15 = U+0415, and FC gives U+047C, the last of the run.
int byte_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    unsigned u;
    if (inc < 0x80)
        u = inc;
    else if (inc < BYTE_FAR)
        u = 0x400 + (inc - 0x80);
    else if (inc == BYTE_FAR)
        u = BYTE_FAR_CODE_POINT;
    else
        return 0;
    ucs4[0] = u;
    *len = 4;
    return 4;
}

// Inverse of byte_to_ucs4 except for U+0410..U+041F, which are refused. So byte 95 reads as U+0415
// but cannot be written back from it, while U+0420 gives byte A0. On a refusal *inc is left alone.
int byte_from_ucs4(unsigned *inc, const unsigned *ucs4, size_t len)
{
    check_map(ucs4, len);
    const unsigned u = ucs4[0];
    if (u < 0x80)
        *inc = u;
    else if (u >= 0x400 && u < 0x400 + (BYTE_FAR - 0x80) && !(u >= 0x410 && u <= 0x41F))
        *inc = u - 0x400 + 0x80;
    else if (u == BYTE_FAR_CODE_POINT)
        *inc = BYTE_FAR;
    else
        return 0;
    return 4;
}

// ---------------------------------------------------------------------------
// pair

constexpr unsigned PAIR_UNASSIGNED = 0x84FE;
// Two incs, not four bytes: the descriptor's size field is the sizeof of this array, so it counts
// the bytes of the unsigned elements.
constexpr unsigned PAIR_REPLACEMENT[2] = {0x84A1, 0x84A2};

bool pair_lead(unsigned b) { return b >= 0x81 && b <= 0x84; }
bool pair_trail(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

int pair_read(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    check_read(st, in, left, inc);
    if (in[0] < 0x80) {
        *inc = in[0];
        return 1;
    }
    // Tested before the length, so a bad first byte is illegal even when it is the last byte of
    // input. Only a valid lead byte with nothing after it counts as incomplete.
    if (!pair_lead(in[0])) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (left < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    // Returns 2 because the sequence covers both bytes, even if the second would be valid ASCII by
    // itself: 81 41 is one illegal sequence of length 2.
    if (!pair_trail(in[1])) {
        st->_errno = EILSEQ;
        return 2;
    }
    *inc = (unsigned)in[0] << 8 | in[1];
    return 2;
}

int pair_write(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    check_write(st, out);
    return write_inc_bytes(st, inc, out, left);
}

// Shared by both mapping directions, so they accept exactly the same codes. 84A1 splits into lead
// 84 and trail A1 and passes; 84FE has a valid shape but is excluded by name, although pair_read
// delivers it.
bool pair_assigned(unsigned code)
{
    if (code < 0x80)
        return true;
    return code <= 0xFFFF && pair_lead(code >> 8) && pair_trail(code & 0xFF) &&
           code != PAIR_UNASSIGNED;
}

int pair_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    if (!pair_assigned(inc))
        return 0;
    ucs4[0] = inc;
    *len = 4;
    return 4;
}

// No arithmetic is needed because inc and code point are equal. An unassigned code returns 0 and
// leaves *inc unchanged.
int pair_from_ucs4(unsigned *inc, const unsigned *ucs4, size_t len)
{
    check_map(ucs4, len);
    if (!pair_assigned(ucs4[0]))
        return 0;
    *inc = ucs4[0];
    return 4;
}

// ---------------------------------------------------------------------------
// logged_in (byte) and logged_out (pair)

enum Side : unsigned { IN_SIDE = 1, OUT_SIDE = 2, NOMEM_SIDE = 3 };

// The side is a template argument, so each instantiation has a fixed prefix and still fits a plain
// function pointer in the descriptor.
template <unsigned S>
void log_event(const char *op)
{
    const char *side = S == IN_SIDE ? "in." : S == OUT_SIDE ? "out." : "nomem.";
    event_log().push_back(std::string(side) + op);
}

// Despite its name, op is the full text of the violation to record. A null block and a block
// tagged for another side are treated alike: the violation is recorded and null returned, so
// callers skip their counters.
template <unsigned S>
LoggedUdata *checked_udata(void *udata, const char *op)
{
    LoggedUdata *block = (LoggedUdata *)udata;
    if (block == nullptr || block->side != S) {
        violation(op);
        return nullptr;
    }
    return block;
}

// Allocates a block only when *udata is null; otherwise it reuses the block it is given. Returns 1
// on success, also when the block belongs to another side, and -1 with errno set when allocation
// fails. Nothing here frees the block.
template <unsigned S>
int logged_init(void **udata)
{
    log_event<S>("init");
    if (*udata == nullptr) {
        LoggedUdata *block = (LoggedUdata *)malloc(sizeof(LoggedUdata));
        if (block == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        // The tag has to be set before checked_udata runs below, or a fresh block would be
        // reported as foreign.
        block->side = S;
        block->inits = 0;
        *udata = block;
    }
    LoggedUdata *block = checked_udata<S>(*udata, "init_udata: another side's private data");
    if (block != nullptr) {
        // inits accumulates over the life of the block while the other two start again. A second
        // init on a block with one save leaves inits 2, saves 0. This is also where a new block's
        // saves and restores get their first values.
        block->inits++;
        block->saves = 0;
        block->restores = 0;
    }
    return 1;
}

template <unsigned S>
int logged_save(void *udata)
{
    log_event<S>("save");
    if (LoggedUdata *block = checked_udata<S>(udata, "save_udata: not this side's private data"))
        block->saves++;
    return 0;
}

template <unsigned S>
int logged_restore(void *udata)
{
    log_event<S>("restore");
    if (LoggedUdata *block =
            checked_udata<S>(udata, "restore_udata: not this side's private data"))
        block->restores++;
    return 0;
}

// The wrappers log before they delegate, so an operation appears in the log even when it then
// fails, for example a write that ends in E2BIG.
int logged_in_read(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    log_event<IN_SIDE>("read");
    return byte_read(st, in, left, inc);
}

int logged_in_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    log_event<IN_SIDE>("to_ucs4");
    return byte_to_ucs4(ucs4, len, inc);
}

int logged_in_from_ucs4(unsigned *inc, const unsigned *ucs4, size_t len)
{
    log_event<IN_SIDE>("from_ucs4");
    return byte_from_ucs4(inc, ucs4, len);
}

int logged_in_write(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    log_event<IN_SIDE>("write");
    return byte_write(st, inc, out, left);
}

int logged_out_read(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    log_event<OUT_SIDE>("read");
    return pair_read(st, in, left, inc);
}

int logged_out_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    log_event<OUT_SIDE>("to_ucs4");
    return pair_to_ucs4(ucs4, len, inc);
}

int logged_out_from_ucs4(unsigned *inc, const unsigned *ucs4, size_t len)
{
    log_event<OUT_SIDE>("from_ucs4");
    return pair_from_ucs4(inc, ucs4, len);
}

int logged_out_write(converter_state *st, unsigned inc, unsigned char *out, size_t left)
{
    log_event<OUT_SIDE>("write");
    return pair_write(st, inc, out, left);
}

// The event is logged before the room is checked, so a reset that fails with E2BIG and is tried
// again appears twice.
int logged_out_reset(converter_state *st, unsigned char *out, size_t left)
{
    log_event<OUT_SIDE>("reset");
    if (left < 1) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = LOGGED_RESET_BYTE;
    return 1;
}

// Fails through the global errno, as logged_init does, because an init hook receives no converter
// state. *udata is not touched.
int nomem_init(void **)
{
    log_event<NOMEM_SIDE>("init");
    errno = ENOMEM;
    return -1;
}

// The initializer is positional, so its order must match the fields of encoding_desc. The three
// nulls after hex_digit are the init, save and restore hooks; the null after write_wide is the
// output reset.
constexpr encoding_desc make_byte_desc()
{
    return {GENERIC_UCS4_NON_ID_CHARS,
            sizeof GENERIC_UCS4_NON_ID_CHARS,
            GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
            sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
            GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
            sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
            hex_digit,
            nullptr,
            nullptr,
            nullptr,
            byte_read,
            read_wide,
            byte_write,
            write_wide,
            nullptr,
            byte_to_ucs4,
            byte_from_ucs4};
}

// Differs from the byte descriptor in its replacement and in its read, write and mapping
// operations.
constexpr encoding_desc make_pair_desc()
{
    return {PAIR_REPLACEMENT,
            sizeof PAIR_REPLACEMENT,
            GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
            sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
            GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
            sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
            hex_digit,
            nullptr,
            nullptr,
            nullptr,
            pair_read,
            read_wide,
            pair_write,
            write_wide,
            nullptr,
            pair_to_ucs4,
            pair_from_ucs4};
}

} // namespace

// Each call fills a distinct object, so byte_desc and byte_copy_desc have equal contents but
// different addresses. The extern declarations in the header give these const objects external
// linkage.
const encoding_desc byte_desc = make_byte_desc();
const encoding_desc byte_copy_desc = make_byte_desc();
const encoding_desc pair_desc = make_pair_desc();
const encoding_desc pair_copy_desc = make_pair_desc();

// Has no output reset, unlike logged_out_desc. The wide operations are the plain ones and leave no
// trace in the event log.
const encoding_desc logged_in_desc = {GENERIC_UCS4_NON_ID_CHARS,
                                      sizeof GENERIC_UCS4_NON_ID_CHARS,
                                      GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                      sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                      GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                      sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                      hex_digit,
                                      logged_init<IN_SIDE>,
                                      logged_save<IN_SIDE>,
                                      logged_restore<IN_SIDE>,
                                      logged_in_read,
                                      read_wide,
                                      logged_in_write,
                                      write_wide,
                                      nullptr,
                                      logged_in_to_ucs4,
                                      logged_in_from_ucs4};

const encoding_desc logged_out_desc = {PAIR_REPLACEMENT,
                                       sizeof PAIR_REPLACEMENT,
                                       GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                       sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                       GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                       sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                       hex_digit,
                                       logged_init<OUT_SIDE>,
                                       logged_save<OUT_SIDE>,
                                       logged_restore<OUT_SIDE>,
                                       logged_out_read,
                                       read_wide,
                                       logged_out_write,
                                       write_wide,
                                       logged_out_reset,
                                       logged_out_to_ucs4,
                                       logged_out_from_ucs4};

// Only the init hook departs from byte; save and restore are null because init never produces
// private data for them.
const encoding_desc nomem_desc = {GENERIC_UCS4_NON_ID_CHARS,
                                  sizeof GENERIC_UCS4_NON_ID_CHARS,
                                  GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                  sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
                                  GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                  sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
                                  hex_digit,
                                  nomem_init,
                                  nullptr,
                                  nullptr,
                                  byte_read,
                                  read_wide,
                                  byte_write,
                                  write_wide,
                                  nullptr,
                                  byte_to_ucs4,
                                  byte_from_ucs4};

} // namespace icv_test
