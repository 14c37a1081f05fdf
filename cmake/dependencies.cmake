# The libraries of the stack, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
if(BS_BUILD_TESTS OR BS_BUILD_BENCH)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(BS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# The tests run the JNI backend on a real Java VM; an Android build has its own jni.h.
if(BS_BUILD_TESTS AND NOT ANDROID)
  include(cmake/jdk.cmake)
endif()
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(Lua 5.4 EXACT REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(glm CONFIG REQUIRED)
# stb only writes pictures (the tests' fixtures, screenshots); pictures from outside
# are read with decoders made for untrusted input.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# A sanitizer build that must see inside cpp-httplib compiles it from its whole header
# (scripts/httplib-source.sh) instead of linking the packaged library; the defines stay
# the package's, so the classes keep the layout every target agrees on.
set(BS_HTTPLIB_HEADER_DIR "" CACHE PATH "Folder of cpp-httplib's whole header, compiled in instead of the library")
if(BS_HTTPLIB_HEADER_DIR)
  if(NOT EXISTS ${BS_HTTPLIB_HEADER_DIR}/httplib.h)
    message(FATAL_ERROR "BS_HTTPLIB_HEADER_DIR: no httplib.h in ${BS_HTTPLIB_HEADER_DIR}")
  endif()
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${BS_HTTPLIB_HEADER_DIR}
    INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;PkgConfig::BROTLI;Threads::Threads"
    INTERFACE_LINK_DIRECTORIES ""
    INTERFACE_LINK_OPTIONS "")
endif()
# The window: SDL2, OpenGL ES 3 (through EGL with the offscreen driver) and Dear ImGui.
find_package(SDL2 CONFIG REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)

add_library(bs_lua INTERFACE)
target_include_directories(bs_lua INTERFACE ${LUA_INCLUDE_DIR})
target_link_libraries(bs_lua INTERFACE ${LUA_LIBRARIES})
bs_export(bs_lua)

# The allocator: mimalloc when it is installed (libmimalloc-dev), else the system's.
# Linked, its shared library replaces malloc for the whole program, and the script
# runtime's heaps use its API (backends/lua/script_heap.h). Instrumented builds keep the
# system allocator, which the sanitizers replace with their own.
option(BS_MIMALLOC "Use mimalloc as the allocator when it is found" ON)
add_library(bs_allocator INTERFACE)
set(BS_WITH_MIMALLOC OFF)
if(BS_SANITIZE_FLAGS)
  message(NOTICE "-- allocator: the system's (instrumented build)")
elseif(NOT BS_MIMALLOC)
  message(NOTICE "-- allocator: the system's (BS_MIMALLOC=OFF)")
else()
  find_package(mimalloc 2.0 CONFIG QUIET)
  if(mimalloc_FOUND)
    set(BS_WITH_MIMALLOC ON)
    target_link_libraries(bs_allocator INTERFACE mimalloc)
    target_compile_definitions(bs_allocator INTERFACE BS_WITH_MIMALLOC=1)
    message(NOTICE "-- allocator: mimalloc ${mimalloc_VERSION}")
  else()
    message(NOTICE "-- allocator: the system's (mimalloc not found; scripts/install-deps.sh installs libmimalloc-dev)")
  endif()
endif()
bs_export(bs_allocator)
