# Instrumented builds, each in a build folder of its own (make sanitize, make fuzz).
#
#   -DBS_SANITIZE=address,undefined   every target built and linked with those
#                                     sanitizers; the first report ends the program
#   -DBS_BUILD_FUZZERS=ON             (clang only) the libFuzzer targets in fuzz/, with
#                                     everything they link instrumented for coverage,
#                                     AddressSanitizer and UndefinedBehaviorSanitizer
set(BS_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
option(BS_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

set(BS_SANITIZE_FLAGS "")
if(BS_SANITIZE)
  set(BS_SANITIZE_FLAGS -fsanitize=${BS_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(BS_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BS_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(BS_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
endif()
if(BS_SANITIZE_FLAGS)
  add_compile_options(${BS_SANITIZE_FLAGS})
  add_link_options(${BS_SANITIZE_FLAGS})
endif()
