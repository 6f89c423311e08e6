# The whole project built once more for another platform (Windows with
# MinGW-w64, the web with Emscripten), as an external project inside the
# normal build: used by drivers/win32 and drivers/web for vexa's own tree
# and, when asked (-DVEXA_WIN32=ON, -DVEXA_WEB=ON), for a project of one's own.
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
