# One static library per folder of src/, its sources found under the folder
# (subfolders included), its dependencies listed explicitly by the folder.
function(vesk_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(vesk_${name} STATIC ${sources})
  target_include_directories(vesk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vesk_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per folder of tests/, registered test by test.
function(vesk_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(vesk_${name}_tests ${sources})
  target_link_libraries(vesk_${name}_tests PRIVATE ${ARG_DEPS} vesk_testsupport
    GTest::gtest GTest::gmock)
  gtest_discover_tests(vesk_${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
