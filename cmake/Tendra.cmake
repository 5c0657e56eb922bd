# Helpers shared by every package: one static library per package folder, one
# test executable per package, and the benchmark executables.

set(TENDRA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wno-missing-field-initializers)

if(TENDRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tendra_library(<package> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Builds the static library tendra_<package>. Headers are included by their path
# from the repository root ("backend/base/error.h").
function(tendra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tendra_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tendra_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(tendra_${name} PRIVATE ${TENDRA_WARNINGS})
  target_link_libraries(tendra_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tendra_test(<package> SOURCES ... [DEPS ...])
# Builds tendra_<package>_test with GoogleTest and registers its cases with ctest.
# TEST_DATA_DIR points at the package's testdata/, TEST_DOCUMENTS_DIR at the shared
# documents of the repository.
function(tendra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(tendra_${name}_test ${ARG_SOURCES})
  target_compile_options(tendra_${name}_test PRIVATE ${TENDRA_WARNINGS})
  target_compile_definitions(tendra_${name}_test PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
    TEST_DOCUMENTS_DIR="${CMAKE_SOURCE_DIR}/testdata/documents"
    TEST_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  target_link_libraries(tendra_${name}_test PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(tendra_${name}_test
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TENDRA_TEST=1")
endfunction()

# tendra_bench(<name> SOURCES ... [DEPS ...])
# Builds the benchmark executable bench_<name>, headers included by their path
# from the repository root.
function(tendra_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${TENDRA_WARNINGS})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS})
endfunction()
