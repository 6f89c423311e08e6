# vexa_add_program(NAME SOURCES... [ASSETS FILES...]): builds a vexa program
# once for every driver available to this build:
#   NAME-shot  headless, on vexa::shot, wherever the headless driver is
#   NAME       a window on the native desktop, on vexa::x11; where
#              vexa::wayland is built too, NAME-x11 is that program and NAME
#              runs NAME-wayland or NAME-x11, whichever display answers
#              (drivers/wayland/choose.cpp)
#   NAME-wayland  a window on a Wayland compositor, on vexa::wayland
#   NAME       on a Mac, on vexa::macos (AppKit), and NAME.app with
#              -DVEXA_MACOS_BUNDLE=ON
#   NAME-appkit  elsewhere, on the AppKit driver built on GNUstep, where
#              that is found (VEXA_APPKIT)
#   NAME.exe   a Windows GUI program in bin/, on vexa::win32 (in a native
#              Linux build with the MinGW-w64 cross compiler, in win32/bin/:
#              vexa's own tree, and a project of one's own with -DVEXA_WIN32=ON)
#   NAME.html  a web page beside NAME.js and NAME.wasm, on the web driver (in
#              a native build with emcc, in web/bin/: vexa's own tree, and a
#              project of one's own with -DVEXA_WEB=ON)
#
# Each program links vexa::image (loadImage) where it is built. The ASSETS,
# files a program loads by a relative path, are copied beside the headless
# program and the .exe, and compiled into the web program
# (drivers/web/embed.cmake), where loadImage finds each by its file name.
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

# On a Mac the program itself, and an application bundle beside it when
# asked for; elsewhere NAME-appkit, the same driver on GNUstep.
function(vexa_macos_program name)
  if(APPLE)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE vexa::macos)
    if(VEXA_MACOS_BUNDLE)
      add_executable(${name}-app MACOSX_BUNDLE ${ARGN})
      target_link_libraries(${name}-app PRIVATE vexa::macos)
      set_target_properties(${name}-app PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY
        ${CMAKE_BINARY_DIR}/bundles MACOSX_BUNDLE_BUNDLE_NAME ${name} MACOSX_BUNDLE_GUI_IDENTIFIER vexa.${name})
      vexa_link_image(${name}-app)
    endif()
  else()
    add_executable(${name}-appkit ${ARGN})
    target_link_libraries(${name}-appkit PRIVATE vexa::macos)
  endif()
endfunction()

# NAME-wayland, on the Wayland driver.
function(vexa_wayland_program name)
  add_executable(${name}-wayland ${ARGN})
  target_link_libraries(${name}-wayland PRIVATE vexa::wayland)
endfunction()

# A GUI executable (no console), in bin/ of the build tree.
function(vexa_win32_program name)
  add_executable(${name} WIN32 ${ARGN})
  target_link_libraries(${name} PRIVATE vexa::win32)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# Links vexa::image into program target, when this build has it.
function(vexa_link_image target)
  if(TARGET vexa::image)
    target_link_libraries(${target} PRIVATE vexa::image)
  endif()
endfunction()

# Copies the assets beside target's file after each build of it.
function(vexa_copy_assets target)
  foreach(asset IN LISTS ARGN)
    get_filename_component(asset ${asset} ABSOLUTE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${asset} $<TARGET_FILE_DIR:${target}>/
      VERBATIM)
  endforeach()
endfunction()

function(vexa_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 vexa "" "" "ASSETS")
  set(sources ${vexa_UNPARSED_ARGUMENTS})
  get_property(cross GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN)
  get_property(warned GLOBAL PROPERTY VEXA_NO_DRIVER_WARNED)
  if(NOT TARGET vexa::shot AND NOT TARGET vexa::x11 AND NOT TARGET vexa::macos AND NOT TARGET vexa::win32 AND NOT COMMAND vexa_web_program
     AND NOT cross AND NOT warned)
    message(WARNING "vexa: no driver is available here (the lines above say what is missing), so no program is built")
    set_property(GLOBAL PROPERTY VEXA_NO_DRIVER_WARNED TRUE)
  endif()
  if(TARGET vexa::shot)
    vexa_shot_program(${name} ${sources})
    vexa_link_image(${name}-shot)
    vexa_copy_assets(${name}-shot ${vexa_ASSETS})
  endif()
  if(TARGET vexa::macos)
    vexa_macos_program(${name} ${sources})
    if(APPLE)
      vexa_link_image(${name})
      vexa_copy_assets(${name} ${vexa_ASSETS})
    else()
      vexa_link_image(${name}-appkit)
      vexa_copy_assets(${name}-appkit ${vexa_ASSETS})
    endif()
  endif()
  # With both Linux window drivers, NAME-x11 and NAME-wayland, and NAME the
  # small program that runs the one for the display it finds.
  set(x11_name ${name})
  if(TARGET vexa::x11 AND TARGET vexa::wayland AND TARGET vexa::choose)
    set(x11_name ${name}-x11)
  endif()
  if(TARGET vexa::x11 AND NOT (APPLE AND TARGET vexa::macos))
    vexa_x11_program(${x11_name} ${sources})
    vexa_link_image(${x11_name})
    vexa_copy_assets(${x11_name} ${vexa_ASSETS})
  endif()
  if(TARGET vexa::wayland)
    vexa_wayland_program(${name} ${sources})
    vexa_link_image(${name}-wayland)
    vexa_copy_assets(${name}-wayland ${vexa_ASSETS})
  endif()
  if(NOT x11_name STREQUAL name)
    add_executable(${name} $<TARGET_OBJECTS:vexa::choose>)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
    add_dependencies(${name} ${name}-x11 ${name}-wayland)
  endif()
  if(TARGET vexa::win32)
    vexa_win32_program(${name} ${sources})
    vexa_link_image(${name})
    vexa_copy_assets(${name} ${vexa_ASSETS})
  endif()
  # A driver defined outside this file hooks in here with a function
  # vexa_<driver>_program(NAME SOURCES...) of the same form; the web driver
  # takes the assets as well (ASSETS FILES...), into the page's bundle.
  if(COMMAND vexa_web_program)
    if(vexa_ASSETS)
      vexa_web_program(${name} ${sources} ASSETS ${vexa_ASSETS})
    else()
      vexa_web_program(${name} ${sources})
    endif()
    vexa_link_image(${name})
  endif()
  # The Windows build of a native build (drivers/win32) runs only
  # when there are programs.
  set_property(GLOBAL APPEND PROPERTY VEXA_PROGRAMS ${name})
endfunction()
