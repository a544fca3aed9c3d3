# ruvovi_add_test(NAME SOURCES a.cpp... LIBS lib... LABELS unit|e2e [TIMEOUT s] [COST s] [MEDIA]
#                 [BATCH program])
# COST: the seconds the test usually takes. ctest starts the costliest first, which keeps a
# long media test from starting last; a fresh build has no times of its own to go by.
# MEDIA: the test runs real-time media, a peer, a sound server or a browser; such tests share
# the "media" resource (tests/resources.json), so only a few run at once whatever -j is. A test
# linked with a library in RUVOVI_MEDIA_TEST_LIBS (it starts a peer in a namespace with its own
# sound server) or labelled e2e (a browser window) is such a test without saying so.
# BATCH: the sources are compiled into that program, which holds the tests of several NAMEs,
# and the test runs only the tests its own sources define.
# A test program's files are compiled a few to one translation unit (RUVOVI_UNITY_TESTS), which
# reads their headers once: names at namespace scope must differ between one program's files.
set(RUVOVI_MEDIA_TEST_LIBS ruvovi_calls_test_peer ruvovi_calls_janus)
option(RUVOVI_UNITY_TESTS "Compile a test program's files a few to one translation unit" ON)
set(RUVOVI_UNITY_TEST_FILES 8)
# Builds that run slower (sanitizers) multiply every test's time limit.
set(RUVOVI_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor for every test's time limit")

function(ruvovi_add_test name)
  cmake_parse_arguments(T "MEDIA" "TIMEOUT;COST;BATCH" "SOURCES;LIBS;LABELS" ${ARGN})
  set(peer FALSE)
  foreach(lib IN LISTS T_LIBS)
    if(lib IN_LIST RUVOVI_MEDIA_TEST_LIBS)
      set(peer TRUE)
    endif()
  endforeach()
  if(T_BATCH)
    ruvovi_test_batch(${T_BATCH} ${peer})
    target_sources(${T_BATCH} PRIVATE ${T_SOURCES})
    target_link_libraries(${T_BATCH} PRIVATE ${T_LIBS})
    set(command ${T_BATCH})
    foreach(source IN LISTS T_SOURCES)
      cmake_path(ABSOLUTE_PATH source OUTPUT_VARIABLE absolute)
      file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${absolute}")
      list(APPEND command --test-source=${relative})
    endforeach()
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    ruvovi_reuse_precompiled_headers(${name} ruvovi_test_precompiled)
    ruvovi_unity_test_build(${name})
    set(command ${name})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${RUVOVI_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
  if(peer OR T_MEDIA OR "e2e" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "media:1")
  endif()
endfunction()

function(ruvovi_unity_test_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${RUVOVI_UNITY_TESTS}
    UNITY_BUILD_BATCH_SIZE ${RUVOVI_UNITY_TEST_FILES})
  if(RUVOVI_UNITY_TESTS)
    # GCC takes the included files for headers, whose types must not use a file's own ones.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The program of a BATCH, made by its first test. The test peer moves the whole program into a
# network namespace before main, so tests linked with it share a program only with each other.
function(ruvovi_test_batch batch peer)
  if(NOT TARGET ${batch})
    add_executable(${batch})
    target_link_libraries(${batch} PRIVATE GTest::gtest GTest::gmock ruvovi_test_source_file_main)
    ruvovi_reuse_precompiled_headers(${batch} ruvovi_test_precompiled)
    ruvovi_unity_test_build(${batch})
    set_target_properties(${batch} PROPERTIES RUVOVI_PEER ${peer})
  endif()
  get_target_property(batch_peer ${batch} RUVOVI_PEER)
  if(NOT batch_peer STREQUAL peer)
    message(FATAL_ERROR "${batch}: tests linked with the test peer and tests without it share it")
  endif()
endfunction()

# ruvovi_add_benchmark(NAME SOURCES a.cpp... LIBS lib...)
function(ruvovi_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
