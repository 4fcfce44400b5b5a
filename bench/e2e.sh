#!/usr/bin/env bash
# The engine end to end on real photographs: a new project of the Sceaux
# photographs (as the application imports them), one run of Tavrin through
# tavrin-run with the application's default tokens, and its figures, one per
# line ("name: value"), so that two runs compare with diff:
#
#   bench/e2e.sh [--single-core] [PHOTO_FOLDER]
#
# PHOTO_FOLDER defaults to $ZEPHAL_SCEAUX_DIR or /work/shared/data/sceaux; a
# K.txt in it (3x3 calibration in pixels) gives the focal length to compare
# with. Wall times per stage end when the stage's files are written (the
# feature files, the match files, the engine's exit); the console lines
# reach tavrin-run later, so they only mark stages whose files are missing.
# Peak memory is the engine's largest resident size.
# --single-core repeats the run on one core (taskset) as the reference of
# the stages' use of the cores. Needs a build in build/ (scripts/test.sh or
# scripts/build.sh make one); the project folder is left in build/e2e/.
set -euo pipefail
cd "$(dirname "$0")/.."

single_core=0
if [ "${1:-}" = "--single-core" ]; then
  single_core=1
  shift
fi
photos=${1:-${ZEPHAL_SCEAUX_DIR:-/work/shared/data/sceaux}}
build=build
for program in "$build/src/engine/Tavrin" "$build/src/engine/tavrin-run" \
               "$build/bench/zephal_e2e_project"; do
  if [ ! -x "$program" ]; then
    echo "Missing $program: build first (scripts/build.sh)." >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "Missing /usr/bin/time (Debian package time): run scripts/install-deps.sh." >&2
  exit 1
fi

# Seconds since the epoch with microseconds.
now() { echo "${EPOCHREALTIME/,/.}"; }

# One run in project folder $1, with an optional command prefix (taskset);
# leaves console.txt (each line after its arrival time) and engine-time.txt.
run_engine() {
  local project=$1
  shift
  rm -rf "$project"
  mkdir -p "$project"
  local input="$project/工程1.xml"
  "$build/bench/zephal_e2e_project" "$photos" "$input" > "$project/photos.txt"
  # The engine under /usr/bin/time: its own peak memory and times.
  local wrapper="$project/timed-engine.sh"
  cat > "$wrapper" <<EOF
#!/usr/bin/env bash
exec /usr/bin/time -f "%e %M %U %S" -o "$project/engine-time.txt" \
  "$(realpath "$build/src/engine/Tavrin")" "\$@"
EOF
  chmod +x "$wrapper"
  local start
  start=$(now)
  echo "$start start" > "$project/console.txt"
  "$@" "$build/src/engine/tavrin-run" --engine "$wrapper" "$input" 2>&1 |
    while IFS= read -r line; do
      printf '%s %s\n' "$(now)" "$line"
    done >> "$project/console.txt"
  echo "$(now) end" >> "$project/console.txt"
}

# Time of the last / first console line matching a pattern ("" if none).
last_time() { grep -E "^[0-9.]+ .*($1)" "$2" | tail -n 1 | cut -d' ' -f1; }
first_time() { grep -E "^[0-9.]+ .*($1)" "$2" | head -n 1 | cut -d' ' -f1; }
seconds() {
  if [ -z "$1" ] || [ -z "$2" ]; then echo "n/a"; else
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; fi
}

# Modification time of the newest of the given files ("" if none exists).
file_time() {
  local newest=""
  for file in "$@"; do
    [ -f "$file" ] || continue
    local t
    t=$(stat -c '%.6Y' "$file")
    if [ -z "$newest" ] || awk -v a="$t" -v b="$newest" 'BEGIN { exit !(a > b) }'; then
      newest=$t
    fi
  done
  echo "$newest"
}

# Stage wall times of a run: "extraction matching mapping total".
stage_times() {
  local project=$1
  local console=$project/console.txt
  local start end extracted matched
  start=$(first_time "start$" "$console")
  end=$(file_time "$project/engine-time.txt")
  [ -n "$end" ] || end=$(last_time "end$" "$console")
  extracted=$(file_time "$project/extractresult1.txt" "$project/kp1.txt" \
                        "$project/kpd1.txt")
  [ -n "$extracted" ] ||
    extracted=$(last_time "Feature extraction|Processing file" "$console")
  matched=$(file_time "$project/MatchedResult1.txt" "$project/F1.txt")
  [ -n "$matched" ] || matched=$(first_time "Loading matches" "$console")
  echo "$(seconds "$start" "$extracted") $(seconds "$extracted" "$matched")" \
       "$(seconds "$matched" "$end") $(seconds "$start" "$end")"
}

project=$(pwd)/$build/e2e
run_engine "$project"
read -r t_extraction t_matching t_mapping t_total < <(stage_times "$project")
read -r e_wall e_rss e_user e_sys < "$project/engine-time.txt"

echo "photographs: $(cat "$project/photos.txt")"
echo "threads: $(nproc)"
echo "wall extraction (s): $t_extraction"
echo "wall matching (s): $t_matching"
echo "wall mapping (s): $t_mapping"
echo "wall total (s): $t_total (aim 4.7)"
echo "engine cpu (s): $(awk -v u="$e_user" -v s="$e_sys" 'BEGIN { printf "%.1f", u + s }')"
echo "peak memory (GB): $(awk -v k="$e_rss" 'BEGIN { printf "%.2f", k / 1048576 }') (aim 3.5)"
echo "engine exit: $(grep -oE 'Engine exit code [0-9-]+' "$project/console.txt" | tail -n 1 | grep -oE '[0-9-]+$' || echo n/a)"

# The model with the most registered photographs.
best=""
best_count=-1
models=0
for images in "$project"/Images1_*.txt; do
  [ -f "$images" ] || continue
  models=$((models + 1))
  count=$(awk '!/^#/ { n++ } END { print int(n / 2) }' "$images")
  if [ "$count" -gt "$best_count" ]; then
    best_count=$count
    best=${images##*/Images1_}
    best=${best%.txt}
  fi
done
echo "models: $models"
if [ -z "$best" ]; then
  echo "registered photographs: 0 (aim $(cat "$project/photos.txt"))"
  exit 0
fi
echo "registered photographs: $best_count (aim $(cat "$project/photos.txt"))"
awk '!/^#/ && NF >= 8 {
       n++; error += $8; observations += (NF - 8) / 2 }
     END {
       printf "points: %d\n", n
       printf "mean track length: %.2f\n", n ? observations / n : 0
       printf "mean reprojection error (px): %.3f (aim < 0.5)\n", n ? error / n : 0
     }' "$project/Points3D1_$best.txt"
focal=$(awk '!/^#/ { print $5; exit }' "$project/Cameras1_$best.txt")
echo "focal length (px): $focal"
if [ -f "$photos/K.txt" ]; then
  truth=$(awk 'NR == 1 { print $1 }' "$photos/K.txt")
  echo "focal length K.txt (px): $truth"
  echo "focal length error (%): $(awk -v f="$focal" -v t="$truth" \
    'BEGIN { d = (f - t) / t * 100; printf "%.2f", d }') (aim within 1)"
fi

if [ "$single_core" -eq 1 ]; then
  single=$(pwd)/$build/e2e-single
  run_engine "$single" taskset -c 0
  read -r s_extraction s_matching s_mapping s_total < <(stage_times "$single")
  echo "single-core wall extraction (s): $s_extraction"
  echo "single-core wall matching (s): $s_matching"
  echo "single-core wall mapping (s): $s_mapping"
  echo "single-core wall total (s): $s_total"
  for stage in extraction matching; do
    if [ "$stage" = extraction ]; then a=$t_extraction; b=$s_extraction; else
      a=$t_matching; b=$s_matching; fi
    echo "$stage use of the cores: $(awk -v a="$a" -v b="$b" -v n="$(nproc)" \
      'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / (b / n); else print "n/a" }') x single-core / cores (aim at most 1.25)"
  done
fi
