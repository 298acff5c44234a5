/*
 * Assertions that stay on in every build type.  NDEBUG does not remove them:
 * they guard the descriptors' and the engine's contracts, and a broken
 * contract must end the process loudly, printing the expression text, the
 * source file, the line and the function.
 */
#ifndef ICV_ASSERT_H
#define ICV_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn, cold, visibility("hidden"))) void
icv_assert_fail(const char *expr, const char *file, unsigned line, const char *func);

#ifdef __cplusplus
}
#endif

#define ICV_ASSERT(expr)                                                        \
    ((expr) ? (void)0 : icv_assert_fail(#expr, __FILE__, __LINE__, __func__))

#endif
