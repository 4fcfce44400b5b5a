#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs them.
# Usage: scripts/fuzz.sh [TARGET] [SECONDS]
#   TARGET   one of the targets below, or "all" (the default)
#   SECONDS  fuzzing time per target (default 300)
# Corpora grow in build-fuzz/corpus/TARGET, seeded by the project's own
# writers; crashing inputs land in build-fuzz/crashes/TARGET. Every crash
# found becomes a fixture of the ordinary tests. Set ZEPHAL_FUZZ_JOBS to run
# several targets at once (default 1), ZEPHAL_FUZZ_PHOTOGRAPH to seed the
# photograph target with a real photograph's EXIF block.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(cameras_text images_text points3D_text model_folder ply camera_text
         exif_text photograph path_string project_file config_file aabb_file
         feature_files match_files engine_input_file
         scene_osgb scene_obj scene_ply scene_stl scene_draw scene_handover)
target=${1:-all}
seconds=${2:-300}
if [ "$target" != all ] && [[ ! " ${targets[*]} " =~ " $target " ]]; then
  echo "Unknown target $target; one of: ${targets[*]}" >&2
  exit 2
fi
[ "$target" = all ] || targets=("$target")

build_dir=build-fuzz
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPHAL_BUILD_FUZZERS=ON \
    -DZEPHAL_SANITIZE=ON -DZEPHAL_BUILD_TESTS=OFF \
    -DZEPHAL_BUILD_BENCHMARKS=OFF
fi
build_targets=(zephal_fuzz_seeds zephal_fuzz_gui_seeds zephal_fuzz_engine_seeds
               zephal_fuzz_scene_seeds zephal_fuzz_draw_seeds)
for name in "${targets[@]}"; do build_targets+=("fuzz_$name"); done
cmake --build "$build_dir" -j "${ZEPHAL_JOBS:-$(nproc)}" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build_dir/fuzz/zephal_fuzz_seeds" "$build_dir/seeds" \
  "${ZEPHAL_FUZZ_PHOTOGRAPH:-}"
"$build_dir/fuzz/zephal_fuzz_gui_seeds" "$build_dir/seeds"
"$build_dir/fuzz/zephal_fuzz_engine_seeds" "$build_dir/seeds"
"$build_dir/fuzz/zephal_fuzz_scene_seeds" "$build_dir/seeds"
"$build_dir/fuzz/zephal_fuzz_draw_seeds" "$build_dir/seeds"

run_target() {
  local name=$1
  local corpus="$build_dir/corpus/$name"
  local crashes="$build_dir/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  # Each target runs in a scratch folder of its own: the readers take paths.
  # It lies on the RAM disk where there is one: on a busy disk the file
  # writes of each input take most of the time (a tenth of the runs).
  local scratch parent=${TMPDIR:-/tmp}
  [ ! -w /dev/shm ] || parent=/dev/shm
  scratch=$(mktemp -d -p "$parent")
  # Photographs carry EXIF blocks of up to 64 KB.
  local max_len=16384
  [ "$name" != photograph ] || max_len=262144
  # The targets that draw need an X display: a virtual one of their own.
  local display=()
  case $name in
    scene_draw|scene_handover)
      display=(xvfb-run -a -s "-screen 0 640x480x24 -noreset") ;;
  esac
  # A scene input's read and first frame run under both sanitizers, with a
  # reading process or two started for it: on a busy machine the clock
  # counts many times what the plain build takes, which names such an input
  # at once. A reader that runs away is stopped by its own rules (the stall
  # watch counts its processor time, not the clock's), so these targets
  # leave hangs to them; the fuzzer's clock is kept only for what nothing
  # else bounds, a frame that never ends, and is far from any sound input.
  local timeout=10
  [[ $name != scene_* ]] || timeout=600
  local status=0
  TMPDIR=$scratch "${display[@]}" "$build_dir/fuzz/fuzz_$name" "$corpus" "$build_dir/seeds/$name" \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$crashes/" > "$build_dir/fuzz-$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' \
           "$build_dir/fuzz-$name.log" | grep -o '[0-9]*$' || echo "?")
  echo "$name: exit $status, $runs runs in ${seconds}s (log $build_dir/fuzz-$name.log)"
  return $status
}

jobs=${ZEPHAL_FUZZ_JOBS:-1}
failed=0
pids=()
for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
