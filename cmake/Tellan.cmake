# Project-wide helpers: warnings, export headers, tests and benchmarks.
include(GenerateExportHeader)

function(tellan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TELLAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tellan_library(<name> <STATIC|SHARED> ALIAS <ns::name> SOURCES ... )
# Creates the library, its export header <name>_export.h (macro <NAME>_EXPORT) and the alias.
# Public include directories given to target_include_directories() as plain paths of the source
# tree are made build-only when the library is installed (tellan_install_library).
function(tellan_library name kind)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()
  generate_export_header(${name} EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/export/${name}_export.h)
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/export>)
  set_target_properties(${name} PROPERTIES TELLAN_EXPORT_HEADER ${CMAKE_CURRENT_BINARY_DIR}/export/${name}_export.h)
  if(kind STREQUAL "STATIC")
    target_compile_definitions(${name} PUBLIC $<UPPER_CASE:${name}>_STATIC_DEFINE)
  endif()
  tellan_warnings(${name})
endfunction()

# tellan_test(<name> LABEL <area> SOURCES ... LIBS ... [TIMEOUT <s>])
# One GoogleTest program; every case registers with CTest under the area's label.
# Tests run headless: Qt uses its offscreen platform.  tellan::test_support gives each program
# its private profile environment (tests/support).
function(tellan_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  tellan_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tellan_bench(<area> SOURCES ... LIBS ...) -> program bench_<area>
function(tellan_bench area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${area} ${ARG_SOURCES})
  target_link_libraries(bench_${area} PRIVATE benchmark::benchmark ${ARG_LIBS})
  tellan_warnings(bench_${area})
endfunction()
