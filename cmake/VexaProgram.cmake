# vexa_add_program(NAME SOURCES...): builds a vexa program once for every
# driver available in this build:
#   NAME-shot  headless (cmake/drvshot.cmake), wherever the headless driver is
#   NAME       a window on the native desktop, with the X11 driver
#   NAME.exe   a Windows GUI program (cmake/drvwin32.cmake)
#   NAME.html  a web page, with NAME.js and NAME.wasm (cmake/drvweb.cmake)
#
# A project of its own can use it too: add_subdirectory() of the vexa source
# tree, then vexa_add_program() for each program (see the README).
function(vexa_add_program name)
  # Headless: NAME-shot.
  if(TARGET vexa_shot)
    add_executable(${name}-shot ${ARGN})
    target_link_libraries(${name}-shot PRIVATE vexa_shot)
  endif()

  # Linux: NAME, a program on the X11 driver (cmake/drvx11.cmake).
  if(COMMAND vexa_x11_program)
    vexa_x11_program(${name} ${ARGN})
  endif()

  # Windows: NAME.exe, a GUI program on the Win32 driver (cmake/drvwin32.cmake).
  if(COMMAND vexa_win32_program)
    vexa_win32_program(${name} ${ARGN})
  endif()

  # Web: NAME.html with NAME.js and NAME.wasm (cmake/drvweb.cmake).
  if(COMMAND vexa_web_program)
    vexa_web_program(${name} ${ARGN})
  endif()
endfunction()
