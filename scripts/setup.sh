#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs. Safe to run again: it only
# calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libtbb-dev libeigen3-dev libfreetype-dev libboost-dev libcgal-dev libgmp-dev libmpfr-dev
  libabsl-dev libspdlog-dev libfmt-dev libexpected-dev libgtest-dev libgmock-dev
  libbenchmark-dev fonts-dejavu-core ninja-build ccache
  # scripts/check.sh: clang with libFuzzer and its sanitizer runtimes, and the
  # symbolizer for readable reports
  clang libclang-rt-14-dev llvm-14
)

# Optional benchmark peers, installed only on request (TESSEL_BENCH_PEERS=1);
# the benchmarks build their peer halves only when these are found.
peer_packages=(
  libopenmesh-dev
  libopenvdb-dev
)
if [ "${TESSEL_BENCH_PEERS:-0}" = "1" ]; then
  packages+=("${peer_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
