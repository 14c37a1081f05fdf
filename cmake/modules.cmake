# Helpers that keep each folder's CMakeLists.txt to a line or two.
#
#   bs_module(NAME DEPS ...)   a static library of the folder's *.cpp (an interface
#                              library when the folder holds headers only); a module
#                              of the product's folders is installed and exported as
#                              bootshell::<NAME without "bs_">
#   bs_export(TARGET)          installs and exports a target made by hand
#   bs_test(NAME DEPS ... [LABELS ...])
#                              a GoogleTest program of the folder's *.cpp, registered with CTest
#   bs_bench(NAME DEPS ...)    a Google Benchmark program of the folder's *.cpp (built, not run)

# Warnings are errors where we ask for it (make test and CI), never in a user's own build,
# where another compiler or optimisation level may report what ours does not.
option(BS_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
set(BS_WARNINGS -Wall -Wextra)
# GCC 12 at -O3 reports overlapping copies inside std::string for any `"text" + string`
# (a false positive of its own, fixed in GCC 13); the code is right as written.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND BS_WARNINGS -Wno-restrict)
endif()
if(BS_WARNINGS_AS_ERRORS)
  list(APPEND BS_WARNINGS -Werror)
endif()

# Headers are included by their path from the checkout ("platform/log.h"), installed
# under include/bootshell with the same paths.
set(BS_INSTALL_INCLUDE_DIR include/bootshell)

function(bs_export target)
  string(REGEX REPLACE "^bs_" "" short ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${short})
  add_library(bootshell::${short} ALIAS ${target})
  install(TARGETS ${target} EXPORT bootshellTargets ARCHIVE DESTINATION lib)
endfunction()

function(bs_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(includes $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${BS_INSTALL_INCLUDE_DIR}>)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${includes})
    target_compile_options(${name} PRIVATE ${BS_WARNINGS})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${includes})
    target_compile_features(${name} INTERFACE cxx_std_20)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^(platform|engine|backends|fetch|loading_screen|debugger|native_bridge|overlays|recovery|boot)(/|$)")
    bs_export(${name})
  endif()
endfunction()

# Test programs compile their sources in batches of a few files, one compiler run a batch:
# the headers every test shares (GoogleTest, nlohmann/json, the standard library, the
# fixtures) are then parsed and their templates generated once a batch instead of once a
# file, which takes about two thirds off a test program's build from scratch. On by
# default only at the top level; CI keeps one build without it (scripts/ci-builds.sh), so
# each file still compiles on its own. A test file whose file-local names clash with a
# neighbour's is best given other names; failing that, the source property
# SKIP_UNITY_BUILD_INCLUSION leaves it out of the batches.
option(BS_UNITY_BUILD "Compile test programs in batches of files (faster builds from scratch)" ${PROJECT_IS_TOP_LEVEL})
set(BS_UNITY_BATCH_SIZE 8 CACHE STRING "Files a batch in BS_UNITY_BUILD")
function(bs_batch_sources target)
  if(BS_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BS_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Names what defines the platform's link-time operations for a program (platform/CMakeLists.txt
# says why): the engine libraries among what it links, or every library of the
# player's platform when it runs the shell or publishes.
function(bs_platform_definitions target)
  set(definitions "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^bs_(shell|test_shell|test_program|player_platform|publish)$")
      list(APPEND definitions bs_player_platform)
    elseif(dep MATCHES "^bs_(engine|test_engine)")
      list(APPEND definitions ${dep})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES definitions)
  set_property(TARGET ${target} PROPERTY BS_PLATFORM_DEFINITIONS ${definitions})
endfunction()

# A program of the folder's *.cpp in BIN_DIR; false in FOUND when the folder has no
# sources yet (its CMakeLists.txt may land before them).
function(_bs_program name bin_dir found)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no sources yet, skipped")
    set(${found} FALSE PARENT_SCOPE)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bin_dir})
  target_compile_options(${name} PRIVATE ${BS_WARNINGS})
  set(${found} TRUE PARENT_SCOPE)
endfunction()

function(bs_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  _bs_program(${name} ${PROJECT_BINARY_DIR}/tests found)
  if(NOT found)
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  bs_platform_definitions(${name} ${ARG_DEPS})
  # Tests that read the sources (the example game) find them through this.
  target_compile_definitions(${name} PRIVATE BS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  bs_batch_sources(${name})
  # Line tables are all a test program's failures and sanitizer reports need (the file and
  # line of every frame); the full debug info of RelWithDebInfo made them a third slower to
  # compile. The libraries they test keep theirs.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
endfunction()

function(bs_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _bs_program(${name} ${PROJECT_BINARY_DIR}/bench found)
  if(NOT found)
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  bs_batch_sources(${name})
  bs_platform_definitions(${name} ${ARG_DEPS})
endfunction()
