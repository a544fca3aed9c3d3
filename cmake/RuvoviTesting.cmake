# ruvovi_add_test(NAME SOURCES a.cpp... LIBS lib... LABELS unit|e2e [TIMEOUT s] [MEDIA])
# MEDIA: the test runs real-time media, a peer, a sound server or a browser; such tests share
# the "media" resource (tests/resources.json), so only a few run at once whatever -j is. A test
# linked with a library in RUVOVI_MEDIA_TEST_LIBS (it starts a peer in a namespace with its own
# sound server) or labelled e2e (a browser window) is such a test without saying so.
set(RUVOVI_MEDIA_TEST_LIBS ruvovi_calls_test_peer ruvovi_calls_janus)

function(ruvovi_add_test name)
  cmake_parse_arguments(T "MEDIA" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  ruvovi_reuse_precompiled_headers(${name} ruvovi_test_precompiled)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  foreach(lib IN LISTS T_LIBS)
    if(lib IN_LIST RUVOVI_MEDIA_TEST_LIBS)
      set(T_MEDIA TRUE)
    endif()
  endforeach()
  if(T_MEDIA OR "e2e" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "media:1")
  endif()
endfunction()

# ruvovi_add_benchmark(NAME SOURCES a.cpp... LIBS lib...)
function(ruvovi_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
