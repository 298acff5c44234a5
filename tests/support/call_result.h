// The result of a converting call (iconv, _icv_iconv, _icv_iconvstr) that
// failed, as every test spells it.
#ifndef ICV_TEST_CALL_RESULT_H
#define ICV_TEST_CALL_RESULT_H

#include <stddef.h>

namespace icv_test {

constexpr size_t FAIL = (size_t)-1;

} // namespace icv_test

#endif
