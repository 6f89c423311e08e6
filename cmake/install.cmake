# What `cmake --install` puts under the prefix:
#   include/vexa/vexa.h                 the header
#   lib/libvexa.a                       the library
#   lib/libvexa-image.a                 loadImage (vexa::image), where stb_image was found
#   lib/libvexa-<driver>.a              each driver built here, for pkg-config
#   lib/vexa/<driver>/                  the same driver as an object file, for CMake
#   lib/cmake/vexa/                     the CMake package: find_package(vexa CONFIG
#                                       [COMPONENTS <driver>...]), then vexa_add_program
#   lib/pkgconfig/vexa.pc               the library alone
#   lib/pkgconfig/vexa-<driver>.pc      the library with a driver (shot, x11, wayland, macos),
#                                       linked without link-time optimisation
#   lib/pkgconfig/vexa-<driver>-lto.pc  the same, the optimisation left to the
#                                       program's flags (g++ -flto)
#   share/vexa/src/                     the library's and the Windows driver's sources,
#                                       for a project for Windows (below)
#   bin/vexa-run                        the runner: vexa-run prog.cpp
#   share/doc/vexa/                     the README, docs/ (the cheatsheet, the
#                                       other notes, the pictures) and the
#                                       examples' sources, as in the tree
# <driver> is shot, x11, wayland or win32, whichever this build has.
include(CMakePackageConfigHelpers)

set(vexa_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vexa)

install(FILES ${PROJECT_SOURCE_DIR}/vexa/vexa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa)
set(vexa_installed_targets vexa vexa_exact_fp)
set(vexa_pc_image "")
if(TARGET vexa_image)
  list(APPEND vexa_installed_targets vexa_image)
  set(vexa_pc_image "-lvexa-image")
endif()
install(TARGETS ${vexa_installed_targets} EXPORT vexaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT vexaTargets NAMESPACE vexa:: DESTINATION ${vexa_cmake_dir})

string(JOIN " " vexa_pc_cflags ${vexa_exact_fp_flags})
# The installed objects hold GCC's link-time code beside their machine code
# (CMakeLists.txt); a program links the machine code, in a fraction of a
# second, unless it asks for the optimisation itself.
set(vexa_no_lto "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(vexa_no_lto -fno-lto)
endif()
# The pkg-config files find the prefix from where they are, so that an
# install with `cmake --install --prefix DIR` works wherever DIR is.
file(RELATIVE_PATH vexa_pc_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" vexa_pc_prefix "${vexa_pc_prefix}")

# Each driver (cmake/VexaDriver.cmake says what it links): its object file
# and export set (a component of the package), what finding its own
# dependencies takes, and, where it has linker flags, a static library
# holding the same object (a driver's object is always linked, since the
# library calls it) and its pkg-config files.
get_property(vexa_drivers GLOBAL PROPERTY VEXA_DRIVERS)
foreach(vexa_drv IN LISTS vexa_drivers)
  set(target vexa_${vexa_drv})
  # The chooser between a program's two Linux displays (NAME, which runs
  # NAME-wayland or NAME-x11) comes with the Wayland driver.
  set(vexa_drv_also "")
  if(vexa_drv STREQUAL "wayland" AND TARGET vexa_choose)
    set(vexa_drv_also vexa_choose)
  endif()
  install(TARGETS ${target} ${vexa_drv_also} EXPORT vexa-${vexa_drv}Targets
    OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/vexa/${vexa_drv})
  install(EXPORT vexa-${vexa_drv}Targets NAMESPACE vexa:: DESTINATION ${vexa_cmake_dir})
  get_target_property(vexa_drv_packages ${target} VEXA_PACKAGES)
  get_target_property(vexa_drv_link ${target} VEXA_LINK)
  set(vexa_drv_imported ${vexa_drv_link})
  list(FILTER vexa_drv_imported INCLUDE REGEX "::")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexaDriverDependencies.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vexa-${vexa_drv}Dependencies.cmake @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa-${vexa_drv}Dependencies.cmake DESTINATION ${vexa_cmake_dir})

  get_target_property(vexa_drv_libs ${target} VEXA_LIBS)
  if(vexa_drv_libs)
    add_library(${target}_archive STATIC $<TARGET_OBJECTS:${target}>)
    set_target_properties(${target}_archive PROPERTIES OUTPUT_NAME vexa-${vexa_drv})
    install(TARGETS ${target}_archive ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set(VEXA_PC_DRIVER ${vexa_drv})
    set(VEXA_PC_LIBS "${vexa_drv_libs}")
    # vexa-DRIVER links the library's machine code; vexa-DRIVER-lto leaves
    # the link-time optimisation to the program's own flags (-flto).
    foreach(vexa_pc_flavour "" "-lto")
      set(VEXA_PC_NAME vexa-${vexa_drv}${vexa_pc_flavour})
      set(VEXA_PC_LTO "")
      if(vexa_pc_flavour STREQUAL "")
        set(VEXA_PC_LTO "${vexa_no_lto}")
      endif()
      configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexa-driver.pc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${VEXA_PC_NAME}.pc @ONLY)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VEXA_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    endforeach()
    set(vexa_${vexa_drv}_libs "${vexa_drv_libs}")
  endif()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexaWin32FromSource.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vexaWin32FromSource.cmake @ONLY)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/vexaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexaConfig.cmake INSTALL_DESTINATION ${vexa_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vexaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vexaConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VexaProgram.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VexaExactFp.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VexaWin32Cross.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VexaSubBuild.cmake
  ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
  ${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vexaWin32FromSource.cmake
  DESTINATION ${vexa_cmake_dir})

# The sources of the library and of the Windows driver (with its recorder
# and the GIF encoder of drivers/common), from which a project for Windows
# builds them when this install is for another system.
if(NOT WIN32)
  install(FILES ${vexa_source_paths} ${PROJECT_SOURCE_DIR}/vexa/drawmode.h ${PROJECT_SOURCE_DIR}/vexa/internal.h
    ${PROJECT_SOURCE_DIR}/vexa/image.cpp ${PROJECT_SOURCE_DIR}/vexa/imagedecode.h ${vexa_win32_source_paths}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vexa/src)
endif()

# What a newcomer reads and starts from, laid out as in the tree so that the
# README's links and pictures work where it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  FILES_MATCHING PATTERN "*.cpp" PATTERN "*.input" PATTERN "*.png")

# The runner, with this build's compiler and flags.
if(UNIX)
  set(vexa_have_x11 0)
  set(vexa_have_wayland 0)
  set(vexa_have_shot 0)
  if(TARGET vexa_x11)
    set(vexa_have_x11 1)
  endif()
  if(TARGET vexa_wayland)
    set(vexa_have_wayland 1)
  endif()
  if(TARGET vexa_shot)
    set(vexa_have_shot 1)
  endif()
  set(vexa_have_macos 0)
  if(TARGET vexa_macos AND APPLE)
    set(vexa_have_macos 1)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexa-run.in ${CMAKE_CURRENT_BINARY_DIR}/vexa-run @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/vexa-run DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# A Debian package of the same files, installed under /usr:
#   cpack -G DEB --config <build>/CPackConfig.cmake
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VENDOR "vexa")
set(CPACK_PACKAGE_CONTACT "vexa developers <vexa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small graphics-and-text library for short procedural C++ programs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What a program built on the installed drivers links, and the compiler.
set(vexa_deb_depends "g++")
foreach(vexa_drv IN LISTS vexa_drivers)
  get_target_property(vexa_drv_debian vexa_${vexa_drv} VEXA_DEBIAN)
  if(vexa_drv_debian)
    string(APPEND vexa_deb_depends ", ${vexa_drv_debian}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vexa_deb_depends}")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
include(CPack)
