# The link step of a web program, run as its linker launcher:
#   cmake [-DNODE_PATH=DIR] -P link.cmake -- LINK COMMAND...
# runs the link command as it is, with NODE_PATH set when given (emcc runs
# Node.js, and Debian keeps the modules it needs where Node.js does not look
# by itself). When the link fails because the program defines main, which
# is the driver's, it says what to define instead: Emscripten's linker stops
# at the second main and never mentions the missing vxMain.
set(command "")
set(seen FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(seen AND DEFINED CMAKE_ARGV${i})
    # Each argument stays one, semicolons and all.
    string(REPLACE ";" "\\;" arg "${CMAKE_ARGV${i}}")
    list(APPEND command "${arg}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen TRUE)
  endif()
endforeach()
if(NODE_PATH)
  set(ENV{NODE_PATH} "${NODE_PATH}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
if(NOT status EQUAL 0)
  if(err MATCHES "duplicate symbol: main")
    message(FATAL_ERROR "vexa: the program defines main(); a vexa program defines vxMain() instead (the driver has the main that calls it)")
  endif()
  message(FATAL_ERROR "vexa: the link failed (${status})")
endif()
