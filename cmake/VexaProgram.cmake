# vexa_add_program(NAME SOURCES...): builds a vexa program once for every
# driver available in this build.
function(vexa_add_program name)
  # Filled in as the drivers land.

  # Linux: NAME, a program on the X11 driver (cmake/drvx11.cmake).
  if(COMMAND vexa_x11_program)
    vexa_x11_program(${name} ${ARGN})
  endif()

  # Windows: NAME.exe, a GUI program on the Win32 driver (cmake/drvwin32.cmake).
  if(COMMAND vexa_win32_program)
    vexa_win32_program(${name} ${ARGN})
  endif()
endfunction()
