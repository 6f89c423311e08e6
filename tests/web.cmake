# The browser tests (web/web_test.mjs): the pages of the web build
# (cmake/drvweb.cmake) in the system's headless Chromium, driven by
# playwright-core (tests/web/package-lock.json, installed by tools/test),
# served from 127.0.0.1 and compared with the headless driver's records of
# the same programs.

# The test program natively, for the headless record of its prompts.
add_executable(webprobe-shot web/webprobe.cpp)
target_link_libraries(webprobe-shot PRIVATE vexa_shot)

find_program(VEXA_NODE NAMES node nodejs)
find_program(VEXA_CHROMIUM NAMES chromium chromium-browser)

file(GLOB vexa_web_demos RELATIVE ${PROJECT_SOURCE_DIR}/demos ${PROJECT_SOURCE_DIR}/demos/*.cpp)
file(GLOB vexa_web_examples RELATIVE ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/examples/*.cpp)
set(vexa_web_table "")
foreach(src ${vexa_web_demos} ${vexa_web_examples})
  get_filename_component(prog ${src} NAME_WE)
  string(APPEND vexa_web_table "    {\"name\": \"${prog}\", \"shot\": \"$<TARGET_FILE:${prog}-shot>\"},\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web_config.json CONTENT
"{
  \"bin\": \"${VEXA_WEB_BIN_DIR}\",
  \"chromium\": \"${VEXA_CHROMIUM}\",
  \"work\": \"${CMAKE_CURRENT_BINARY_DIR}/web-work\",
  \"probeShot\": \"$<TARGET_FILE:webprobe-shot>\",
  \"programs\": [
${vexa_web_table}    null
  ]
}
")

if(VEXA_WEB_BIN_DIR AND VEXA_NODE AND VEXA_CHROMIUM)
  add_test(NAME web_test COMMAND ${VEXA_NODE} --test-reporter=tap
    ${CMAKE_CURRENT_SOURCE_DIR}/web/web_test.mjs ${CMAKE_CURRENT_BINARY_DIR}/web_config.json)
  # A normal run takes well under a minute.
  set_tests_properties(web_test PROPERTIES TIMEOUT 600)
else()
  # Something missing: fail, saying what, rather than skip.
  add_test(NAME web_test COMMAND sh -c
    "echo 'web_test: needs emcc (emscripten), node and chromium; tools/test installs them' >&2; exit 1")
endif()
