#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under a
# virtual display.
#   --sanitize  builds with AddressSanitizer, UndefinedBehaviorSanitizer and
#               the assertions (no NDEBUG) in build-asan/ and runs every test.
#   --tsan      builds the test programs of the folders that run threads
#               (cmake/ZephalThreadSanitizer.cmake) with ThreadSanitizer and
#               the assertions in build-tsan/ and runs them (logs in
#               build-tsan/tsan-logs/).
# ZEPHAL_JOBS sets the parallel jobs (default: every core); ZEPHAL_RANDOM_SEED
# fixes the random seed of every test (default: one from the clock per
# program, printed when a test fails).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
build_dir=build
cmake_args=()
case "$mode" in
  "") ;;
  --sanitize)
    build_dir=build-asan
    cmake_args+=(-DZEPHAL_SANITIZE=ON -DZEPHAL_ASSERTIONS=ON
                 -DZEPHAL_BUILD_BENCHMARKS=OFF) ;;
  --tsan)
    build_dir=build-tsan
    cmake_args+=(-DZEPHAL_THREAD_SANITIZER=ON -DZEPHAL_ASSERTIONS=ON
                 -DZEPHAL_BUILD_BENCHMARKS=OFF)
    export ZEPHAL_TARGET=zephal_tsan_tests ;;
  *) echo "Usage: scripts/test.sh [--sanitize | --tsan]" >&2; exit 2 ;;
esac
jobs=${ZEPHAL_JOBS:-$(nproc)}
# One virtual display for every test. Without -noreset the server resets
# whenever its last client leaves, and a program that connects during the
# reset is refused: with many short test programs side by side one now and
# then found no display (no OpenGL context, or Qt's end for want of one).
display_args=(-a -s "-screen 0 1920x1080x24 -noreset")

# The build runs one of its programs (the manual writer), so it gets the
# same sanitizer options as the tests: Qt's platform plugins keep objects
# alive at exit that the leak check would count.
export LC_ALL=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp}

bash scripts/install-deps.sh
bash scripts/build.sh "$build_dir" "${cmake_args[@]}"

if [ "$mode" != --tsan ]; then
  cd "$build_dir"
  exec xvfb-run "${display_args[@]}" \
    ctest --output-on-failure --timeout 600 -j "$jobs"
fi

# Each program runs whole, from its own build folder as under CTest: those
# that hold no lock side by side, then the others one at a time. OpenMP's
# runtime is not instrumented, so its loops (the photo renderer of the tests)
# run on one thread, where ThreadSanitizer would not see their barriers.
export OMP_NUM_THREADS=1
# GLib's slice allocator (the event loop each Qt thread keeps) hands its
# blocks between threads under GLib's own futex locks, which ThreadSanitizer
# does not see; allocated with malloc, each block's hand-over is seen.
export G_SLICE=always-malloc
logs="$build_dir/tsan-logs"
rm -rf "$logs" && mkdir -p "$logs"
runner=$(cat <<'EOF'
list=$1 jobs=$2 logs=$3
run_program() {
  local program=$1
  local log="$logs/$(basename "$program").log"
  if (cd "$(dirname "$program")" && timeout 3600 "$program") > "$log" 2>&1; then
    echo "passed: $(basename "$program")"
  else
    echo "FAILED: $(basename "$program") (see $log)"
    return 1
  fi
}
status=0
running=0
for program in $(grep '|0$' "$list" | cut -d'|' -f1); do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_program "$program" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for program in $(grep '|1$' "$list" | cut -d'|' -f1); do
  run_program "$program" || status=1
done
exit "$status"
EOF
)
status=0
xvfb-run "${display_args[@]}" \
  bash -c "$runner" bash "$build_dir/tsan_tests.txt" "$jobs" "$logs" || status=1
if [ "$status" -ne 0 ]; then
  grep -h -A30 "WARNING: ThreadSanitizer" "$logs"/*.log | head -200 || true
fi
exit "$status"
