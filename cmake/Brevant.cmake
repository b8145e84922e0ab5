# Shared build rules for the feature libraries, their tests and the benchmarks.

set(BREVANT_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual -Wformat=2
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
# A local that hides another local: gcc names the check for locals alone; clang's check of
# lambda parameters and locals that hide an uncaptured local is the nearest.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND BREVANT_WARNINGS -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND BREVANT_WARNINGS -Wshadow-uncaptured-local)
endif()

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

# brevant_full_optimisation(<source>...)
# Pixel loops written to vectorise get -O3 in the builds optimised for speed. Debug and
# MinSizeRel builds keep them at the level of every other file: clang refuses a
# precompiled header made at another kind of optimisation, and a Debug build is for
# stepping through.
function(brevant_full_optimisation)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo>:-O3>")
endfunction()

# brevant_stack_below(<out> <stack> <folders>)
# The given folders and every folder before the highest of them in the stack.
function(brevant_stack_below out stack folders)
  set(highest -1)
  foreach(folder IN LISTS folders)
    list(FIND stack ${folder} position)
    if(position LESS 0)
      message(FATAL_ERROR "BREVANT_ONLY names “${folder}”, which is not a folder of the stack.")
    endif()
    if(position GREATER highest)
      set(highest ${position})
    endif()
  endforeach()
  list(SUBLIST stack 0 ${highest} below)
  list(APPEND below ${folders})
  list(REMOVE_DUPLICATES below)
  set(${out} ${below} PARENT_SCOPE)
endfunction()

# brevant_check_stack(<stack>)
# Fails the configuration when a library links, or a source of its folder includes,
# a library that does not stand before it in the stack.
function(brevant_check_stack stack)
  foreach(folder IN LISTS stack)
    if(NOT TARGET brevant_${folder})
      continue()
    endif()
    list(FIND stack ${folder} position)
    get_target_property(links brevant_${folder} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link MATCHES "^brevant_([a-z]+)$")
        list(FIND stack ${CMAKE_MATCH_1} linked)
        if(linked LESS 0 OR NOT linked LESS position)
          message(FATAL_ERROR "brevant_${folder} links ${link}, which does not stand below it.")
        endif()
      endif()
    endforeach()
    file(GLOB_RECURSE sources ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^#include \"[a-z]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" included "${line}")
        if(included STREQUAL folder)
          continue()
        endif()
        list(FIND stack ${included} below)
        if(below LESS 0 OR NOT below LESS position)
          file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
          message(FATAL_ERROR "${name} includes ${included}/, which does not stand below ${folder}/.")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
