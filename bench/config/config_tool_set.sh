#!/usr/bin/env bash
# Times brackenvolde-config set end to end on the default file, as the launcher writes it
# on first start, in a scratch HOME; check and get beside it show the cost of starting the
# program and loading the file.
#   bench/config/config_tool_set.sh [BUILD_DIR] [RUNS]
# Needs hyperfine. Prints hyperfine's summary and the median of each command.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-50}
tool="$build/bin/brackenvolde-config"
home=$(mktemp -d)
results=$(mktemp)
trap 'rm -rf "$home" "$results"' EXIT

mkdir -p "$home/.config/brackenvolde"
# The loaded defaults are what the launcher saves; show adds a final newline the file lacks.
HOME="$home" "$tool" show | head -c -1 > "$home/default.json"
mv "$home/default.json" "$home/.config/brackenvolde/config.json"

HOME="$home" hyperfine -N --warmup 5 --runs "$runs" --export-json "$results" \
  "$tool set server.port 5556" "$tool check" "$tool get server.port"
grep -E '"(command|median)"' "$results" | paste - - |
  sed -E 's/.*"command": "([^"]*)".*"median": ([0-9.e-]+).*/\2 \1/' |
  awk '{ t = $1; $1 = ""; printf "median %.1f ms:%s\n", t * 1000, $0 }'
