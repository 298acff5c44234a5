# cmake "-DFILES=<file>;<file>..." -P needed_libraries.cmake
# Fails if any of the files needs the C++ runtime (libstdc++, and with it
# libm and libgcc_s) at load time: the module is loaded into C programs, and
# icvconv's start-up pays for every library the loader has to find, map and
# relocate.  Sanitizer runtimes and libc are fine.
set(unwanted "libstdc\\+\\+\\.so" "libm\\.so" "libgcc_s\\.so")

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
