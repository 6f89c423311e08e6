# vexa_exact_fp_flags: the compiler options under which programs compute
# floating point exactly as written, rounding each operation as IEEE single or
# double precision does, so that a program draws the same pixels with every
# driver and compiler: no fused multiply-add, and on 32-bit x86 SSE2 in
# place of x87 extended precision. (MSVC does both by default.)
set(vexa_exact_fp_flags "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(vexa_exact_fp_flags -ffp-contract=off)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86" AND NOT EMSCRIPTEN) # wasm: IEEE already
    list(APPEND vexa_exact_fp_flags -msse2 -mfpmath=sse)
  endif()
endif()
