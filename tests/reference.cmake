# The literal per-pixel model of the drawing rules (reference.h), which the
# differential test and the call fuzzer compare the library with. Included by
# the test build and by the fuzzing build, which has no tests of its own.
include_guard(GLOBAL)
add_library(vexa_reference STATIC
  ${CMAKE_CURRENT_LIST_DIR}/reference.cpp ${CMAKE_CURRENT_LIST_DIR}/reference_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_verbs.cpp)
target_include_directories(vexa_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vexa_reference PUBLIC vexa)
