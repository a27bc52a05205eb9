# libFuzzer programs for the parsers of outside input (tests/fuzz). They need
# clang: its libFuzzer runtime comes with the compiler's runtime libraries
# (Debian: libclang-rt-dev). They are off unless asked for (`make fuzz`
# configures its own folder with them): the instrumented copy of every
# library they link would otherwise double the compile time of an ordinary
# clang build. Without them only the corpus replay test is built.
option(VESK_BUILD_FUZZERS "Build the libFuzzer programs in tests/fuzz (clang only)" OFF)

# Coverage for the fuzzer's guidance, plus AddressSanitizer and
# UndefinedBehaviorSanitizer; an undefined-behaviour report stops the run
# like a crash, so that the fuzzer keeps the input.
set(VESK_FUZZ_COMPILE_OPTIONS
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(VESK_FUZZ_LINK_OPTIONS -fsanitize=fuzzer,address,undefined)

if(VESK_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESK_BUILD_FUZZERS needs clang (CC=clang CXX=clang++); "
      "configure with -DVESK_BUILD_FUZZERS=OFF to build without the fuzzers.")
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${VESK_FUZZ_LINK_OPTIONS})
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] VESK_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT VESK_HAVE_LIBFUZZER)
    message(FATAL_ERROR "clang cannot link -fsanitize=fuzzer: install its runtime "
      "(scripts/install-deps; Debian: libclang-rt-dev), or configure with -DVESK_BUILD_FUZZERS=OFF.")
  endif()
endif()

if(VESK_BUILD_FUZZERS)
  # Every libFuzzer program (`make fuzz` builds this).
  add_custom_target(vesk_fuzzers)
endif()

# The library of one src/ folder again, instrumented for fuzzing, as
# vesk_<name>_fuzzing, linked to the instrumented copies of its vesk_*
# dependencies: the fuzzer's guidance needs coverage inside the parsers,
# while the ordinary libraries and tests of the same build stay plain. Built
# only when a fuzzer needs it.
function(vesk_add_fuzzing_copy name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vesk_${name}_fuzzing STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_include_directories(vesk_${name}_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(vesk_${name}_fuzzing PRIVATE ${VESK_FUZZ_COMPILE_OPTIONS})
  vesk_fuzzing_deps(deps ${ARG_DEPS})
  target_link_libraries(vesk_${name}_fuzzing PUBLIC ${deps})
  vesk_rescan_moc_on_new_files(vesk_${name}_fuzzing ${ARG_SOURCES})
endfunction()

# `out`: the dependency list with each of our libraries (vesk_*) replaced by
# its instrumented copy.
function(vesk_fuzzing_deps out)
  set(mapped)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vesk_")
      list(APPEND mapped ${dep}_fuzzing)
    else()
      list(APPEND mapped ${dep})
    endif()
  endforeach()
  set(${out} ${mapped} PARENT_SCOPE)
endfunction()

# One fuzz target of tests/fuzz: `name` (its seeds in corpus/<name>/), the
# function that takes one input (ENTRY, `int f(const uint8_t*, size_t)`,
# returning 0), the SOURCES that define it and the DEPS it needs. Makes the
# target's code part of the corpus replay test and, with VESK_BUILD_FUZZERS,
# the libFuzzer program fuzz_<name>.
function(vesk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_TARGETS "${name}:${ARG_ENTRY}")
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_DEPS ${ARG_DEPS})
  if(VESK_BUILD_FUZZERS)
    add_executable(fuzz_${name} ${ARG_SOURCES}
      ${CMAKE_CURRENT_SOURCE_DIR}/FuzzSupport.cpp ${CMAKE_CURRENT_SOURCE_DIR}/FuzzerMain.cpp)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(fuzz_${name} PRIVATE VESK_FUZZ_ENTRY=${ARG_ENTRY})
    target_compile_options(fuzz_${name} PRIVATE ${VESK_FUZZ_COMPILE_OPTIONS})
    target_link_options(fuzz_${name} PRIVATE ${VESK_FUZZ_LINK_OPTIONS})
    vesk_fuzzing_deps(deps ${ARG_DEPS})
    target_link_libraries(fuzz_${name} PRIVATE ${deps} Qt6::Core)
    add_dependencies(vesk_fuzzers fuzz_${name})
  endif()
endfunction()

# The GoogleTest program that runs every fuzz target over its seed corpus,
# in every build: call once, after the vesk_add_fuzzer lines.
function(vesk_add_fuzz_replay_test)
  get_property(targets GLOBAL PROPERTY VESK_FUZZ_TARGETS)
  get_property(sources GLOBAL PROPERTY VESK_FUZZ_SOURCES)
  get_property(deps GLOBAL PROPERTY VESK_FUZZ_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(listing "")
  foreach(target IN LISTS targets)
    string(REPLACE ":" ";" parts "${target}")
    list(GET parts 0 name)
    list(GET parts 1 entry)
    string(APPEND listing "VESK_FUZZ_TARGET(${name}, ${entry})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/FuzzTargetList.inc CONTENT "${listing}")
  # The targets' sources are compiled into the program itself, as a test
  # program's own sources are (without optimisation, with its precompiled
  # header): a library of one source per target cost a moc run, a compile
  # of its own headers and an archive each.
  add_executable(vesk_fuzz_tests ${CMAKE_CURRENT_SOURCE_DIR}/FuzzCorpusReplayTests.cpp ${sources})
  target_include_directories(vesk_fuzz_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(vesk_fuzz_tests PRIVATE ${deps} vesk_fuzz_support vesk_testsupport GTest::gtest)
  if(VESK_TEST_OPTIMIZE)
    separate_arguments(test_optimize UNIX_COMMAND "${VESK_TEST_OPTIMIZE}")
    target_compile_options(vesk_fuzz_tests PRIVATE ${test_optimize})
  endif()
  vesk_precompile_headers(vesk_fuzz_tests)
  gtest_discover_tests(vesk_fuzz_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
      ENVIRONMENT "VESK_FUZZ_CORPUS=${CMAKE_CURRENT_SOURCE_DIR}/corpus;VESK_NOT_A_REALTIME_TEST=1")
endfunction()
