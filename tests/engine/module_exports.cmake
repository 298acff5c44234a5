# cmake -DMODULE=<path> [-DEXPECTED=<name;name...>] -P module_exports.cmake
# Fails unless the dynamic symbols that MODULE defines are exactly the
# module's exported names: EXPECTED, by default those of UTF-8%GB2312.so.
if(DEFINED EXPECTED)
  set(expected ${EXPECTED})
else()
  set(expected
    _icv_open _icv_open_attr _icv_iconv _icv_iconvstr _icv_iconvctl _icv_close
    _generic_iconv_open _generic_iconv_close _generic_iconv
    utf8_desc gb2312_desc
    __mbtowc_euc_euccn __wctomb_euc_euccn)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/defined_symbols.cmake)
icv_defined_symbols(defined "${MODULE}" -D)

set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
if(extra OR missing)
  message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH defined count)
message(STATUS "${count} exported symbols, as expected")
