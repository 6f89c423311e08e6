# vexa_add_program(NAME SOURCES...): builds a vexa program once for every
# driver available to this build:
#   NAME-shot  headless, on vexa::shot, wherever the headless driver is
#   NAME       a window on the native desktop, on vexa::x11
#   NAME.exe   a Windows GUI program in bin/, on vexa::win32 (in a native
#              Linux build with the MinGW-w64 cross compiler, in win32/bin/:
#              vexa's own tree, and a project of one's own with -DVEXA_WIN32=ON)
#
# The same function serves vexa's own tree, a project that adds the vexa
# source tree (add_subdirectory or FetchContent) and one that finds the
# installed package (find_package(vexa CONFIG)). Each driver's part is a
# function vexa_<driver>_program(NAME SOURCES...) of its own.

function(vexa_shot_program name)
  add_executable(${name}-shot ${ARGN})
  target_link_libraries(${name}-shot PRIVATE vexa::shot)
endfunction()

function(vexa_x11_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vexa::x11)
endfunction()

# A GUI executable (no console), in bin/ of the build tree.
function(vexa_win32_program name)
  add_executable(${name} WIN32 ${ARGN})
  target_link_libraries(${name} PRIVATE vexa::win32)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

function(vexa_add_program name)
  get_property(cross GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN)
  get_property(warned GLOBAL PROPERTY VEXA_NO_DRIVER_WARNED)
  if(NOT TARGET vexa::shot AND NOT TARGET vexa::x11 AND NOT TARGET vexa::win32 AND NOT COMMAND vexa_web_program
     AND NOT cross AND NOT warned)
    message(WARNING "vexa: no driver is available here (the lines above say what is missing), so no program is built")
    set_property(GLOBAL PROPERTY VEXA_NO_DRIVER_WARNED TRUE)
  endif()
  if(TARGET vexa::shot)
    vexa_shot_program(${name} ${ARGN})
  endif()
  if(TARGET vexa::x11)
    vexa_x11_program(${name} ${ARGN})
  endif()
  if(TARGET vexa::win32)
    vexa_win32_program(${name} ${ARGN})
  endif()
  # A driver defined outside this file hooks in here with a function
  # vexa_<driver>_program(NAME SOURCES...) of the same form.
  if(COMMAND vexa_web_program)
    vexa_web_program(${name} ${ARGN})
  endif()
  # The Windows build of a native build (drivers/win32) runs only
  # when there are programs.
  set_property(GLOBAL APPEND PROPERTY VEXA_PROGRAMS ${name})
endfunction()
