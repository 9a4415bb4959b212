#!/usr/bin/env bash
# Starts the launcher from build/; arguments go to it (--no-browser, --port PORT). It first
# installs what building and running need (not the test tools) when missing, and builds
# the launcher, what it loads and the two tools, but only when a source changed since its
# last build here or another build touched the programs: then it says "building…" with
# the build's percentage as it goes, and shows the build's output only if it fails.
set -euo pipefail
# Builtins only up to the one find below: each process started costs time here.
if [[ $0 == */* ]]; then cd "${0%/*}/.."; else cd ..; fi

build=build
# The fingerprint of the sources when start.sh last built, dated when it was taken; and a
# file dated when that build ended.
sources_stamp=$build/.start-sources
built_stamp=$build/.start-built
programs=(brackenvolde server_projectx_v2.so libbv_config.so libbv_alerts.so
          brackenvolde-config brackenvolde-alert)
source_dirs=(CMakeLists.txt cmake include common config alerts config_check server launcher tools resources)

# Names and contents of every file the build reads: the programs' sources and every
# CMake file (the test and benchmark folders are configured too).
sources_fingerprint() {
  { find "${source_dirs[@]}" -type f; find tests bench -name CMakeLists.txt; } |
    LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha1sum | sha1sum
}

up_to_date() {
  [[ -f $sources_stamp && -f $built_stamp ]] || return 1
  # Missing, or built since by another build (of other sources, perhaps): build again.
  local program
  for program in "${programs[@]}"; do
    [[ -e $build/bin/$program && ! $build/bin/$program -nt $built_stamp ]] || return 1
  done
  # Nothing newer than the fingerprint, not even a folder (where a file was added, removed
  # or renamed): unchanged. Something newer: unchanged only if the contents are the same.
  [[ -z $(find "${source_dirs[@]}" tests bench -newer "$sources_stamp" -print -quit) ]] && return 0
  local recorded
  read -r recorded <"$sources_stamp"
  [[ $(sources_fingerprint) == "$recorded" ]] || return 1
  touch "$sources_stamp"
}

build() {
  # Only what building and running need: the tests and benchmarks stay off in a build made
  # here (scripts/test.sh turns them on in the same folder, installing what they need).
  scripts/install-deps.sh
  [[ -f $build/CMakeCache.txt ]] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCHMARKS=OFF
  # One target for all four: its percentage is of the whole build (see CMakeLists.txt).
  cmake --build "$build" -j "$(nproc)" --target bv_programs
}

# The build's percentage, read from its output: "[ 42%]" (Makefiles) or "[12/345]"
# (Ninja). On a terminal "building… 42%" is rewritten in place; elsewhere a line is added
# every 10%.
show_progress() {
  local line percent shown=0 step=10
  [[ -t 1 ]] && step=1
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=$((10#${BASH_REMATCH[1]}))
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    else
      continue
    fi
    ((percent >= shown + step || (percent == 100 && shown < 100))) || continue
    shown=$percent
    if [[ -t 1 ]]; then printf '\rbuilding… %d%%' "$percent"; else echo "building… $percent%"; fi
  done
  if [[ -t 1 ]]; then echo; fi
}

if ! up_to_date; then
  if [[ -t 1 ]]; then printf 'building…'; else echo "building…"; fi
  mkdir -p "$build"
  # Taken before the build, so that a file changed while it runs counts as a change.
  started=$(date +%s.%N)
  fingerprint=$(sources_fingerprint)
  if ! build 2>&1 | tee "$build/start.log" | show_progress; then
    cat "$build/start.log" >&2
    exit 1
  fi
  echo "$fingerprint" >"$sources_stamp"
  touch --date "@$started" "$sources_stamp"
  touch "$built_stamp"
fi
exec "$build/bin/brackenvolde" "$@"
