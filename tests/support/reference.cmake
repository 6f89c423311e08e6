# The literal per-pixel model of the drawing rules (reference.h), which the
# differential test, the call fuzzer and the benchmarks compare the library
# with. Included by the test build and by the fuzzing build, which has no
# tests of its own.
include_guard(GLOBAL)
add_library(vexa_reference STATIC
  ${CMAKE_CURRENT_LIST_DIR}/reference.cpp ${CMAKE_CURRENT_LIST_DIR}/reference_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_verbs.cpp)
vexa_own_target(vexa_reference)
target_include_directories(vexa_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vexa_reference PUBLIC vexa)
# The per-pixel calls stay out of line even in a build with link-time
# optimisation: the benchmarks measure the library against them as called.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/reference_pixels.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
endif()
