#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher; arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/bin/brackenvolde "$@"
