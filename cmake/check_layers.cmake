# Fails when a source file includes a header of a layer it may not use, or a library
# links one, so a wrong arrow breaks the build's own checks instead of waiting for a
# review.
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
# Link lines follow the same arrows: a library of a folder's CMakeLists.txt (bs_module,
# or add_library with target_link_libraries) may link only the libraries of the layers
# its files may include, and a library of the interfaces or the shell links no outside
# library at all. The platform's link-time operations are defined by what the program
# links (platform/CMakeLists.txt), so no library needs to link them.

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

# ---- the kinds of platform header ----

# Each platform/ header says in its first line what it is: an interface a backend
# implements, operations defined once at link time (naming where), or a header that
# holds everything itself. The places it names must exist.
file(GLOB platform_headers ${SOURCE_DIR}/platform/*.h)
foreach(header IN LISTS platform_headers)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${header})
  file(STRINGS ${header} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^// (Interface|Link-time|Header only)[:.]")
    string(APPEND faults "  ${relative}: the first line must say its kind (// Interface: / // Link-time: / // Header only)\n")
    continue()
  endif()
  string(REGEX MATCHALL "(engine|backends)/[a-z0-9_/]*[a-z0-9_]+(\\.(cpp|h))?/?" places "${first}")
  foreach(place IN LISTS places)
    if(NOT EXISTS ${SOURCE_DIR}/${place})
      string(APPEND faults "  ${relative}: its first line names ${place}, which does not exist\n")
    endif()
  endforeach()
endforeach()

# ---- link lines ----

# Every library the product's folders make, with the folder that makes it.
set(link_checked 0)
set(targets "")
set(link_lines "")
foreach(root ${product})
  file(GLOB_RECURSE lists ${SOURCE_DIR}/${root}/CMakeLists.txt)
  foreach(list_file IN LISTS lists)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${list_file})
    get_filename_component(folder ${relative} DIRECTORY)
    file(STRINGS ${list_file} lines)
    set(text "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#.*$" "" line "${line}")
      string(APPEND text " ${line}")
    endforeach()
    # bs_module(NAME DEPS ...) and target_link_libraries(NAME [scope] ...), one call each.
    string(REGEX MATCHALL "(bs_module|target_link_libraries|add_library)[ \t]*\\([^)]*\\)" calls "${text}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "^([a-z_]+)[ \t]*\\((.*)\\)$" "\\1;\\2" parsed "${call}")
      list(GET parsed 0 command)
      list(GET parsed 1 arguments)
      separate_arguments(arguments)
      list(GET arguments 0 name)
      list(APPEND targets ${name})
      set(folder_of_${name} ${folder})
      if(command STREQUAL "add_library")
        continue()
      endif()
      list(REMOVE_AT arguments 0)
      list(REMOVE_ITEM arguments DEPS INTERFACE PUBLIC PRIVATE)
      list(APPEND link_lines "${name}")
      set(links_of_${name} ${arguments})
    endforeach()
  endforeach()
endforeach()

foreach(name IN LISTS link_lines)
  set(folder ${folder_of_${name}})
  string(REPLACE "/" ";" parts ${folder})
  list(GET parts 0 layer)
  list(LENGTH parts depth)
  set(second "")
  if(depth GREATER 1)
    list(GET parts 1 second)
  endif()
  if(layer STREQUAL "player")
    continue()  # the program wires everything together
  endif()
  math(EXPR link_checked "${link_checked} + 1")
  foreach(dep IN LISTS links_of_${name})
    if(dep MATCHES "^\\$<")
      continue()  # chosen by the program (platform/CMakeLists.txt)
    endif()
    if(NOT dep IN_LIST targets)
      if(layer IN_LIST standard_only)
        string(APPEND faults "  ${folder}/CMakeLists.txt: ${name} links ${dep}, an outside library; only the implementations may\n")
      endif()
      continue()
    endif()
    string(REPLACE "/" ";" dep_parts ${folder_of_${dep}})
    list(GET dep_parts 0 dep_layer)
    list(LENGTH dep_parts dep_depth)
    set(dep_second "")
    if(dep_depth GREATER 1)
      list(GET dep_parts 1 dep_second)
    endif()
    if(layer STREQUAL "backends" AND dep_layer STREQUAL "backends")
      if(NOT dep_second STREQUAL second)
        string(APPEND faults "  ${folder}/CMakeLists.txt: ${name} links ${dep}, another backend; backends meet only through platform/\n")
      endif()
    elseif(NOT dep_layer IN_LIST allowed_${layer})
      string(APPEND faults "  ${folder}/CMakeLists.txt: ${name} links ${dep} of ${dep_layer}/, which ${layer}/ may not use\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes or links against the layers:\n${faults}")
endif()
message(STATUS "check_layers: ${checked} files and ${link_checked} link lines follow the layers")
