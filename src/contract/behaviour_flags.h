/*
 * The behaviour flags of a converter and the requests of _icv_iconvctl:
 * what a program that opens converters needs of the module's contract, with
 * nothing of the module's entry points or records.  C-compatible.
 */
#ifndef ICV_BEHAVIOUR_FLAGS_H
#define ICV_BEHAVIOUR_FLAGS_H

/* Behaviour flags. */
#define BEHAV_SKIP_NUL 0x0001u
#define BEHAV_ILLEGAL_SUBST 0x0002u
#define BEHAV_ILLEGAL_DISCARD 0x0100u
#define BEHAV_ILLEGAL_HEX 0x0200u
#define BEHAV_ILLEGAL_UNHEX 0x0400u
#define BEHAV_NONID_DISCARD 0x0800u
#define BEHAV_NONID_HEX 0x1000u
#define BEHAV_NONID_UNHEX 0x2000u
#define BEHAV_TRANSLIT 0x4000u

/* Control requests of _icv_iconvctl. */
#define CTL_GET_BEHAVIOR 1
#define CTL_GET_DISCARD 2
#define CTL_GET_TRANSLIT 3
#define CTL_SET_BEHAVIOR 4
#define CTL_SET_DISCARD 5
#define CTL_SET_TRANSLIT 6
#define CTL_GET_RESERVED 7

#endif
