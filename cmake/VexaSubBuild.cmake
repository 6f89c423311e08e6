# The whole project built once more for another platform (Windows with
# MinGW-w64, the web with Emscripten), as an external project inside the
# normal build: used by drivers/win32 (cmake/VexaWin32Cross.cmake) and
# drivers/web for vexa's own tree and, when asked (-DVEXA_WIN32=ON,
# -DVEXA_WEB=ON), for a project of one's own.
#
# The sub-build is configured as the parent was: every cache entry of the
# parent reaches it with its type, through an initial cache (so that an
# entry the sub-build does not read draws no warning), but for what is the
# host's alone: CMake's own settings, what the find commands found here, and
# FetchContent's base directory (each build fetches into its own).
include_guard(GLOBAL)

# vexa_given_cache_args(VAR): the parent's entries as -DNAME:TYPE=value, for
# ExternalProject's CMAKE_CACHE_ARGS (which writes each into a set() in
# quotes, hence the escapes).
function(vexa_given_cache_args var)
  set(args "")
  get_property(entries DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY CACHE_VARIABLES)
  foreach(entry IN LISTS entries)
    get_property(type CACHE ${entry} PROPERTY TYPE)
    get_property(help CACHE ${entry} PROPERTY HELPSTRING)
    set(value "$CACHE{${entry}}")
    if(entry MATCHES "^CMAKE_" OR type MATCHES "^(INTERNAL|STATIC)$" OR entry STREQUAL "FETCHCONTENT_BASE_DIR"
       OR value MATCHES "-NOTFOUND$")
      continue()
    endif()
    # A find command's result keeps the command's own help text.
    if(type MATCHES "PATH$" AND (help MATCHES "^Path to a (program|library|file)\\.$"
       OR help MATCHES "^The directory containing a CMake configuration file for "))
      continue()
    endif()
    # An entry given untyped (-DNAME=value) and never declared stays a string.
    if(type STREQUAL "UNINITIALIZED")
      set(type STRING)
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    list(APPEND args "-D${entry}:${type}=${value}")
  endforeach()
  set(${var} "${args}" PARENT_SCOPE)
endfunction()

# vexa_sub_build(NAME DIR TOOLCHAIN ENTRIES...): the project of the top
# directory as external project NAME, built in DIR with the toolchain file
# TOOLCHAIN, its cache the parent's and then ENTRIES (-DNAME:TYPE=value),
# which take precedence. Part of the normal build; its own build decides what
# is out of date.
function(vexa_sub_build name dir toolchain)
  vexa_given_cache_args(given)
  set(type ${CMAKE_BUILD_TYPE})
  if(NOT type)
    set(type Release)
  endif()
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_CACHE_ARGS
      ${given}
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain}
      -DCMAKE_BUILD_TYPE:STRING=${type}
      ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()

# vexa_fetched_args(VAR): when this vexa was fetched with FetchContent, the
# entry that makes a sub-build use this same copy instead of fetching it
# again (FetchContent builds it in <name>-build, which gives the name);
# otherwise nothing. Called in vexa's own directory.
function(vexa_fetched_args var)
  set(args "")
  get_filename_component(bin_name ${PROJECT_BINARY_DIR} NAME)
  if(NOT PROJECT_IS_TOP_LEVEL AND DEFINED FETCHCONTENT_BASE_DIR AND bin_name MATCHES "^(.+)-build$")
    string(TOUPPER "${CMAKE_MATCH_1}" fetch_name)
    set(args "-DFETCHCONTENT_SOURCE_DIR_${fetch_name}:PATH=${PROJECT_SOURCE_DIR}")
  endif()
  set(${var} "${args}" PARENT_SCOPE)
endfunction()

# vexa_platform_build(NAME DIR TOOLCHAIN [ALWAYS] [LATE PROPERTY]
#                     [ENTRIES...]): the sub-build NAME of the project for
# another platform, set up once the top directory has been read, in its
# scope, so that it is part of the normal build even when vexa was added with
# EXCLUDE_FROM_ALL and sees every cache entry the project made. It runs only
# when the project has programs (vexa_add_program), or ALWAYS. Each sub-build
# has no sanitizers, no tests, no install and no benchmarks of its own, and
# the parent's -Werror; the ENTRIES (-DNAME:TYPE=value) come after, and the
# LATE global property, read when the sub-build is set up, is passed as the
# BOOL entry of the same name.
function(vexa_platform_build name dir toolchain)
  cmake_parse_arguments(PARSE_ARGV 3 sub "ALWAYS" "LATE" "")
  set(werror OFF)
  if(VEXA_WERROR)
    set(werror ON)
  endif()
  set_property(GLOBAL PROPERTY VEXA_PLATFORM_BUILD_${name}
    ${dir} ${toolchain} ${sub_ALWAYS}
    -DVEXA_WERROR:BOOL=${werror} -DVEXA_SANITIZE:BOOL=OFF -DBUILD_TESTING:BOOL=OFF
    -DVEXA_INSTALL:BOOL=OFF -DVEXA_BENCH:BOOL=OFF ${sub_UNPARSED_ARGUMENTS})
  set_property(GLOBAL PROPERTY VEXA_PLATFORM_BUILD_${name}_LATE ${sub_LATE})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL vexa_platform_build_now [[${name}]])")
endfunction()

function(vexa_platform_build_now name)
  get_property(entries GLOBAL PROPERTY VEXA_PLATFORM_BUILD_${name})
  get_property(late GLOBAL PROPERTY VEXA_PLATFORM_BUILD_${name}_LATE)
  list(POP_FRONT entries dir toolchain always)
  get_property(programs GLOBAL PROPERTY VEXA_PROGRAMS)
  if(NOT programs AND NOT always STREQUAL "TRUE")
    return()
  endif()
  foreach(prop IN LISTS late)
    get_property(value GLOBAL PROPERTY ${prop})
    if(NOT value)
      set(value OFF)
    endif()
    list(APPEND entries -D${prop}:BOOL=${value})
  endforeach()
  vexa_sub_build(${name} ${dir} ${toolchain} ${entries})
endfunction()
