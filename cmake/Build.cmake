# Common compile settings for every target of the project.

# ccache, when it is installed and no other launcher is set
# (CMAKE_CXX_COMPILER_LAUNCHER); CCACHE_DISABLE=1 compiles without it.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(DIAG_CCACHE ccache)
  if(DIAG_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${DIAG_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${DIAG_CCACHE})
  endif()
endif()

# Every compile step goes through scripts/compile_cpu.py (before ccache or a
# launcher set above), which appends the step's CPU seconds to
# compile_cpu.log in the build tree, for scripts/ci_cost.py. The interpreter
# is named by its own path, not a wrapper found on PATH, and starts without
# site packages: a few milliseconds a step.
find_program(DIAG_PYTHON3 python3)
if(DIAG_PYTHON3 AND NOT EXISTS "${DIAG_PYTHON3_EXECUTABLE}")
  execute_process(COMMAND ${DIAG_PYTHON3} -I -S -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(NOT failed AND EXISTS "${python}")
    set(DIAG_PYTHON3_EXECUTABLE ${python} CACHE INTERNAL "The python interpreter itself")
  endif()
endif()
if(DIAG_PYTHON3_EXECUTABLE)
  set(diag_cpu_launcher ${DIAG_PYTHON3_EXECUTABLE} -I -S ${PROJECT_SOURCE_DIR}/scripts/compile_cpu.py
                        ${CMAKE_BINARY_DIR}/compile_cpu.log)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${diag_cpu_launcher} ${CMAKE_CXX_COMPILER_LAUNCHER})
  set(CMAKE_C_COMPILER_LAUNCHER ${diag_cpu_launcher} ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# A shared library that changes relinks nothing that links it (the tests);
# it is still built before them.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

add_compile_options(-Wall -Wextra)
# Calls within a file bind to that file's own functions, so helpers inline
# across the shared libraries' exported functions too. A program may still
# replace a library function that other files call (the tests' counting
# allocators); a file whose own calls a test replaces opts out with
# -fsemantic-interposition.
add_compile_options(-fno-semantic-interposition)
if(DIAG_WERROR)
  add_compile_options(-Werror)
endif()

if(DIAG_SANITIZE)
  add_compile_options(-fsanitize=${DIAG_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false "maybe uninitialized" in the standard library
    # (std::regex, std::function) once the sanitizers' checks are inlined.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=${DIAG_SANITIZE})
  # Line tables are all a sanitizer's report needs: full debug information
  # would take a third of each compile and make the links slower.
  add_compile_options(-g1)
  if(DIAG_SANITIZE MATCHES "address")
    # The runtime's default options (cmake/asan_options.cpp), in every
    # executable: only an executable's definition overrides the runtime's.
    add_library(diag_asan_options OBJECT ${PROJECT_SOURCE_DIR}/cmake/asan_options.cpp)
    link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:diag_asan_options>)
  endif()
endif()

# The simulated machine (machine/ and the device models) is the tests'
# bench, not the product: it compiles without the undefined-behaviour
# checks, which would add half to its compile time (it is most of the
# product's) and to its share of every test's run, and keeps
# AddressSanitizer. The readers of machine descriptions, outside input,
# keep every check (DIAG_MACHINE_CHECKED_FLAGS on their sources).
set(DIAG_MACHINE_FLAGS "")
set(DIAG_MACHINE_CHECKED_FLAGS "")
if(DIAG_SANITIZE MATCHES "undefined")
  set(DIAG_MACHINE_FLAGS -fno-sanitize=undefined)
  set(DIAG_MACHINE_CHECKED_FLAGS -fsanitize=undefined)
endif()

if(DIAG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DIAG_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # Coverage instrumentation for all code; the fuzz targets link the driver.
  # The targets run for a fixed time: -O1 compiles in two thirds of the time
  # of -O2 and finds the same faults.
  add_compile_options(-fsanitize=fuzzer-no-link -O1)
endif()

# The tests' own sources compile with DIAG_TEST_FLAGS after the build type's
# flags. Under the sanitizers that is -O0 with line tables: the product keeps
# its flags, the tests compile in a third of the time of -O2 (-Og takes a
# little longer, -O1 half as long again) and run as fast, their time going
# to the code under test. Benchmarks built under the sanitizers, never timed there,
# take the same flags. The tests' own code leaves out the undefined-behaviour
# checks, a third of its compile time: the product it calls keeps them, and
# AddressSanitizer stays on, so that a buffer a test hands the product
# (often on the test's stack) has its guards. -DDIAG_TEST_FLAGS=... sets
# others (an empty value keeps the build type's).
if(DEFINED DIAG_TEST_FLAGS)
  separate_arguments(diag_test_flags UNIX_COMMAND "${DIAG_TEST_FLAGS}")
elseif(DIAG_SANITIZE)
  set(diag_test_flags -O0 -g1)
  if(DIAG_SANITIZE MATCHES "undefined")
    list(APPEND diag_test_flags -fno-sanitize=undefined)
  endif()
else()
  set(diag_test_flags "")
endif()

# The sources of a test executable compile in batches of DIAG_TEST_UNITY_BATCH,
# one translation unit a batch (a unity build), so that the headers they share
# (GoogleTest, the fixtures, the library) are parsed and their inline code
# generated once a batch, not once a source. The sources of one executable
# therefore share a translation unit: a helper a source defines for itself
# (in an anonymous namespace, static, or a macro) is named distinctly across
# its executable, or put in a namespace named after its source.
# -DDIAG_TEST_UNITY=OFF compiles each source alone (to debug one). The
# product and the benchmarks keep one translation unit a source.
option(DIAG_TEST_UNITY "Compile the sources of each test executable in batches" ON)
set(DIAG_TEST_UNITY_BATCH 8 CACHE STRING "Sources a test batch holds at most (DIAG_TEST_UNITY)")

# The headers every test batch parses (GoogleTest, GoogleMock, the JSON
# library, the standard library) as one precompiled header, built once and
# reused by every test executable: a batch then starts in a fraction of the
# time. On by default only without ccache (a clean build, as in CI), since
# ccache does not cache compiles that use a precompiled header.
if(DIAG_CCACHE)
  set(diag_test_pch_default OFF)
else()
  set(diag_test_pch_default ON)
endif()
option(DIAG_TEST_PCH "Test batches start from one precompiled header" ${diag_test_pch_default})
if(DIAG_TESTS AND DIAG_TEST_PCH)
  add_library(diag_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  # The tests are executables (-fPIE): the header is built as theirs.
  set_target_properties(diag_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(diag_test_pch PRIVATE -fPIE ${diag_test_flags})
  target_link_libraries(diag_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(diag_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/test_pch.h)
endif()

# diag_test(NAME SOURCES... [LIBS ...] [LABELS ...] [INCLUDES ...] [ONE_PROCESS]
#           [THREAD_CASES filter])
# A test executable of the sources listed (by name, no globs), linked with
# LIBS and GoogleTest; INCLUDES are further folders of its include path.
# Tests, fuzz targets and benchmarks see the whole platform (machine, device
# models, OS stand-ins), which product code does not.
# Every case runs in a process of its own (the library's state is
# process-wide), as a ctest test named after it. ONE_PROCESS runs all the
# cases of the executable in one process, one ctest test named after the
# executable: for tests whose cases start no library, machine or clock, and
# set before use what process-wide state they read (a debug mask, a seed).
# The label "threads" runs the cases again under ThreadSanitizer; with
# THREAD_CASES (a GoogleTest filter, all of its patterns positive or all
# negative) only the cases it selects carry that label: the rest of an
# executable whose subject is not concurrency (a verdict per adapter) runs
# under the other sanitizers only.
function(diag_test name)
  if(NOT DIAG_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "ONE_PROCESS" "THREAD_CASES" "SOURCES;LIBS;LABELS;INCLUDES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${diag_test_flags})
  if(TARGET diag_test_pch)
    target_precompile_headers(${name} REUSE_FROM diag_test_pch)
  endif()
  if(DIAG_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${DIAG_TEST_UNITY_BATCH})
  endif()
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} diag_platform GTest::gtest GTest::gmock
                        GTest::gtest_main)
  if(T_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
  elseif(T_THREAD_CASES)
    # The cases of the filter with every label, the others without "threads".
    if(T_THREAD_CASES MATCHES "^-")
      string(SUBSTRING "${T_THREAD_CASES}" 1 -1 others)
    else()
      set(others "-${T_THREAD_CASES}")
    endif()
    set(other_labels ${T_LABELS})
    list(REMOVE_ITEM other_labels threads)
    string(REPLACE ";" "\\;" labels "${T_LABELS}")
    string(REPLACE ";" "\\;" other_labels "${other_labels}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "${T_THREAD_CASES}"
                         PROPERTIES LABELS "${labels}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "${others}"
                         PROPERTIES LABELS "${other_labels}")
  else()
    # Escaped, so that several labels stay one property value. The cases are
    # listed when the executable is built, alongside the rest of the build.
    string(REPLACE ";" "\\;" labels "${T_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${labels}")
  endif()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY DIAG_THREAD_TESTS ${name})
  endif()
endfunction()

# diag_test_again(NAME PREFIX VARIABLE=VALUE): every case of the test
# executable NAME once more, as the ctest test PREFIX/<case>, with the
# environment variable set (a fixture's variant, without building the
# sources again).
function(diag_test_again name prefix environment)
  if(TARGET ${name})
    gtest_discover_tests(${name} TEST_PREFIX "${prefix}/" DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# diag_fuzz(NAME SOURCES... LIBS ...): a libFuzzer target, built only with DIAG_FUZZ.
function(diag_fuzz name)
  if(NOT DIAG_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} diag_platform)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY DIAG_FUZZ_TARGETS ${name})
endfunction()

# diag_bench_targets(): every executable defined in the calling directory
# is a benchmark and sees the whole platform, as the tests do.
function(diag_bench_targets)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE diag_platform)
    endif()
  endforeach()
endfunction()

# The executables named *_bench of a directory and the directories below.
function(diag_collect_benchmarks dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_bench$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    diag_collect_benchmarks(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Aggregate targets: the tests labelled "threads" (built again under
# ThreadSanitizer), every fuzz target, listed in fuzz_targets.txt, and every
# benchmark (with DIAG_BENCH).
function(diag_aggregate_targets)
  diag_collect_benchmarks(${PROJECT_SOURCE_DIR} benchmarks)
  add_custom_target(diag_benchmarks)
  if(benchmarks)
    add_dependencies(diag_benchmarks ${benchmarks})
    foreach(target ${benchmarks})
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS ${diag_test_flags})
    endforeach()
  endif()
  get_property(thread_tests GLOBAL PROPERTY DIAG_THREAD_TESTS)
  add_custom_target(diag_thread_tests)
  if(thread_tests)
    add_dependencies(diag_thread_tests ${thread_tests})
  endif()
  get_property(fuzz_targets GLOBAL PROPERTY DIAG_FUZZ_TARGETS)
  add_custom_target(diag_fuzz_targets)
  if(fuzz_targets)
    add_dependencies(diag_fuzz_targets ${fuzz_targets})
  endif()
  list(JOIN fuzz_targets "\n" fuzz_list)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${fuzz_list}\n")
endfunction()

# An adapter family's build in one call (diag_family).
include(${CMAKE_CURRENT_LIST_DIR}/Family.cmake)
