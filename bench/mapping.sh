#!/usr/bin/env bash
# Mapping alone on the Sceaux photographs: the engine maps the feature and
# match files of a finished run (stage 4, as `tavrin-run --set 2=4` does),
# with one solver thread as the reference and with the engine's own choice
# of threads (at most every hardware thread), in alternating rounds of the
# same run, and prints per variant the engine's wall and CPU time (median of
# the rounds) with the machine's load, the bundle adjustments' time, and a
# comparison of every bundle adjustment of the run between the two:
#
#   bench/mapping.sh [--rounds N] [--reference ENGINE] [PHOTO_FOLDER]
#
# PHOTO_FOLDER defaults to $ZEPHAL_SCEAUX_DIR or ../shared/data/sceaux (a
# relative folder is taken from the project's root).
# --reference ENGINE adds two variants: another engine program (for example
# the build of an earlier commit) on one thread and on its own threads. The finished run is
# made once (a whole run of the engine) and kept in build/mapping-bench/source;
# each variant maps in its own folder, its console in console.txt (a file, so
# that no pipe slows the engine), the engine's times in engine-time.txt.
# Every run draws from ZEPHAL_RANDOM_SEED (default 1), so the variants make
# the same bundle adjustments and a second run of the script repeats the first.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
reference=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --reference) reference=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
photos=${1:-${ZEPHAL_SCEAUX_DIR:-../shared/data/sceaux}}
# The project names its photographs by absolute paths, as the application's
# import does.
photos=$(realpath -m -- "$photos")
export ZEPHAL_RANDOM_SEED=${ZEPHAL_RANDOM_SEED:-1}
build=build
engine=$(realpath "$build/src/engine/Tavrin")
for program in "$engine" "$build/src/engine/tavrin-run" \
               "$build/bench/zephal_e2e_project" /usr/bin/time; do
  if [ ! -x "$program" ]; then
    echo "Missing $program: build first (scripts/build.sh) and install" \
         "the packages (scripts/install-deps.sh)." >&2
    exit 1
  fi
done
work=$(pwd)/$build/mapping-bench
run_files="kp1.txt kpd1.txt extractresult1.txt MatchedResult1.txt F1.txt"

load() { cut -d' ' -f1 /proc/loadavg; }

# Runs ENGINE (with the environment assignments that follow it) through
# tavrin-run in folder $1 on its input file, with extra tavrin-run arguments
# after "--".
run_engine() {
  local folder=$1 program=$2
  shift 2
  local environment=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  local wrapper="$folder/timed-engine.sh"
  cat > "$wrapper" <<EOF
#!/usr/bin/env bash
exec env ${environment[*]:-} /usr/bin/time -f "%e %U %S %M" \
  -o "$folder/engine-time.txt" "$program" "\$@"
EOF
  chmod +x "$wrapper"
  "$build/src/engine/tavrin-run" --engine "$wrapper" "$@" "$folder/工程1.xml" \
    > "$folder/console.txt" 2>&1
}

# The finished run whose files every variant maps.
source_run=$work/source
missing=0
for file in $run_files; do [ -f "$source_run/$file" ] || missing=1; done
if [ "$missing" -eq 1 ]; then
  echo "Making the finished run in $source_run (once)..."
  rm -rf "$source_run"
  mkdir -p "$source_run"
  "$build/bench/zephal_e2e_project" "$photos" "$source_run/工程1.xml" \
    > "$source_run/photos.txt"
  run_engine "$source_run" "$engine" --
fi

# One mapping of variant $1 by engine $2 with the environment after it.
map_once() {
  local name=$1 program=$2
  shift 2
  local folder=$work/$name
  rm -rf "$folder"
  mkdir -p "$folder"
  for file in $run_files 工程1.xml; do cp "$source_run/$file" "$folder/"; done
  local before
  before=$(load)
  run_engine "$folder" "$program" "$@" -- --set 2=4
  read -r wall user system _ < "$folder/engine-time.txt"
  echo "$wall $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') \
$before" >> "$work/$name.times"
  # One line per bundle adjustment: residuals, seconds, threads used.
  awk '/^ *Residuals : / { residuals = $3 }
       /^ *Time : / { time = $3 }
       /^Threads / { print residuals, time, $3 }' \
    "$folder/console.txt" > "$folder/solves.txt"
  cp "$folder/solves.txt" "$work/$name.solves.$(wc -l < "$work/$name.times")"
}

variants=("one-thread" "engine-threads")
[ -n "$reference" ] && variants+=("reference-one-thread" "reference-threads")
for name in "${variants[@]}"; do rm -f "$work/$name.times" "$work/$name".solves.*; done
for round in $(seq 1 "$rounds"); do
  map_once one-thread "$engine" OMP_NUM_THREADS=1
  map_once engine-threads "$engine"
  if [ -n "$reference" ]; then
    map_once reference-one-thread "$reference" OMP_NUM_THREADS=1
    map_once reference-threads "$reference"
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "photographs: $photos"
echo "threads: $(nproc)"
echo "rounds: $rounds (figures are medians)"
for name in "${variants[@]}"; do
  times=$work/$name.times
  echo "$name wall (s): $(cut -d' ' -f1 "$times" | median)" \
       "cpu (s): $(cut -d' ' -f2 "$times" | median)" \
       "load: $(cut -d' ' -f3 "$times" | tr '\n' ' ')"
  echo "$name bundle adjustments: $(wc -l < "$work/$name/solves.txt")," \
       "their time (s): $(awk '{ t += $2 } END { printf "%.2f", t }' \
                          "$work/$name/solves.txt")"
  echo "$name registered photographs: $(awk '!/^#/ { n++ } END { print int(n / 2) }' \
    "$work/$name/Images1_0.txt" 2>/dev/null || echo 0)"
done
one=$(cut -d' ' -f1 "$work/one-thread.times" | median)
all=$(cut -d' ' -f1 "$work/engine-threads.times" | median)
echo "engine threads against one thread: $(awk -v a="$all" -v b="$one" \
  'BEGIN { printf "%.2f", b / a }')x faster"
if [ -n "$reference" ]; then
  ref=$(cut -d' ' -f1 "$work/reference-one-thread.times" | median)
  echo "engine threads against the reference on one thread:" \
       "$(awk -v a="$all" -v b="$ref" 'BEGIN { printf "%.2f", b / a }')x faster (aim 2)"
  ref=$(cut -d' ' -f1 "$work/reference-threads.times" | median)
  echo "engine threads against the reference on its threads:" \
       "$(awk -v a="$all" -v b="$ref" 'BEGIN { printf "%.2f", b / a }')x faster"
fi

# Every bundle adjustment of the run: its fastest time over the rounds with
# one thread against the engine's threads, matched by their order (the runs
# make the same solves; a differing residual count is reported).
fastest() {
  awk '{ if (!(FNR in t) || $2 < t[FNR]) t[FNR] = $2
         r[FNR] = $1; h[FNR] = $3; if (FNR > n) n = FNR }
       END { for (i = 1; i <= n; i++) print r[i], t[i], h[i] }' "$@"
}
paste -d' ' <(fastest "$work"/one-thread.solves.*) \
            <(fastest "$work"/engine-threads.solves.*) \
  > "$work/solves-compared.txt"
awk '$1 != $4 { differ++ }
     $6 > 1 { threaded++; if ($5 > $2) slower++
              ratio = $5 / $2; if (ratio > worst) worst = ratio }
     END {
       printf "bundle adjustments on more than one thread: %d", threaded
       printf " (slower than on one thread: %d, largest time ratio %.2f)\n",
              slower, worst
       printf "bundle adjustments of differing size between the runs: %d\n",
              differ
     }' "$work/solves-compared.txt"
echo "per bundle adjustment (residuals, seconds, threads; one thread, then" \
     "the engine's threads): $work/solves-compared.txt"
