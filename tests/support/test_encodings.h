// Encodings that exist only for the tests: small descriptors that keep the
// descriptor contract, so the engine can be driven without UTF-8 or GB2312.
//
// byte   One byte per character; the inc is the byte.
//          00..7F  ASCII, code point = byte
//          80..FC  U+0400 + (byte - 0x80); on output U+0410..U+041F
//                  (bytes 90..9F) have no equivalent
//          FD      U+80000000, a code point beyond every UTF-8 form
//          FE      consumed without delivering a character
//          FF      illegal
//        Replacement: "?".
//
// pair   ASCII single bytes and two-byte characters L T with L 81..84 and
//        T A1..FE; the inc is L << 8 | T and so is the code point.  84 FE is
//        unassigned: it reads, but has no code point.  Another first byte is
//        illegal (1 byte), a bad second byte makes a 2-byte illegal sequence,
//        a first byte 81..84 at the end of the input is incomplete.
//        Replacement: the TWO characters 84 A1 84 A2 (two incs, 4 bytes).
//
// The *_copy descriptors are other objects with the same operations, so a
// converter between an encoding and its copy goes through UCS-4, while one
// whose two descriptors are the same object does not.
//
// logged_in / logged_out are byte / pair with private data, all hooks and an
// output reset that writes 0F; every operation appends its name to the event
// log ("in.save", "out.write", ...).  nomem's init_udata fails with ENOMEM.
//
// Each operation also checks the preconditions that the engine promises it
// (the inc preset to 0xFFFFFFFF before a read, _errno 0 before a read or a
// write, the right side's private data) and records a violation otherwise.
#ifndef ICV_TEST_ENCODINGS_H
#define ICV_TEST_ENCODINGS_H

#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"

namespace icv_test {

extern const encoding_desc byte_desc;
extern const encoding_desc byte_copy_desc;
extern const encoding_desc pair_desc;
extern const encoding_desc pair_copy_desc;
extern const encoding_desc logged_in_desc;
extern const encoding_desc logged_out_desc;
extern const encoding_desc nomem_desc;

// The code point that byte FD stands for.
constexpr unsigned BYTE_FAR_CODE_POINT = 0x80000000u;
// Written by logged_out's output_reset.
constexpr unsigned char LOGGED_RESET_BYTE = 0x0F;

// Private data of logged_in / logged_out.
struct LoggedUdata {
    unsigned side;  // which descriptor created it
    int inits;      // init_udata calls on this block
    int saves;      // save_udata calls since the last init
    int restores;   // restore_udata calls since the last init
};

std::vector<std::string> &event_log();
std::vector<std::string> &contract_violations();
void clear_test_logs();

} // namespace icv_test

#endif
