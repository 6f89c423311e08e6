# What `cmake --install` puts under the prefix:
#   include/vexa/vexa.h                 the header
#   lib/libvexa.a                       the library
#   lib/libvexa-image.a                 loadImage (vexa::image), where stb_image was found
#   lib/libvexa-<driver>.a              each driver built here, for pkg-config
#   lib/vexa/<driver>/                  the same driver as an object file, for CMake
#   lib/cmake/vexa/                     the CMake package: find_package(vexa CONFIG
#                                       [COMPONENTS <driver>...]), then vexa_add_program
#   lib/pkgconfig/vexa.pc               the library alone
#   lib/pkgconfig/vexa-<driver>.pc      the library with a driver (shot, x11, wayland)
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
# The pkg-config files find the prefix from where they are, so that an
# install with `cmake --install --prefix DIR` works wherever DIR is.
file(RELATIVE_PATH vexa_pc_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" vexa_pc_prefix "${vexa_pc_prefix}")

# Each driver: its object file and export set (a component of the package),
# a static library holding the same object (a driver's object is always
# linked, since the library calls it), and its pkg-config file.
set(vexa_drivers "")
foreach(drv shot x11 wayland win32)
  if(NOT TARGET vexa_${drv})
    continue()
  endif()
  list(APPEND vexa_drivers ${drv})
  install(TARGETS vexa_${drv} ${vexa_${drv}_also} EXPORT vexa-${drv}Targets
    OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/vexa/${drv})
  install(EXPORT vexa-${drv}Targets NAMESPACE vexa:: DESTINATION ${vexa_cmake_dir})
  # What finding the driver's own dependencies takes, for the package.
  set(vexa_driver_packages "")
  foreach(pkg IN LISTS vexa_${drv}_packages)
    string(APPEND vexa_driver_packages "find_package(${pkg} QUIET)\n")
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vexa-${drv}Dependencies.cmake
    "# Finds what the ${drv} driver links; _vexa_ok tells whether all of it is here.\n"
    "${vexa_driver_packages}${vexa_${drv}_find}set(_vexa_ok TRUE)\n"
    "foreach(_vexa_t ${vexa_${drv}_targets})\n"
    "  if(NOT TARGET \${_vexa_t})\n    set(_vexa_ok FALSE)\n  endif()\nendforeach()\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa-${drv}Dependencies.cmake DESTINATION ${vexa_cmake_dir})

  if(NOT drv STREQUAL "win32")
    add_library(vexa_${drv}_archive STATIC $<TARGET_OBJECTS:vexa_${drv}>)
    set_target_properties(vexa_${drv}_archive PROPERTIES OUTPUT_NAME vexa-${drv})
    install(TARGETS vexa_${drv}_archive ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set(VEXA_PC_DRIVER ${drv})
    set(VEXA_PC_LIBS "${vexa_${drv}_libs}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vexa-driver.pc.in
      ${CMAKE_CURRENT_BINARY_DIR}/vexa-${drv}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa-${drv}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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

# Every library and driver installed holds machine code beside GCC's
# link-time code (-ffat-lto-objects), so that it also links into programs
# built without link-time optimisation. The runner links that machine code, in
# a fraction of a second, rather than optimising the whole library again for
# every program (some 3 s).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(vexa_dir vexa drivers/shot drivers/x11 drivers/wayland)
    get_property(vexa_dir_targets DIRECTORY ${PROJECT_SOURCE_DIR}/${vexa_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(vexa_target IN LISTS vexa_dir_targets)
      get_target_property(vexa_type ${vexa_target} TYPE)
      if(vexa_type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
        target_compile_options(${vexa_target} PRIVATE $<$<CONFIG:Release>:-ffat-lto-objects>)
      endif()
    endforeach()
  endforeach()
endif()

# The runner, with this build's compiler and flags.
if(UNIX)
  set(vexa_run_lto "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(vexa_run_lto -fno-lto)
  endif()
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
foreach(drv IN LISTS vexa_drivers)
  if(vexa_${drv}_debian)
    string(APPEND vexa_deb_depends ", ${vexa_${drv}_debian}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vexa_deb_depends}")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
include(CPack)
