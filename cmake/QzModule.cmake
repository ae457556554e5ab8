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
if(QZ_FUZZ)
  # Coverage for the libraries too, so the fuzzers see inside the decoders.
  target_compile_options(qz_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(qz_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QZ_SANITIZE)
  target_compile_options(qz_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(qz_flags INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qz_flags INTERFACE QZ_SANITIZE=1)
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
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

# qz_glob_tests(<prefix> LIBS libs...): one test program per tests/*Test.cpp, so that one broken
# test file never stops the others from building.
function(qz_glob_tests prefix)
  cmake_parse_arguments(Q "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    qz_test(${prefix}_${n} ${t} LIBS ${Q_LIBS} LABELS ${Q_LABELS})
  endforeach()
endfunction()
