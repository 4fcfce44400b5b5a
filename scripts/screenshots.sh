#!/usr/bin/env bash
# Starts the desktop application under a virtual display in given states and
# saves a PNG picture of each into a folder, for a person to look at.
# Usage: scripts/screenshots.sh [output-folder (default build/screenshots)] [state...]
#   states: start, diagnostic, run, at, dense, photos, about, picture,
#   at_settings, dense_settings, at_result (a real engine run)
#   (default: all)
# Expects a build in build/ (scripts/build.sh); set ZEPHAL_BUILD to use
# another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-${ZEPHAL_BUILD:-build}/screenshots}
shift || true
program=${ZEPHAL_BUILD:-build}/src/gui/lumeth_screenshots
if [ ! -x "$program" ]; then
  echo "No $program: build first (scripts/build.sh)." >&2
  exit 1
fi

export LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$out" "$@"
