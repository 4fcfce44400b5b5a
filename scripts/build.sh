#!/usr/bin/env bash
# Configures and builds into the given folder (default build/).
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# ZEPHAL_JOBS sets the parallel jobs (default: every core), ZEPHAL_TARGET the
# target to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif [ $# -gt 0 ]; then
  cmake -S . -B "$build_dir" "$@"
fi
cmake --build "$build_dir" -j "${ZEPHAL_JOBS:-$(nproc)}" \
  --target "${ZEPHAL_TARGET:-all}"
