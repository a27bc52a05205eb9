# With globbed sources, Ninja's moc step only knows the files of its last
# run, so a newly added file would not be scanned outside a fresh build
# folder. A generated header listing the sources, rewritten only when the
# list changes, is scanned with the rest and so makes the step run again.
function(vesk_rescan_moc_on_new_files target)
  string(REPLACE ";" "\n// " listing "${ARGN}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h)
  file(CONFIGURE OUTPUT ${stamp} CONTENT "#pragma once\n// ${listing}\n")
  target_sources(${target} PRIVATE ${stamp})
endfunction()

# `out`: the sources under the current folder (subfolders included), less
# those of a subfolder that is a library of its own (it has a CMakeLists.txt
# and lists its own sources and dependencies).
function(vesk_own_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(own)
  foreach(source IN LISTS sources)
    set(inside_nested FALSE)
    foreach(listing IN LISTS nested)
      get_filename_component(folder ${listing} DIRECTORY)
      string(FIND "${source}" "${folder}/" at)
      if(at EQUAL 0)
        set(inside_nested TRUE)
      endif()
    endforeach()
    if(NOT inside_nested)
      list(APPEND own ${source})
    endif()
  endforeach()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# One static library per folder of src/, its sources found under the folder
# (subfolders included, but for a subfolder that is a library of its own),
# its dependencies listed explicitly by the folder.
function(vesk_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vesk_own_sources(sources)
  add_library(vesk_${name} STATIC ${sources})
  target_include_directories(vesk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vesk_${name} PUBLIC ${ARG_DEPS})
  vesk_precompile_headers(vesk_${name})
  vesk_rescan_moc_on_new_files(vesk_${name} ${sources})
  if(VESK_BUILD_FUZZERS)
    vesk_add_fuzzing_copy(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per folder of tests/, registered test by test.
# REALTIME names, as GoogleTest filter patterns, the folder's tests that
# listen through the real-time test output (tests/support/RealtimeAlsaOutput)
# or otherwise hang on when things happen: they are labelled `realtime` and
# run one at a time with nothing beside them (RUN_SERIAL), for their margins
# are what the output thread can do on a machine at rest, not beside a
# parallel run. `make test` runs them after the rest. The other tests learn
# that they run in parallel (VESK_TEST_RUNS_IN_PARALLEL), and the real-time
# output fails any of them that uses it.
function(vesk_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;REALTIME" ${ARGN})
  vesk_own_sources(sources)
  add_executable(vesk_${name}_tests ${sources})
  target_link_libraries(vesk_${name}_tests PRIVATE ${ARG_DEPS} vesk_testsupport
    GTest::gtest GTest::gmock)
  vesk_precompile_headers(vesk_${name}_tests)
  vesk_rescan_moc_on_new_files(vesk_${name}_tests ${sources})
  # Suites named "...Child" are bodies of child processes that other tests
  # start themselves; they are not tests on their own.
  set(realtime "")
  if(ARG_REALTIME)
    string(REPLACE ";" ":" realtime "${ARG_REALTIME}")
    gtest_discover_tests(vesk_${name}_tests
      TEST_FILTER "${realtime}-*Child.*"
      TEST_LIST vesk_${name}_realtime_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS realtime RUN_SERIAL TRUE)
    set(realtime ":${realtime}")
  endif()
  gtest_discover_tests(vesk_${name}_tests
    TEST_FILTER "-*Child.*${realtime}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT VESK_TEST_RUNS_IN_PARALLEL=1)
endfunction()
