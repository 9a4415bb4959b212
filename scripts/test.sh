#!/usr/bin/env bash
# Installs what is missing for building and testing, builds, and runs the tests three times: in a plain build, in a
# build under AddressSanitizer and UndefinedBehaviorSanitizer, and in a build with clang
# and libc++, the standard library of Apple's toolchain (every test that can link there;
# doc/development.md says which).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test --browser
# The hostile-page test fails rather than skips when it finds no browser.
export BV_REQUIRE_BROWSER=1
jobs=$(nproc)

# On explicitly: a build/ that scripts/start.sh configured has them off.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_BUILD_TESTS=ON -DBV_BUILD_BENCHMARKS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBV_SANITIZE=ON -DBV_BUILD_BENCHMARKS=OFF
cmake --build build-san -j "$jobs"
# Any sanitizer report fails the run.
ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build-libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DBV_BUILD_BENCHMARKS=OFF
cmake --build build-libcxx -j "$jobs"
ctest --test-dir build-libcxx --output-on-failure -j "$jobs" --timeout 300
