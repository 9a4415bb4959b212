#!/usr/bin/env bash
# Installs what is missing, builds the launcher with what it loads and the two tools, and
# starts it; arguments go to the launcher (--no-browser, --port PORT).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target brackenvolde bv_server brackenvolde-config brackenvolde-alert
exec build/bin/brackenvolde "$@"
