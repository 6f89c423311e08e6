# A prompt seen in an X11 window while the program waits for standard input
# (prompt_test.cpp, under a private Xvfb).
if(TARGET vexa_x11)
  add_executable(promptprobe promptprobe.cpp)
  target_link_libraries(promptprobe PRIVATE vexa_x11)

  # The font table comes from the library; nothing else of it is linked.
  add_executable(prompt_test prompt_test.cpp xharness.cpp)
  target_link_libraries(prompt_test PRIVATE GTest::gtest_main X11::X11 vexa)
  target_compile_definitions(prompt_test PRIVATE PROMPT_PROBE="$<TARGET_FILE:promptprobe>")
  add_dependencies(prompt_test promptprobe)
  gtest_discover_tests(prompt_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
