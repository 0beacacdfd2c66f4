# app_library(NAME [DEPS libs...] [DIRS subdirs...] [WIN_LIBS libs...])
#
# A library folder holds portable sources at its top and in the sub-folders named by DIRS,
# Windows-facing sources in win/ (or a named back-end folder), standard-library twins of
# Windows modules in std/, and tests in tests/ (portable, both builds) and tests/win/ (Windows
# only).  Sources are found by glob, so adding a file needs no edit here.  Every library gets
# one test program, because each start of a program under Wine costs time.  Benchmarks sit in
# bench/ (native) and bench/win/ (Windows) and link the library's test dependencies too.
#
# With APP_FUZZ (the native preset) each library's fuzz/*.cpp is also built: one libFuzzer program
# per file, named after it, linked with the library, its test dependencies and the shared driver
# (testsupport/fuzzing), and put in ${CMAKE_BINARY_DIR}/fuzzers, where tools/fuzz.sh finds every
# one of them (and the driver the dictionaries a target asks for, in fuzzers/dictionaries). The
# libraries then carry the fuzzer's coverage instrumentation, so the tests and the fuzz programs
# link the same library objects; test code itself is not instrumented.
#
# Test code (the test programs, GoogleTest) is compiled without optimisation: the code under test
# keeps the build's own flags (-O2 in the Windows build, -O1 under the sanitizers), and bodies full
# of assertion macros cost far more to optimise than they ever cost to run.
# Precompiled headers: the standard headers most sources include, and GoogleTest for the test
# programs.  Parsing them again in every source was most of the compile time of a cold build.
# Only standard and third-party headers go here, never the project's own, so a source that
# forgets an include of ours still fails to compile; configure with -DAPP_PCH=OFF to check that
# every source also names the standard headers it uses.
option(APP_PCH "Precompile the common standard headers (and GoogleTest for the tests)" ON)
set(APP_PCH_HEADERS <algorithm> <array> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <exception>
    <filesystem> <fstream> <functional> <limits> <memory> <mutex> <span> <string> <string_view>
    <thread> <type_traits> <utility> <vector>)
set(APP_PCH_TEST_HEADERS ${APP_PCH_HEADERS} <gtest/gtest.h>)

set(APP_WIN_SYSTEM_LIBS kernel32 user32 gdi32 winmm ole32 oleaut32 uuid shell32 advapi32 shlwapi
    version comdlg32 comctl32 imm32 msimg32 dwmapi)

function(app_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# The Windows build runs under Wine only what differs there. A portable test joins the Windows
# test program when what it tests has a Windows implementation of its own: it includes a header
# whose module has a win/ or dx11/ half (foundation/kxThreads2.h beside foundation/win/
# kxThreads2.cpp). Every other portable test checks logic that the native build already runs
# under the sanitizers; a second run under Wine would test nothing new. The choice is read when
# CMake configures: a test that gains such an include joins at the next configure.
function(app_tests_of_windows_code out)
  set(kept)
  foreach(t ${ARGN})
    file(STRINGS ${t} includes REGEX "^#include \"[^\"]+\\.h\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\\.h\".*" "\\1" h "${line}")
      get_filename_component(hdir ${h} DIRECTORY)
      get_filename_component(hbase ${h} NAME)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${hdir}/win/${hbase}.cpp OR EXISTS ${PROJECT_SOURCE_DIR}/${hdir}/dx11/${hbase}.cpp)
        list(APPEND kept ${t})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(app_library name)
  cmake_parse_arguments(A "" "" "DEPS;DIRS;WIN_DIRS;WIN_LIBS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sd ${A_DIRS})
    file(GLOB sdsrcs CONFIGURE_DEPENDS ${dir}/${sd}/*.cpp)
    list(APPEND srcs ${sdsrcs})
  endforeach()
  if(WIN32)
    foreach(wd win ${A_WIN_DIRS})
      file(GLOB wsrcs CONFIGURE_DEPENDS ${dir}/${wd}/*.cpp)
      list(APPEND srcs ${wsrcs})
    endforeach()
  else()
    file(GLOB ssrcs CONFIGURE_DEPENDS ${dir}/std/*.cpp)
    list(APPEND srcs ${ssrcs})
  endif()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    if(APP_PCH)
      target_precompile_headers(${name} PRIVATE ${APP_PCH_HEADERS})
    endif()
    if(APP_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${A_DEPS})
  if(WIN32)
    target_link_libraries(${name} ${scope} ${A_WIN_LIBS} ${APP_WIN_SYSTEM_LIBS})
  endif()

  if(APP_FUZZ)
    app_fuzz_targets(${name} ${dir} "${A_TEST_DEPS}")
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(WIN32)
    app_tests_of_windows_code(tests ${tests})
    file(GLOB wtests CONFIGURE_DEPENDS ${dir}/tests/win/*.cpp)
    list(APPEND tests ${wtests})
  else()
    file(GLOB stests CONFIGURE_DEPENDS ${dir}/tests/std/*.cpp)
    list(APPEND tests ${stests})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} GTest::gmock GTest::gtest_main)
    app_test_code(${name}_tests)
    if(APP_PCH)
      target_precompile_headers(${name}_tests PRIVATE ${APP_PCH_TEST_HEADERS})
    endif()
    target_compile_definitions(${name}_tests PRIVATE
      APP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" APP_TEST_TMP="${CMAKE_BINARY_DIR}/testtmp")
    add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_brief=1)
    set_property(GLOBAL APPEND PROPERTY APP_TEST_NAMES ${name}_tests)
    set_tests_properties(${name}_tests PROPERTIES TIMEOUT 900
      ENVIRONMENT "APP_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()

  # Benchmarks: bench/*.cpp in the native builds (the bench preset), bench/win/*.cpp (what only
  # runs on Windows, under Wine here) in the Windows build.
  if(WIN32)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/win/*.cpp)
  else()
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  endif()
  if(benches AND APP_BENCHMARKS AND TARGET deps::benchmark)
    foreach(b ${benches})
      get_filename_component(bname ${b} NAME_WE)
      add_executable(${bname} ${b})
      target_link_libraries(${bname} PRIVATE ${name} ${A_TEST_DEPS} deps::benchmark)
    endforeach()
  endif()
endfunction()

# The dictionaries of the targets fed show data (testsupport/fuzzing/ShowWords.dict and its UTF-16
# form), written beside the fuzz programs, where the driver finds the one a target asks for.
function(app_fuzz_dictionaries)
  set(source ${PROJECT_SOURCE_DIR}/testsupport/fuzzing/ShowWords.dict)
  set(script ${PROJECT_SOURCE_DIR}/cmake/FuzzDictionaries.cmake)
  set(out ${CMAKE_BINARY_DIR}/fuzzers/dictionaries)
  add_custom_command(OUTPUT ${out}/ShowWords.dict ${out}/ShowWordsUtf16.dict
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT_DIR=${out} -P ${script}
    DEPENDS ${source} ${script}
    COMMENT "Writing the fuzz dictionaries")
  add_custom_target(fuzz_dictionaries DEPENDS ${out}/ShowWords.dict ${out}/ShowWordsUtf16.dict)
endfunction()

function(app_fuzz_targets name dir test_deps)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)  # every fuzz program, and only the libraries they need
    app_fuzz_dictionaries()
  endif()
  foreach(f ${fuzzers})
    get_filename_component(fname ${f} NAME_WE)
    add_executable(${fname} ${f} ${PROJECT_SOURCE_DIR}/testsupport/fuzzing/FuzzTarget.cpp)
    target_link_libraries(${fname} PRIVATE ${name} ${test_deps})
    target_compile_options(${fname} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(kind ${name} TYPE)
    if(APP_PCH AND kind STREQUAL "STATIC_LIBRARY")
      # Built with the library's own flags, so its precompiled headers fit as they are.
      target_precompile_headers(${fname} REUSE_FROM ${name})
    endif()
    target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    add_dependencies(fuzzers ${fname})
    add_dependencies(${fname} fuzz_dictionaries)
  endforeach()
endfunction()
