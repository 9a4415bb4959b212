#!/usr/bin/env bash
# Starts the launcher from build/; arguments go to it (--no-browser, --port PORT). It first
# installs what is missing and builds the launcher, what it loads and the two tools, but
# only when a source changed since its last build here or another build touched the
# programs: then it says "building…" and shows the build's output only if it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
# The sources' fingerprint when start.sh last built here, then how the programs it built
# looked; its time is that of the fingerprint.
stamp=$build/.start-stamp
programs=(brackenvolde server_projectx_v2.so libbv_config.so libbv_alerts.so
          brackenvolde-config brackenvolde-alert)
source_dirs=(CMakeLists.txt cmake common config alerts server launcher tools resources)

# Names and contents of every file the build reads: the programs' sources and every
# CMake file (the test and benchmark folders are configured too).
sources_fingerprint() {
  { find "${source_dirs[@]}" -type f; find tests bench -name CMakeLists.txt; } |
    LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha1sum | sha1sum
}

programs_state() {
  (cd "$build/bin" 2>/dev/null && stat --format '%n %y %s' "${programs[@]}" 2>/dev/null) || true
}

up_to_date() {
  [[ -f $stamp ]] || return 1
  # Missing, or built since by another build (of other sources, perhaps): build again.
  [[ $(programs_state) == "$(tail -n +2 "$stamp")" ]] || return 1
  # Nothing newer than the stamp, not even a folder (where a file was added, removed or
  # renamed): unchanged. Something newer: unchanged only if its contents are the same.
  [[ -z $(find "${source_dirs[@]}" tests bench -newer "$stamp" -print -quit) ]] && return 0
  [[ $(sources_fingerprint) == "$(head -n 1 "$stamp")" ]] || return 1
  touch "$stamp"
}

build() {
  scripts/install-deps.sh
  [[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$(nproc)" \
    --target brackenvolde bv_server brackenvolde-config brackenvolde-alert
}

if ! up_to_date; then
  echo "building…"
  mkdir -p "$build"
  # Taken before the build, so that a file changed while it runs counts as a change.
  started=$(date +%s.%N)
  fingerprint=$(sources_fingerprint)
  if ! build >"$build/start.log" 2>&1; then
    cat "$build/start.log" >&2
    exit 1
  fi
  printf '%s\n%s\n' "$fingerprint" "$(programs_state)" >"$stamp"
  touch --date "@$started" "$stamp"
fi
exec "$build/bin/brackenvolde" "$@"
