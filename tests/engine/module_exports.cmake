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

if(NOT DEFINED MODULE OR NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "module not found: '${MODULE}'")
endif()
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only "${MODULE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed (${rc}): ${err}")
endif()

set(defined)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND defined "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "unexpected nm line: '${line}'")
  endif()
endforeach()

set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
if(extra OR missing)
  message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH defined count)
message(STATUS "${count} exported symbols, as expected")
