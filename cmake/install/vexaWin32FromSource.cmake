# A project for Windows (a cross build with the toolchain file, or the
# Windows build of a native Linux build) finding a vexa installed for another
# system: the library and the Windows driver are built in the project from
# the sources installed with it, as the vexa source tree would build them.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/VexaExactFp.cmake)

set(_vexa_src ${PACKAGE_PREFIX_DIR}/@CMAKE_INSTALL_DATADIR@/vexa/src)
set(_vexa_sources @vexa_sources@)
list(TRANSFORM _vexa_sources PREPEND ${_vexa_src}/)
add_library(vexa_vexa STATIC ${_vexa_sources})
target_include_directories(vexa_vexa PUBLIC ${PACKAGE_PREFIX_DIR}/@CMAKE_INSTALL_INCLUDEDIR@/vexa)
set_target_properties(vexa_vexa PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
add_library(vexa_exact_fp INTERFACE)
target_compile_options(vexa_exact_fp INTERFACE ${vexa_exact_fp_flags})
target_link_libraries(vexa_vexa PRIVATE vexa_exact_fp)

set(_vexa_win32_sources @vexa_win32_sources@)
# Installed side by side: the tree's ../common/ is gone from the names.
list(TRANSFORM _vexa_win32_sources REPLACE "^.*/" "")
list(TRANSFORM _vexa_win32_sources PREPEND ${_vexa_src}/)
add_library(vexa_win32 OBJECT ${_vexa_win32_sources})
set_target_properties(vexa_win32 PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_link_libraries(vexa_win32 PUBLIC vexa_vexa vexa_exact_fp user32 gdi32 winmm)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_link_options(vexa_win32 INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# loadImage, where this machine has the decoder's header (Debian: libstb-dev).
find_path(VEXA_STB_INCLUDE_DIR stb_image.h HINTS /usr/include/stb PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH)
if(VEXA_STB_INCLUDE_DIR)
  add_library(vexa_image STATIC ${_vexa_src}/image.cpp)
  target_include_directories(vexa_image SYSTEM PRIVATE ${VEXA_STB_INCLUDE_DIR})
  set_target_properties(vexa_image PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_link_libraries(vexa_image PUBLIC vexa_vexa)
  add_library(vexa::image ALIAS vexa_image)
endif()

add_library(vexa::vexa ALIAS vexa_vexa)
add_library(vexa::exact_fp ALIAS vexa_exact_fp)
add_library(vexa::win32 ALIAS vexa_win32)
unset(_vexa_src)
unset(_vexa_sources)
unset(_vexa_win32_sources)
