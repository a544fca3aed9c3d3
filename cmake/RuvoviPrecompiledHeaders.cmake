# The heaviest outside headers, compiled once and reused by every target of a folder. Loading
# them costs a few seconds of a file's compile whether it uses them or not, so they pay off only
# for headers nearly every file of the folder reads (the tests' GoogleTest and JSON).
option(RUVOVI_PRECOMPILED_HEADERS "Compile the heaviest outside headers once for all targets" ON)

# ruvovi_precompiled_headers(TARGET header...): a target holding the headers, compiled with
# the flags of its folder, for ruvovi_reuse_precompiled_headers.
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

# Every library and executable in `folder` and below reuses the headers of `from`.
function(ruvovi_reuse_precompiled_headers_in folder from)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      ruvovi_reuse_precompiled_headers(${target} ${from})
    endif()
  endforeach()
  get_property(folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    ruvovi_reuse_precompiled_headers_in("${sub}" ${from})
  endforeach()
endfunction()
