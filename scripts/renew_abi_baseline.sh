#!/usr/bin/env bash
# Writes the ABI baselines tests/abi/libbv_core.abi, libbv_config.abi and libbv_alerts.abi from
# the libraries of a plain build (RelWithDebInfo: the ABI is read from debug information).
# Run it in the commit that changes the public API. An incompatible change is refused until
# BV_SOVERSION in CMakeLists.txt is raised and the build redone (doc/development.md).
# Usage: scripts/renew_abi_baseline.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j2 --target bv_core bv_config bv_alerts
for library in bv_core bv_config bv_alerts; do
  cmake -DRENEW=ON -DABIDW="$(command -v abidw)" -DABIDIFF="$(command -v abidiff)" \
        -DLIBRARY="$build/bin/lib$library.so" -DBASELINE="tests/abi/lib$library.abi" \
        -DSOURCE_DIR="$PWD" -DWORK_DIR="$build/tests/abi" -P tests/abi/check_abi.cmake
done
