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
# One sanitizer build serves the tests and the fuzz targets: with QZ_FUZZ (clang) every library and
# test carries the fuzzers' coverage hooks too, and only the fuzz programs link libFuzzer itself.
# Undefined behaviour is never recovered from, so it fails a test or stops a fuzzer.
if(QZ_SANITIZE OR QZ_FUZZ)
  target_compile_options(qz_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(qz_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QZ_SANITIZE)
  target_compile_definitions(qz_flags INTERFACE QZ_SANITIZE=1)
endif()
if(QZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QZ_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  target_compile_options(qz_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# qz_module(<name> <sources...>): an object library for one module folder.
function(qz_module name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC qz_flags)
endfunction()

# qz_static(<name> <sources...> [DEPS libs...]): a static library for one module folder.
function(qz_static name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC qz_flags ${Q_DEPS})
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

# qz_test(<name> <sources...> [LIBS libs...]): one GoogleTest executable, discovered by CTest.
function(qz_test name)
  if(NOT QZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(Q "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${Q_LIBS} qz_flags GTest::gtest GTest::gtest_main GTest::gmock)
  set(props ENVIRONMENT "QZ_TEST=1")
  if(Q_LABELS)
    list(APPEND props LABELS "${Q_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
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

# qz_glob_tests(<prefix> LIBS libs... [LABELS labels...]): every tests/*Test.cpp of the folder linked
# into ONE test program, <prefix>_tests, so that linking does not grow with the number of test
# files; CTest still sees one entry per test. Test files of a folder therefore share one link: keep
# file-local helpers in an anonymous namespace and suite names unique across the folder. A list
# that adds sources or libraries for some test files adds them to <prefix>_tests.
function(qz_glob_tests prefix)
  cmake_parse_arguments(Q "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
  if(tests)
    qz_test(${prefix}_tests ${tests} LIBS ${Q_LIBS} LABELS ${Q_LABELS})
  endif()
endfunction()
