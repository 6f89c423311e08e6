# The web driver (vexa/drvweb.cpp with vexa/drvweb.js): programs compiled to
# WebAssembly with Emscripten, each a page NAME.html beside NAME.js and
# NAME.wasm, the three files a web server needs.
#
# In a build configured with emcmake (Emscripten's toolchain) this defines the
# driver target vexa_web and vexa_web_program(NAME SOURCES...), which
# vexa_add_program calls. The pages land in bin/ of the build tree.
#
# In a native build of vexa's own tree, when emcc is found, the same tree is
# also built with Emscripten as an external project in web/ of the build
# tree, so that the pages are part of the normal build and the tests can load
# them in a browser (VEXA_WEB_BIN_DIR tells them where).

if(EMSCRIPTEN)
  # The tests run natively, against the pages of this build; and what a
  # web build makes goes on a web server, not under an install prefix.
  set(BUILD_TESTING OFF)
  set(VEXA_INSTALL OFF)

  set(vexa_web_src ${CMAKE_CURRENT_LIST_DIR}/../vexa)
  add_library(vexa_web OBJECT ${vexa_web_src}/drvweb.cpp)
  target_link_libraries(vexa_web PUBLIC vexa vexa_exact_fp)
  # Asyncify lets the pump and a read of standard input give the browser
  # its turn in the middle of the program. The frames it unwinds are saved
  # in a buffer taken for each yield: 1 MiB holds a wait some ten thousand
  # calls deep (the default 4 KiB, a few hundred), and costs nothing that a
  # waiting program would notice. No file system: standard input is the
  # page's line field (fd_read in drvweb.js).
  target_link_options(vexa_web INTERFACE
    -sASYNCIFY
    "-sASYNCIFY_IMPORTS=[\"vxw_sleep\",\"wasi_snapshot_preview1.fd_read\"]"
    -sASYNCIFY_STACK_SIZE=1048576
    -sALLOW_MEMORY_GROWTH=1
    -sENVIRONMENT=web
    -sFILESYSTEM=0
    "SHELL:--js-library ${vexa_web_src}/drvweb.js")
  # In the cache, so that a project that adds the vexa tree sees it too.
  set(VEXA_WEB_BIN_DIR ${CMAKE_BINARY_DIR}/bin CACHE INTERNAL "Where the web programs land")

  # emcc runs Node.js to optimise the JavaScript it writes, and Debian keeps
  # the modules it needs (acorn) where Node.js does not look by itself.
  set(VEXA_WEB_NODE_PATH "" CACHE INTERNAL "NODE_PATH for emcc's link step")
  if(NOT DEFINED ENV{NODE_PATH})
    foreach(dir /usr/share/nodejs /usr/lib/nodejs)
      if(EXISTS ${dir}/acorn)
        set(VEXA_WEB_NODE_PATH ${dir} CACHE INTERNAL "NODE_PATH for emcc's link step")
        break()
      endif()
    endforeach()
  endif()

  # NAME.js and NAME.wasm, and the page NAME.html that loads them, in bin/.
  # The ASSETS are compiled into the program (cmake/VexaEmbed.cmake), where
  # loadImage finds them by file name: the page needs no file system, and
  # standard input stays the page's line field.
  function(vexa_web_program name)
    cmake_parse_arguments(PARSE_ARGV 1 web "" "" "ASSETS")
    # Called from any directory: the driver's files are found from here.
    set(src ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../vexa)
    set(sources ${web_UNPARSED_ARGUMENTS})
    if(web_ASSETS)
      set(assets "")
      foreach(asset IN LISTS web_ASSETS)
        get_filename_component(asset ${asset} ABSOLUTE)
        list(APPEND assets ${asset})
      endforeach()
      set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets.cpp)
      add_custom_command(OUTPUT ${embedded}
        COMMAND ${CMAKE_COMMAND} -DOUT=${embedded} "-DASSETS=${assets}"
          -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VexaEmbed.cmake
        DEPENDS ${assets} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VexaEmbed.cmake
        VERBATIM)
      list(APPEND sources ${embedded})
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE vexa_web)
    set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${VEXA_WEB_BIN_DIR}
      SUFFIX .js
      LINK_DEPENDS ${src}/drvweb.js)
    if(VEXA_WEB_NODE_PATH)
      set_property(TARGET ${name} PROPERTY CXX_LINKER_LAUNCHER
        ${CMAKE_COMMAND} -E env NODE_PATH=${VEXA_WEB_NODE_PATH})
    endif()
    # The page goes beside them when the program is built, and only then.
    set(VEXA_WEB_NAME ${name})
    configure_file(${src}/drvweb.html ${CMAKE_CURRENT_BINARY_DIR}/${name}.html @ONLY)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_BINARY_DIR}/${name}.html ${VEXA_WEB_BIN_DIR}/
      VERBATIM)
  endfunction()

  # The pages that the browser tests of a native build load.
  option(VEXA_WEB_TEST_PROGRAMS "Build the web test programs of tests/web" OFF)
  if(VEXA_WEB_TEST_PROGRAMS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/web ${CMAKE_BINARY_DIR}/tests/web)
  endif()
elseif(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND PROJECT_IS_TOP_LEVEL)
  # vexa's own tree only: a project of one's own builds its web programs
  # with emcmake (see the README). VEXA_WEB=OFF turns it off.
  option(VEXA_WEB "Also build the web programs when emcc is found" ON)
  set(vexa_em_toolchain "")
  if(VEXA_WEB)
    find_program(VEXA_EMCC emcc)
  endif()
  if(VEXA_WEB AND VEXA_EMCC)
    # Emscripten's toolchain file, beside emcc's real location.
    get_filename_component(vexa_emcc_real ${VEXA_EMCC} REALPATH)
    get_filename_component(vexa_em_root ${vexa_emcc_real} DIRECTORY)
    set(vexa_em_toolchain ${vexa_em_root}/cmake/Modules/Platform/Emscripten.cmake)
  endif()
  if(vexa_em_toolchain AND EXISTS ${vexa_em_toolchain})
    include(ExternalProject)
    set(VEXA_WEB_BUILD_DIR ${CMAKE_BINARY_DIR}/web)
    set(VEXA_WEB_BIN_DIR ${VEXA_WEB_BUILD_DIR}/bin)
    # The test pages only where the tests are (BUILD_TESTING defaults to on).
    set(vexa_web_tests ON)
    if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
      set(vexa_web_tests OFF)
    endif()
    # Optimised whatever this build is: the tests then load the pages as they
    # are put on the web, and optimised code keeps its locals where the
    # pump's yield must save them, which is what a deep wait tests.
    set(VEXA_WEB_BUILD_TYPE Release CACHE STRING "Build type of the web programs")
    # Only the library, the driver and the programs: no tests of its own, no
    # sanitizers, the same -Werror.
    ExternalProject_Add(vexa_web_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${VEXA_WEB_BUILD_DIR}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${vexa_em_toolchain}
        -DCMAKE_BUILD_TYPE=${VEXA_WEB_BUILD_TYPE}
        -DVEXA_WERROR=${VEXA_WERROR}
        -DVEXA_SANITIZE=OFF
        -DVEXA_BENCH=OFF
        -DVEXA_WEB_TEST_PROGRAMS=${vexa_web_tests}
      INSTALL_COMMAND ""
      # Its own build decides what is out of date.
      BUILD_ALWAYS ON)
  elseif(VEXA_WEB)
    message(STATUS "vexa: emcc not found (Debian: emscripten), the web programs are not built")
  endif()
endif()
