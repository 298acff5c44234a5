# Building conversion modules (FROM%TO.so) from the engine, the encodings and
# one glue source, and the link settings every shared object of the tree uses.
#
# GNU make reads a '%' in a rule's target as a pattern: with the Unix
# Makefiles generator a target file or an object file whose name holds a '%'
# gets rules that never rebuild it (or never build its objects at all).  So
# no file that make builds carries a '%': the glue is compiled through a
# wrapper source of a plain name, the module is linked under the target's
# name, and a step of the same link rule copies it to the name the framework
# loads.  Ninja builds the same way, so both generators produce the same tree.

# icv_link_exports(<target> <version script>)
# A shared object that exports only what its version script lists and, unless
# ICV_LINK_NO_UNDEFINED is off, leaves no symbol undefined.  Linked
# --as-needed: the module, the framework library and the transliteration
# library use nothing of libstdc++, so loading them does not load it (and
# libm and libgcc_s) into the caller's process.  Linked -Bsymbolic: its own
# uses of the names it exports are bound to its own definitions at link
# time.  Both modules export the engine's entry points and descriptors; a
# process that loads them with RTLD_GLOBAL would otherwise bind the second
# module's calls of _generic_iconv_open or _icv_close, and its converters'
# descriptor pointers, to the first module's copies.
function(icv_link_exports target version_script)
  target_link_options(${target} PRIVATE -Wl,--version-script=${version_script} -Wl,--as-needed
    -Wl,-Bsymbolic)
  if(ICV_LINK_NO_UNDEFINED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endfunction()

# icv_glue_objects(<var> <glue source>)
# The object library of one glue source, made once however many modules use it.
function(icv_glue_objects var glue)
  get_filename_component(glue "${glue}" ABSOLUTE)
  get_filename_component(stem "${glue}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${stem}" id)
  set(lib icv_glue_${id})
  if(NOT TARGET ${lib})
    set(wrapper "${CMAKE_BINARY_DIR}/glue/${id}.cpp")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#include \"${glue}\"\n" @ONLY)
    add_library(${lib} OBJECT "${wrapper}")
    target_include_directories(${lib} PRIVATE ${ICV_MODULE_SOURCE_DIR})
    target_compile_options(${lib} PRIVATE ${ICV_MODULE_CXX_OPTIONS})
    set_target_properties(${lib} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  set(${var} ${lib} PARENT_SCOPE)
endfunction()

# icv_module_file(<shared library target> <dir> <file name>)
# Gives the library the file name the framework loads, FROM%TO.so in <dir>.
# make reads a '%' in a rule's target as a pattern, so the library is linked
# under its target's name and copied to <dir>/<file name> by the same rule;
# the path is the target property ICV_MODULE_FILE.
function(icv_module_file target dir name)
  set(module_file "${dir}/${name}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${target} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linked-modules
    ICV_MODULE_FILE "${module_file}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${module_file}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${module_file}")
endfunction()

# icv_add_module(<target> GLUE <source> TRANSLIT <path>
#                [NAME <file name> OUTPUT_DIRECTORY <dir> [VERSION_SCRIPT <map>] [INSTALL]]
#                [STATIC])
# A copy of a conversion module: the engine, the encodings, the kernels and
# the glue, whose converters look for the transliteration library at TRANSLIT.
#   shared (default)  the loadable module <OUTPUT_DIRECTORY>/<NAME>, e.g.
#                     UTF-8%GB2312.so; its path is the target property
#                     ICV_MODULE_FILE.  INSTALL installs it into
#                     ICV_MODULE_INSTALL_DIR under the same name.
#   STATIC            a static library of the same code, for programs that
#                     call its internals (unit tests, fuzzers).
function(icv_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "STATIC;INSTALL"
    "GLUE;TRANSLIT;NAME;OUTPUT_DIRECTORY;VERSION_SCRIPT" "")
  if(NOT ARG_GLUE OR NOT DEFINED ARG_TRANSLIT OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "icv_add_module(${target}): needs GLUE and TRANSLIT "
                        "(unparsed: ${ARG_UNPARSED_ARGUMENTS})")
  endif()
  icv_glue_objects(glue ${ARG_GLUE})
  set(sources
    $<TARGET_OBJECTS:icv_engine> $<TARGET_OBJECTS:icv_encodings> $<TARGET_OBJECTS:${glue}>
    ${ICV_MODULE_SOURCE_DIR}/generic_iconv/translit_path.cpp)

  if(ARG_STATIC)
    add_library(${target} STATIC ${sources} $<TARGET_OBJECTS:icv_kernels>)
    target_include_directories(${target} PUBLIC ${ICV_MODULE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  else()
    if(NOT ARG_NAME OR NOT ARG_OUTPUT_DIRECTORY)
      message(FATAL_ERROR "icv_add_module(${target}): a shared module needs NAME and OUTPUT_DIRECTORY")
    endif()
    if(NOT ARG_VERSION_SCRIPT)
      set(ARG_VERSION_SCRIPT ${ICV_MODULE_SOURCE_DIR}/module.map)
    endif()
    add_library(${target} SHARED ${sources})
    target_include_directories(${target} PRIVATE ${ICV_MODULE_SOURCE_DIR})
    # From the archive the linker takes only the kernels of the module's own
    # direction: the other direction's code and tables stay out.
    target_link_libraries(${target} PRIVATE icv_kernels_archive ${CMAKE_DL_LIBS})
    icv_link_exports(${target} ${ARG_VERSION_SCRIPT})
    icv_module_file(${target} ${ARG_OUTPUT_DIRECTORY} ${ARG_NAME})
    if(ARG_INSTALL)
      install(PROGRAMS "${ARG_OUTPUT_DIRECTORY}/${ARG_NAME}" DESTINATION ${ICV_MODULE_INSTALL_DIR})
    endif()
  endif()
  target_compile_definitions(${target} PRIVATE ICV_TRANSLIT_PATH="${ARG_TRANSLIT}")
  target_compile_options(${target} PRIVATE ${ICV_MODULE_CXX_OPTIONS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
