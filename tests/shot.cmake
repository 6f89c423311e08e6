# Tests of the headless driver and of the demos: drvshot_test and demos_test
# run the -shot programs as a user does and read back what they wrote;
# tumbler_test runs tumbler's own steps on the test driver.
find_package(PNG REQUIRED)
find_package(GIF 5 REQUIRED)

set(vexa_shot_out ${CMAKE_CURRENT_BINARY_DIR}/shot-out)

# Running a program and reading its raw frames, PNG and GIF.
add_library(vexa_shotread STATIC shot.cpp)
target_link_libraries(vexa_shotread PUBLIC PNG::PNG GIF::GIF GTest::gtest)
target_compile_definitions(vexa_shotread PRIVATE SHOT_OUT_DIR="${vexa_shot_out}")

# A program whose behaviour the test picks on its standard input.
add_executable(shotprobe shotprobe.cpp)
target_link_libraries(shotprobe PRIVATE vexa_shot)

add_executable(drvshot_test drvshot_test.cpp)
target_link_libraries(drvshot_test PRIVATE vexa_shotread GTest::gtest_main)
target_compile_definitions(drvshot_test PRIVATE
  SHOT_PROBE="$<TARGET_FILE:shotprobe>" RAMP_SHOT="$<TARGET_FILE:ramp-shot>")
add_dependencies(drvshot_test shotprobe ramp-shot)
gtest_discover_tests(drvshot_test DISCOVERY_TIMEOUT 60)

# The headless driver's input script, played into the input probe.
add_executable(shotinput_test shotinput_test.cpp)
target_link_libraries(shotinput_test PRIVATE vexa_shotread vexa GTest::gtest_main)
target_compile_definitions(shotinput_test PRIVATE INPUT_PROBE_SHOT="$<TARGET_FILE:inputprobe-shot>")
add_dependencies(shotinput_test inputprobe-shot)
gtest_discover_tests(shotinput_test DISCOVERY_TIMEOUT 60)

add_executable(demos_test demos_test.cpp)
target_link_libraries(demos_test PRIVATE vexa_shotread GTest::gtest_main)
foreach(demo tumbler trifade rosette frames ramp sketch)
  string(TOUPPER ${demo} up)
  target_compile_definitions(demos_test PRIVATE ${up}_SHOT="$<TARGET_FILE:${demo}-shot>")
  add_dependencies(demos_test ${demo}-shot)
endforeach()
gtest_discover_tests(demos_test DISCOVERY_TIMEOUT 60)

# tumbler.cpp with its vxMain renamed, so that the test driver's vxMain runs
# each test, and with the program's floating-point options.
vexa_unit_test(tumbler_test tumbler_test.cpp ${PROJECT_SOURCE_DIR}/demos/tumbler.cpp)
target_include_directories(tumbler_test PRIVATE ${PROJECT_SOURCE_DIR}/demos)
target_compile_definitions(tumbler_test PRIVATE vxMain=tumblerMain)
target_link_libraries(tumbler_test PRIVATE vexa_exact_fp)
