#!/usr/bin/env bash
# Installs the Debian packages that building and running need; --test adds what the tests
# and benchmarks need. Does nothing when all are present.
set -euo pipefail

# Building the launcher, the server module, both libraries and both tools, and running them.
packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libsimdjson-dev libfast-float-dev libpcre2-dev libcli11-dev
  libmimalloc-dev
  # The bundled server: Boost.Beast and Boost.Asio (headers only), and the decoders of
  # compressed request bodies.
  libboost1.81-dev zlib1g-dev libbrotli-dev
  # The Python host embeds Debian's CPython 3.11.
  python3-dev
)
# What the tests and benchmarks add.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # The server's benchmarks: load generators, and a Flask app under gunicorn as the peer
  # they are measured beside.
  wrk apache2-utils gunicorn python3-flask
  # The third build of scripts/test.sh: clang with libc++, the standard library of Apple's
  # toolchain.
  clang libc++-dev libc++abi-dev
  # The Debian package: CPack reads the programs with file; its tests check it with lintian
  # and desktop-file-validate, and the macOS bundle's Info.plist with python3's plistlib.
  file lintian desktop-file-utils python3
  # The configuration's JSON Schema is held to `brackenvolde-config check` by a real
  # validator, and the AppStream listing is checked with appstreamcli. (The systemd user
  # unit is checked with systemd-analyze only where the machine has systemd.)
  python3-jsonschema appstream
  # The libraries' ABI is compared with its baseline (tests/abi/) by abidw and abidiff.
  abigail-tools
)
# The fuzz target needs clang's libFuzzer runtime; asked for with --fuzz. The server's
# hostile-page test needs a browser; asked for with --browser (the test command does).
for option in "$@"; do
  case "$option" in
    --test) packages+=("${test_packages[@]}") ;;
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --browser) packages+=(chromium) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
