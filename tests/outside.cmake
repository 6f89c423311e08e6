# vexa as a user gets it: installed into a prefix of the test's own, then an
# outside one-file program built by each route (find_package, pkg-config,
# FetchContent from a git clone, add_subdirectory) and by the runner, its
# picture compared with what the same program draws in this build
# (tests/outside.sh). The install runs first; the routes then in parallel.
set(vexa_outside_work ${CMAKE_CURRENT_BINARY_DIR}/outside)
set(vexa_outside_prog ${PROJECT_SOURCE_DIR}/examples/pixels.cpp)
set(vexa_outside_args ${vexa_outside_work} ${PROJECT_SOURCE_DIR} ${vexa_outside_prog} $<TARGET_FILE:pixels-shot>)

add_test(NAME outside_install
  COMMAND ${PROJECT_SOURCE_DIR}/tests/outside.sh install ${vexa_outside_args})
set_tests_properties(outside_install PROPERTIES FIXTURES_SETUP vexa_installed TIMEOUT 600)
foreach(route find_package pkg-config fetch subdir run)
  add_test(NAME outside_${route}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/outside.sh ${route} ${vexa_outside_args})
  set_tests_properties(outside_${route} PROPERTIES FIXTURES_REQUIRED vexa_installed TIMEOUT 600)
endforeach()
