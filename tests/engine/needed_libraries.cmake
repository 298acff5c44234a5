# cmake "-DFILES=<file>;<file>..." [-DALSO_UNWANTED=<regex>;...] [-DNO_RUNPATH=ON]
#       -P needed_libraries.cmake
# Fails if any of the files needs the C++ runtime (libstdc++, and with it
# libm and libgcc_s) at load time: the module is loaded into C programs, and
# icvconv's start-up pays for every library the loader has to find, map and
# relocate.  Sanitizer runtimes and libc are fine.  ALSO_UNWANTED: more
# libraries that none may need; NO_RUNPATH: none may have a RUNPATH or RPATH.
set(unwanted "libstdc\\+\\+\\.so" "libm\\.so" "libgcc_s\\.so" ${ALSO_UNWANTED})

find_program(READELF readelf REQUIRED)
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not found: '${file}'")
  endif()
  execute_process(COMMAND ${READELF} -d "${file}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file} (${rc}): ${err}")
  endif()
  if(NOT listing MATCHES "Dynamic section")
    message(FATAL_ERROR "${file}: no dynamic section; readelf output not understood")
  endif()
  if(NO_RUNPATH AND listing MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*")
    message(FATAL_ERROR "${file} has a run path: ${CMAKE_MATCH_0}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${listing}")
  foreach(entry IN LISTS needed)
    foreach(lib IN LISTS unwanted)
      if(entry MATCHES "${lib}")
        message(FATAL_ERROR "${file} needs ${entry}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "${file}: ${needed}")
endforeach()
