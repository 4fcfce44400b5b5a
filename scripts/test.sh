#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under a
# virtual display. --sanitize builds with ASan and UBSan in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  cmake_args+=(-DZEPHAL_SANITIZE=ON -DZEPHAL_BUILD_BENCHMARKS=OFF)
fi

# The build runs one of its programs (the manual writer), so it gets the
# same sanitizer options as the tests: Qt's platform plugins keep objects
# alive at exit that the leak check would count.
export LC_ALL=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

bash scripts/install-deps.sh
bash scripts/build.sh "$build_dir" "${cmake_args[@]}"

cd "$build_dir"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 600 -j "${ZEPHAL_JOBS:-$(nproc)}"
