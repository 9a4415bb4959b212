# Everything comes from Debian's -dev packages; nothing is downloaded at build time.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(FastFloat REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# The bundled server's HTTP engine: Boost.Beast on Boost.Asio, header-only; and the
# decoders for compressed request bodies.
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
# The Python host embeds CPython 3.11: Debian's (python3-dev), by its interpreter's path,
# since a PATH may put another Python 3.11 first. On macOS, a Python framework where one
# is found (doc/platforms.md); without one, the host is not built.
if(APPLE)
  find_package(Python3 3.11 EXACT COMPONENTS Interpreter Development.Embed)
else()
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python whose libpython the Python host embeds")
  find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Embed)
endif()

# Built on Linux with clang against libc++, the standard library of Apple's toolchain.
# Debian builds simdjson, GoogleTest's libraries and Google Benchmark against libstdc++,
# which such a program cannot link: the JSON reader goes without simdjson and GoogleTest is
# built from its source. (Boost's Beast and Asio are headers only, so the server is built.)
# (On macOS the dependencies are built on libc++ as well, and nothing is left out.)
if(NOT APPLE)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <version>
#ifndef _LIBCPP_VERSION
#error libstdc++
#endif
int main() {}" BV_LIBCXX_ON_LINUX)
endif()

# brackenvolde-alert --lines builds and frees a JSON tree for every line; mimalloc serves
# those allocations for much less than glibc's allocator (see doc/development.md). Not under the
# sanitizers, which must own the allocator, and not on macOS, whose allocator stays.
if(NOT APPLE AND NOT BV_SANITIZE AND NOT BV_FUZZ)
  find_package(mimalloc 2 REQUIRED)
endif()

if(NOT BV_LIBCXX_ON_LINUX)
  find_package(simdjson 3 REQUIRED)
endif()
if(BV_BUILD_TESTS)
  if(BV_LIBCXX_ON_LINUX)
    set(BV_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's googletest)")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${BV_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
if(BV_BUILD_BENCHMARKS)
  if(BV_LIBCXX_ON_LINUX)
    message(FATAL_ERROR "Google Benchmark's Debian build cannot be linked with libc++: -DBV_BUILD_BENCHMARKS=OFF")
  endif()
  find_package(benchmark REQUIRED)
endif()
