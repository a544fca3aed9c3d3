# Heavy outside headers compiled once and reused by many targets. Loading them costs a few
# seconds of each file's compile whether it reads them or not, so they pay off only for headers
# nearly every file of those targets reads (the tests' GoogleTest and JSON).
option(RUVOVI_PRECOMPILED_HEADERS "Compile the tests' heaviest outside headers once" ON)

# ruvovi_precompiled_headers(TARGET header...): a target holding the headers, compiled with
# the flags of the folder it is made in, for ruvovi_reuse_precompiled_headers.
function(ruvovi_precompiled_headers target)
  if(NOT RUVOVI_PRECOMPILED_HEADERS)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Compiles the precompiled headers of ${target}.\n")
  add_library(${target} OBJECT "${source}")
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# The target reuses the headers of `from`. Where its definitions change what the headers say,
# the compiler warns and reads them as text instead, so the result is the same either way.
function(ruvovi_reuse_precompiled_headers target from)
  if(RUVOVI_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  endif()
endfunction()
