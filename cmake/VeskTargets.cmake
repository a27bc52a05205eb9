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

# The test programs' own sources (the tests, not the code they test, nor the
# shared test helpers with the real-time output) compile without
# optimisation: optimising them took a third of their compile time (about
# eleven minutes of processor time in a fresh build) for code that asks and
# compares, and the tests ran no faster for it. The libraries and
# benchmarks keep the build type's flags. Empty: the build type's flags for
# the tests too.
set(VESK_TEST_OPTIMIZE "-O0" CACHE STRING "Optimisation flags of the test programs' own sources")

# One GoogleTest executable per folder of tests/, registered test by test.
# Two kinds of tests, named as GoogleTest filter patterns, are kept apart
# from the rest of the parallel run:
# - REALTIME: those that listen through the real-time test output
#   (tests/support/RealtimeAlsaOutput). Their margins are what the output
#   thread can keep to on a machine that is not crowded: they run one at a
#   time, and never beside a HEAVY test (label `realtime`).
# - HEAVY: the few tests that load the machine most, keeping a processor or
#   more busy for seconds on end in a measured run (conversions, processes
#   started and killed in a loop, windows drawn). They start first (label
#   `heavy`).
# The two exclude each other through the `quiet` resource that
# CTestResources.json in the build folder describes, which `make test` hands
# to CTest (--resource-spec-file): a heavy test takes one of its slots, a
# real-time test all of them. Every other test learns from
# VESK_NOT_A_REALTIME_TEST that it is not one: it runs at a lower priority
# (the test main), so that the real-time test beside it has the processors
# when it needs them, and the real-time output fails it should it use that
# output.
set(VESK_QUIET_SLOTS 16)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestResources.json CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"quiet\": [{\"id\": \"machine\", \"slots\": ${VESK_QUIET_SLOTS}}]}]}\n")
function(vesk_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;REALTIME;HEAVY" ${ARGN})
  vesk_own_sources(sources)
  add_executable(vesk_${name}_tests ${sources})
  target_link_libraries(vesk_${name}_tests PRIVATE ${ARG_DEPS} vesk_testsupport
    GTest::gtest GTest::gmock)
  if(VESK_TEST_OPTIMIZE)
    separate_arguments(test_optimize UNIX_COMMAND "${VESK_TEST_OPTIMIZE}")
    target_compile_options(vesk_${name}_tests PRIVATE ${test_optimize})
  endif()
  vesk_precompile_headers(vesk_${name}_tests)
  vesk_rescan_moc_on_new_files(vesk_${name}_tests ${sources})
  # Suites named "...Child" are bodies of child processes that other tests
  # start themselves; they are not tests on their own.
  set(apart "")
  if(ARG_REALTIME)
    list(JOIN ARG_REALTIME ":" realtime)
    gtest_discover_tests(vesk_${name}_tests
      TEST_FILTER "${realtime}-*Child.*"
      TEST_LIST vesk_${name}_realtime_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS realtime RESOURCE_LOCK vesk_realtime
        RESOURCE_GROUPS "quiet:${VESK_QUIET_SLOTS}" COST 1000)
    string(APPEND apart ":${realtime}")
  endif()
  if(ARG_HEAVY)
    list(JOIN ARG_HEAVY ":" heavy)
    gtest_discover_tests(vesk_${name}_tests
      TEST_FILTER "${heavy}-*Child.*"
      TEST_LIST vesk_${name}_heavy_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS heavy RESOURCE_GROUPS "quiet:1" COST 2000
        ENVIRONMENT VESK_NOT_A_REALTIME_TEST=1)
    string(APPEND apart ":${heavy}")
  endif()
  gtest_discover_tests(vesk_${name}_tests
    TEST_FILTER "-*Child.*${apart}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT VESK_NOT_A_REALTIME_TEST=1)
endfunction()
