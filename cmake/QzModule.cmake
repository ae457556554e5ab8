# Shared build rules of every module.

set(QZ_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
set(QZ_COMMON_FLAGS -fno-omit-frame-pointer -ffp-contract=off)

add_library(qz_flags INTERFACE)
target_compile_options(qz_flags INTERFACE ${QZ_WARNINGS} ${QZ_COMMON_FLAGS})
if(QZ_WERROR)
  target_compile_options(qz_flags INTERFACE -Werror)
endif()
target_include_directories(qz_flags INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(qz_flags INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)
# lld links the large test programs in well under half the CPU time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QZ_HAVE_LLD)
if(QZ_HAVE_LLD)
  target_link_options(qz_flags INTERFACE -fuse-ld=lld)
  # One thread per link: the build links hundreds of programs side by side, and lld's own threads
  # cost a large link a quarter more processor time for the same output.
  check_linker_flag(CXX "-fuse-ld=lld;-Wl,--threads=1" QZ_HAVE_LLD_THREADS)
  if(QZ_HAVE_LLD_THREADS)
    target_link_options(qz_flags INTERFACE -Wl,--threads=1)
  endif()
endif()
# One sanitizer build serves the tests and the fuzz targets: with QZ_FUZZ (clang) every library and
# test carries the fuzzers' coverage hooks too, and only the fuzz programs link libFuzzer itself.
# Undefined behaviour is never recovered from, so it fails a test or stops a fuzzer.
if(QZ_SANITIZE OR QZ_FUZZ)
  target_compile_options(qz_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Test code keeps every check that finds faults in the code under test; its own pointer checks
  # (a null access still crashes the test) were a third of its compile. See qz_test_flags.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(qz_flags INTERFACE
      $<$<BOOL:$<TARGET_PROPERTY:QZ_TEST_CODE>>:-fno-sanitize=function,null,alignment>)
  endif()
  target_link_options(qz_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QZ_SANITIZE)
  target_compile_definitions(qz_flags INTERFACE QZ_SANITIZE=1)
endif()
# Threads meet in few places (the sound decode thread); their tests run in a build of their own.
if(QZ_TSAN)
  if(QZ_SANITIZE OR QZ_FUZZ)
    message(FATAL_ERROR "QZ_TSAN cannot share a build with QZ_SANITIZE or QZ_FUZZ")
  endif()
  target_compile_options(qz_flags INTERFACE -fsanitize=thread)
  target_link_options(qz_flags INTERFACE -fsanitize=thread)
endif()
if(QZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QZ_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  # A target's own options come before those of qz_flags on the command line, so a test target
  # cannot switch the hooks off after them: it sets QZ_TEST_CODE (qz_test_flags) and goes without.
  target_compile_options(qz_flags INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QZ_TEST_CODE>>>:-fsanitize=fuzzer-no-link>)
endif()

# With clang the libraries share one precompiled header of the standard headers and the run-time
# library's most used headers, and the test programs another that adds the test framework: parsing
# them was half to three quarters of a file's compile. GCC's header file is ten times larger and
# loads as slowly as it parses, so GCC builds go without, which also keeps one build that checks
# each file's own includes (-DQZ_PCH=OFF does the same with clang).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  option(QZ_PCH "Share precompiled headers among the libraries and among the test programs" ON)
else()
  option(QZ_PCH "Share precompiled headers among the libraries and among the test programs" OFF)
endif()
set(QZ_PCH_STD <algorithm> <atomic> <cerrno> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <map> <memory> <mutex> <string> <string_view> <unordered_map> <vector>)
set(QZ_PCH_RTL "${PROJECT_SOURCE_DIR}/Base/rtl/Types.h" "${PROJECT_SOURCE_DIR}/Base/rtl/EdError.h"
    "${PROJECT_SOURCE_DIR}/Base/rtl/Log.h" "${PROJECT_SOURCE_DIR}/Base/rtl/Str.h"
    "${PROJECT_SOURCE_DIR}/Base/rtl/Mem.h" "${PROJECT_SOURCE_DIR}/Base/rtl/ByteOrder.h")

# qz_lib_pch(<target>): the target reuses the libraries' precompiled header. A library with flags of
# its own (another optimisation level) sets DISABLE_PRECOMPILE_HEADERS instead.
function(qz_lib_pch name)
  if(NOT QZ_PCH)
    return()
  endif()
  if(NOT TARGET qz_lib_pch)
    add_library(qz_lib_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/QzLibPch.cpp)
    target_link_libraries(qz_lib_pch PRIVATE qz_flags)
    target_compile_options(qz_lib_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    target_precompile_headers(qz_lib_pch PRIVATE ${QZ_PCH_STD} ${QZ_PCH_RTL})
  endif()
  target_precompile_headers(${name} REUSE_FROM qz_lib_pch)
endfunction()

# qz_module(<name> <sources...>): an object library for one module folder.
function(qz_module name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC qz_flags)
  qz_lib_pch(${name})
endfunction()

# qz_static(<name> <sources...> [DEPS libs...]): a static library for one module folder.
function(qz_static name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC qz_flags ${Q_DEPS})
  qz_lib_pch(${name})
endfunction()

# Modules that belong to the core link target register their object libraries here.
set_property(GLOBAL PROPERTY QZ_CORE_OBJECTS "")
function(qz_core_module name)
  qz_module(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QZ_CORE_OBJECTS ${name})
endfunction()

function(qz_combine_core)
  get_property(objs GLOBAL PROPERTY QZ_CORE_OBJECTS)
  set(srcs "")
  foreach(o ${objs})
    list(APPEND srcs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(QzCore STATIC ${srcs})
  get_property(libs GLOBAL PROPERTY QZ_CORE_LIBS)
  target_link_libraries(QzCore PUBLIC qz_flags ${libs})
  foreach(o ${objs})
    add_dependencies(QzCore ${o})
  endforeach()
endfunction()

# Test code (the test programs and their precompiled header) goes without the fuzzers' coverage
# hooks, which serve only the libraries that fuzz targets link (a third of a test file's compile),
# and without the sanitizers' checks of its own pointers (another third): see qz_flags.
function(qz_test_flags name)
  set_target_properties(${name} PROPERTIES QZ_TEST_CODE ON)
endfunction()

# The tests' own code builds without optimisation, which compiles it in about a third less time; the
# code under test keeps the build's flags. The test programs' precompiled header is built the same
# way: clang refuses a header made with another optimisation level (__OPTIMIZE__ differs).
set(QZ_TEST_OPTIMISE $<$<NOT:$<CONFIG:Debug>>:-O0>)

function(qz_test_pch)
  if(NOT QZ_TESTS OR NOT QZ_PCH OR TARGET qz_test_pch)
    return()
  endif()
  add_library(qz_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/QzTestPch.cpp)
  target_link_libraries(qz_test_pch PRIVATE qz_flags GTest::gtest GTest::gmock)
  qz_test_flags(qz_test_pch)
  # Without a time stamp in it, the same header builds the same file, so the compiler cache hits.
  target_compile_options(qz_test_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp" ${QZ_TEST_OPTIMISE})
  target_precompile_headers(qz_test_pch PRIVATE
    <gtest/gtest.h> ${QZ_PCH_STD} <chrono> <filesystem> <fstream> <random> <set> <sstream> <thread>
    ${QZ_PCH_RTL})
endfunction()

# With QZ_TEST_SYNTAX_ONLY the test programs' files are only compiled for their errors and warnings
# (their object files are never made) and no test program is linked: CI runs their compile commands
# to check that GCC builds the tests (scripts/test.sh).
option(QZ_TEST_SYNTAX_ONLY "Only check the test programs' files, in the batches they build in" OFF)

# The test programs' entry (a program with its own main keeps it): see QzTestMain.cpp.
function(qz_test_main)
  if(TARGET qz_test_main)
    return()
  endif()
  add_library(qz_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/QzTestMain.cpp)
  target_link_libraries(qz_test_main PRIVATE qz_flags GTest::gtest)
  qz_test_flags(qz_test_main)
  target_compile_options(qz_test_main PRIVATE ${QZ_TEST_OPTIMISE})
endfunction()

# The content kit's default output, made once per build and shared by the tests that serve it
# (Tools/ContentKit: the entry content_kit_shared, fixture content_kit).
set(QZ_KIT_CACHE_DIR ${CMAKE_BINARY_DIR}/content-kit)

# qz_test(<name> <sources...> [LIBS libs...] [LABELS labels...] [FIXTURES fixtures...] [ISOLATED]): one GoogleTest
# executable, discovered by CTest. With QZ_TEST_WHOLE_PROGRAMS, CTest runs the program once for
# all its tests instead (under the sanitizers most of a single test's time is the program's
# start-up); ISOLATED keeps one process per test for programs whose tests end or mark their
# process, and tests that need a display always keep it.
function(qz_test name)
  if(NOT QZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(Q "ISOLATED" "" "LIBS;LABELS;FIXTURES" ${ARGN})
  if(QZ_TEST_SYNTAX_ONLY)
    # The files are checked, in the batches the programs build, and nothing else is made.
    add_library(${name} OBJECT ${Q_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${Q_LIBS} qz_flags GTest::gtest GTest::gmock)
    target_compile_options(${name} PRIVATE -fsyntax-only $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>
                                              ${QZ_TEST_OPTIMISE})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    qz_test_flags(${name})
    return()
  endif()
  qz_test_main()
  add_executable(${name} ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${Q_LIBS} qz_flags qz_test_main GTest::gtest GTest::gmock)
  qz_test_flags(${name})
  # A program's test files build eight to a file: the headers they share were about half of each
  # file's compile. The files of a program must therefore keep their file-local names apart; one
  # that cannot sets SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A test whose fixture sits in an anonymous namespace is, in a batch, outside the main file:
  # harmless here, as each batch is one program's own.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  qz_test_pch()
  if(TARGET qz_test_pch)
    target_precompile_headers(${name} REUSE_FROM qz_test_pch)
  endif()
  # Not position independent: a large sanitizer test program otherwise spends a third of its
  # start-up relocating itself, and ctest starts it once per test. The client keeps its PIE.
  target_link_options(${name} PRIVATE -no-pie)
  target_compile_options(${name} PRIVATE ${QZ_TEST_OPTIMISE})
  set(props ENVIRONMENT "QZ_TEST=1")
  if(Q_LABELS)
    list(APPEND props LABELS "${Q_LABELS}")
  endif()
  # An end-to-end case runs the client, its peer and a software rasteriser at once: counted as two
  # of ctest's jobs, so that such cases do not crowd each other past their waits on a small machine.
  if("e2e" IN_LIST Q_LABELS)
    list(APPEND props PROCESSORS 2)
  endif()
  # Set-up entries (FIXTURES_SETUP) that run first, once per ctest run, however the tests are picked.
  if(Q_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${Q_FIXTURES}")
  endif()
  if(QZ_TEST_WHOLE_PROGRAMS AND NOT Q_ISOLATED AND NOT "x11" IN_LIST Q_LABELS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${props} TIMEOUT ${QZ_TEST_PROGRAM_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
  endif()
endfunction()

# qz_glob_sources(<out-var> [dirs...]): every .cpp in the listed folders (relative to the current
# list), found again whenever a file is added.
function(qz_glob_sources out)
  set(all "")
  foreach(d ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qz_glob_tests(<prefix> LIBS libs... [LABELS labels...] [FIXTURES fixtures...]): every tests/*Test.cpp of the folder linked
# into ONE test program, <prefix>_tests, so that linking does not grow with the number of test
# files; CTest still sees one entry per test. Test files of a folder therefore share one link: keep
# file-local helpers in an anonymous namespace and suite names unique across the folder. A list
# that adds sources or libraries for some test files adds them to <prefix>_tests.
function(qz_glob_tests prefix)
  cmake_parse_arguments(Q "ISOLATED" "" "LIBS;LABELS;FIXTURES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
  set(isolated "")
  if(Q_ISOLATED)
    set(isolated ISOLATED)
  endif()
  if(tests)
    qz_test(${prefix}_tests ${tests} LIBS ${Q_LIBS} LABELS ${Q_LABELS} FIXTURES ${Q_FIXTURES} ${isolated})
  endif()
endfunction()
