# The Linux driver on X11 (vexa/drvx11.cpp).
#
# When Xlib and libXext (for MIT-SHM) are found, this defines the driver
# target vexa::x11 (vexa_x11), which holds main; vexa_add_program builds NAME
# on it. What it links is told to cmake/install.cmake as the headless
# driver's is (cmake/drvshot.cmake).
if(NOT WIN32 AND NOT EMSCRIPTEN)
  find_package(X11)
  if(X11_FOUND AND X11_Xext_FOUND)
    add_library(vexa_x11 OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvx11.cpp)
    target_link_libraries(vexa_x11 PUBLIC vexa vexa_exact_fp X11::X11 X11::Xext)
    set_target_properties(vexa_x11 PROPERTIES EXPORT_NAME x11)
    add_library(vexa::x11 ALIAS vexa_x11)
    set(vexa_x11_packages "X11")
    set(vexa_x11_targets X11::X11 X11::Xext)
    set(vexa_x11_libs "-lX11 -lXext")
    set(vexa_x11_debian "libx11-dev, libxext-dev")
  else()
    message(STATUS "vexa: Xlib or libXext not found (Debian: libx11-dev libxext-dev), the X11 programs are not built")
  endif()
endif()
