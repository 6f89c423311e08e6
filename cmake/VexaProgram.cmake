# vexa_add_program(NAME SOURCES...): builds a vexa program once for every
# driver available in this build.
function(vexa_add_program name)
  # Filled in as the drivers land.
endfunction()
