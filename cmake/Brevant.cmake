# Shared build rules for the feature libraries, their tests and the benchmarks.

set(BREVANT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wcast-qual -Wformat=2 -Wimplicit-fallthrough -Wno-missing-field-initializers)

function(brevant_warnings target)
  target_compile_options(${target} PRIVATE ${BREVANT_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS
                             QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()

# brevant_library(<folder> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Defines the static library brevant_<folder>, included as <folder>/Header.h.
function(brevant_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target brevant_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_precompile_headers(${target} PRIVATE <QtCore/QtCore>)
  brevant_warnings(${target})
endfunction()

# brevant_test(<folder> SOURCES ... DEPS ...)
# One GoogleTest executable per library, run by ctest as one test.
function(brevant_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target tests_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE brevant_testmain ${ARG_DEPS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    BREVANT_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${name}/data"
    BREVANT_SHARED_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  brevant_warnings(${target})
  add_dependencies(${target} brevant_resources)
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# brevant_benchmark(<name> SOURCES ... DEPS ...)
function(brevant_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE brevant_benchmain ${ARG_DEPS})
  brevant_warnings(${target})
  add_dependencies(${target} brevant_resources)
endfunction()
