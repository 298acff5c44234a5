# ICV_TRANSLIT_PATH: where every converter looks for the transliteration
# library; compiled into the module, and where the library is installed.
#
# Left empty it follows CMAKE_INSTALL_PREFIX: a system install (prefix /usr
# or /usr/local) uses the fixed path /usr/lib/iconv/64/cjkv_translit.so.1;
# any other prefix DIR uses DIR/lib/iconv/64/cjkv_translit.so.1, so that an
# install into a directory of one's own is whole and needs no root.
set(ICV_SYSTEM_TRANSLIT_PATH "/usr/lib/iconv/64/cjkv_translit.so.1")
set(ICV_TRANSLIT_PATH "" CACHE STRING
  "Path at which each converter looks for the transliteration library (empty: from CMAKE_INSTALL_PREFIX)")
if(ICV_TRANSLIT_PATH STREQUAL "")
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
    set(ICV_TRANSLIT_PATH "${ICV_SYSTEM_TRANSLIT_PATH}")
  else()
    set(ICV_TRANSLIT_PATH "${CMAKE_INSTALL_PREFIX}/lib/iconv/64/cjkv_translit.so.1")
  endif()
endif()
# dlopen() searches the library path, and the current directory, for a name
# that is not absolute.
if(NOT IS_ABSOLUTE "${ICV_TRANSLIT_PATH}")
  message(FATAL_ERROR "ICV_TRANSLIT_PATH must be an absolute path, not '${ICV_TRANSLIT_PATH}'")
endif()
message(STATUS "Converters look for the transliteration library at ${ICV_TRANSLIT_PATH}")

# Installed below the prefix, the library follows an install-time --prefix
# like everything else; a path outside the prefix stays as it is.
cmake_path(GET ICV_TRANSLIT_PATH PARENT_PATH ICV_TRANSLIT_INSTALL_DIR)
cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${ICV_TRANSLIT_INSTALL_DIR}" NORMALIZE translit_below_prefix)
if(translit_below_prefix)
  cmake_path(RELATIVE_PATH ICV_TRANSLIT_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
endif()

# At install time: a prefix other than the configured one leaves converters
# that look for the library where this configuration put it.
if(translit_below_prefix)
  set(consequence "puts the library under \${CMAKE_INSTALL_PREFIX}, where they do not look: //TRANSLIT will find no library")
else()
  set(consequence "puts the library there, outside \${CMAKE_INSTALL_PREFIX}")
endif()
install(CODE "
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
    message(WARNING \"Installing into \${CMAKE_INSTALL_PREFIX}, but this build was configured \"
      \"for ${CMAKE_INSTALL_PREFIX}: its converters look for the transliteration library at \"
      \"${ICV_TRANSLIT_PATH}, and this install ${consequence}.  For a whole install under \"
      \"\${CMAKE_INSTALL_PREFIX}, configure the build with \"
      \"-DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} and install without --prefix.\")
  endif()
")
