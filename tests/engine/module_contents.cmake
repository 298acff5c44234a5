# cmake -DMODULE=<path> -DPRESENT=<a,b> -DABSENT=<c,d> -P module_contents.cmake
# Fails unless the symbol table of MODULE (local symbols included) holds each
# of PRESENT and none of ABSENT: data and code that only tests use must not
# ship.  PRESENT shows that the table is there to look at (not stripped).
cmake_policy(VERSION 3.25)
string(REPLACE "," ";" PRESENT "${PRESENT}")
string(REPLACE "," ";" ABSENT "${ABSENT}")
include(${CMAKE_CURRENT_LIST_DIR}/defined_symbols.cmake)
icv_defined_symbols(names "${MODULE}")

set(problems)
foreach(name IN LISTS PRESENT)
  if(NOT name IN_LIST names)
    list(APPEND problems "missing: ${name}")
  endif()
endforeach()
foreach(name IN LISTS ABSENT)
  # C++ names may be mangled; any symbol containing the name counts.
  foreach(sym IN LISTS names)
    string(FIND "${sym}" "${name}" at)
    if(NOT at EQUAL -1)
      list(APPEND problems "present: ${sym}")
    endif()
  endforeach()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "${MODULE}:\n  ${problems}")
endif()
message(STATUS "${MODULE}: has ${PRESENT}; has none of ${ABSENT}")
