# Fails when a source file includes a header of a layer it may not use, so a wrong
# include breaks the build's own checks instead of waiting for a review.
#
#   cmake -DSOURCE_DIR=<checkout> -P cmake/check_layers.cmake
#
# The layers, lowest first (docs/architecture.md draws them):
#   platform                        the interfaces; nothing else
#   engine, backends/<kind>         implement platform; a backend sees no other backend
#   fetch, debugger, native_bridge, overlays, loading_screen (which may use fetch)
#   recovery                        the boot supervisor: uses fetch and loading_screen
#   boot                            creates and drives the shell folders below it
#   player                          wires engine, backends and shell into the program
# Tests and benchmarks may include the product and their own support folder; a test
# folder includes another test folder only through tests/support.
# The interfaces and the shell include the standard library only: no library header.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: pass -DSOURCE_DIR=<checkout>")
endif()

set(product platform engine backends fetch loading_screen debugger native_bridge overlays recovery boot player)
set(allowed_platform platform)
set(allowed_engine platform engine)
set(allowed_backends platform)
set(allowed_fetch platform fetch)
set(allowed_loading_screen platform fetch loading_screen)
set(allowed_debugger platform debugger)
set(allowed_native_bridge platform native_bridge)
set(allowed_overlays platform overlays)
set(allowed_recovery platform fetch loading_screen recovery)
set(allowed_boot platform fetch loading_screen debugger native_bridge overlays recovery boot)
set(allowed_player ${product})
set(standard_only platform fetch loading_screen debugger native_bridge overlays recovery boot)

set(faults "")
set(checked 0)
foreach(root ${product} tests bench)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${root}/*.h ${SOURCE_DIR}/${root}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    string(REPLACE "/" ";" parts ${relative})
    list(GET parts 0 layer)
    list(GET parts 1 second)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*$" "\\1;\\2" parsed "${line}")
      list(GET parsed 0 quote)
      list(GET parsed 1 header)
      if(quote STREQUAL "<")
        if(layer IN_LIST standard_only AND NOT header MATCHES "^[a-z_]+$")
          string(APPEND faults "  ${relative}: <${header}> is a library header; use a platform interface\n")
        endif()
        continue()
      endif()
      string(REPLACE "/" ";" target_parts ${header})
      list(LENGTH target_parts depth)
      if(depth LESS 2)
        continue()  # a header beside the file
      endif()
      list(GET target_parts 0 target)
      list(GET target_parts 1 target_second)
      if(layer STREQUAL "tests" OR layer STREQUAL "bench")
        if(target STREQUAL layer AND NOT target_second STREQUAL "support" AND NOT target_second STREQUAL second)
          string(APPEND faults "  ${relative}: \"${header}\" belongs to another ${layer} folder; share it through ${layer}/support\n")
        elseif(NOT target IN_LIST product AND NOT target STREQUAL layer AND NOT target STREQUAL "tests")
          string(APPEND faults "  ${relative}: \"${header}\" is outside the project's folders\n")
        endif()
        continue()
      endif()
      set(allowed ${allowed_${layer}})
      if(layer STREQUAL "backends" AND target STREQUAL "backends")
        if(NOT target_second STREQUAL second)
          string(APPEND faults "  ${relative}: \"${header}\" is another backend; backends meet only through platform/\n")
        endif()
      elseif(NOT target IN_LIST allowed)
        string(APPEND faults "  ${relative}: \"${header}\" is in ${target}/, which ${layer}/ may not include\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()
message(STATUS "check_layers: ${checked} files follow the layers")
