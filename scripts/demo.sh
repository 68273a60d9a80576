#!/usr/bin/env bash
# Sets up the machine, builds, and runs the demo host on its generated mesh
# (or on the mesh file given as the first argument, with an optional output folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
"${TESSEL_BUILD_DIR:-$root/build}/apps/tessel_demo" "$@"
