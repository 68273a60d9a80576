#!/usr/bin/env bash
# Sets up the machine, builds, and runs the demo host: the dental job on the
# lower arch of ../shared/data (or on the embedded small scan when that folder
# is absent). Arguments go to the demo: --generic for the general operations,
# --out FOLDER for the outputs, SCAN.obj LABELS.txt for another scan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
"${TESSEL_BUILD_DIR:-$root/build}/apps/tessel_demo" "$@"
