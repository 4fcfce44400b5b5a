#!/usr/bin/env bash
# The engine end to end on real photographs: a new project of the Sceaux
# photographs (as the application imports them), one run of Tavrin through
# tavrin-run with the application's default tokens, and its figures, one per
# line ("name: value"), so that two runs compare with diff:
#
#   bench/e2e.sh [--single-core] [PHOTO_FOLDER]
#
# PHOTO_FOLDER defaults to $ZEPHAL_SCEAUX_DIR or ../shared/data/sceaux (a
# relative folder is taken from the project's root); a K.txt in it (3x3
# calibration in pixels) gives the focal length to compare with. The
# console goes straight to a file, so the engine never waits for this
# script. A stage ends when its last file appears (extractresult1.txt,
# F1.txt; the engine's exit for mapping), seen by a watch loop that starts no
# process; per stage it gives the wall time and the engine's CPU time (all
# threads, from /proc). The engine's own wall time, CPU time and peak
# resident size come from /usr/bin/time, printed beside the script's wall
# time of the run and the machine's load before and after.
# --single-core repeats the run on one core (taskset) as the same-run
# reference. Needs a build in build/ (scripts/test.sh or scripts/build.sh
# make one); the project folders are left in build/e2e/ and
# build/e2e-single/.
set -euo pipefail
cd "$(dirname "$0")/.."

single_core=0
if [ "${1:-}" = "--single-core" ]; then
  single_core=1
  shift
fi
photos=${1:-${ZEPHAL_SCEAUX_DIR:-../shared/data/sceaux}}
# The project names its photographs by absolute paths, as the application's
# import does.
photos=$(realpath -m -- "$photos")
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

# Seconds since the epoch with microseconds, into the variable named $1 (no
# subshell: the watch loop starts no process).
now() { printf -v "$1" '%s' "${EPOCHREALTIME/,/.}"; }

# The CPU time of process $2 so far in clock ticks (user + system of all its
# threads), into the variable named $1; empty once the process is gone.
process_ticks() {
  local stat=""
  { read -r stat < "/proc/$2/stat"; } 2> /dev/null || true
  if [ -z "$stat" ]; then
    printf -v "$1" '%s' ""
    return
  fi
  local -a fields
  # The command name may hold blanks: the fields after it follow ") ".
  read -r -a fields <<< "${stat##*) }"
  printf -v "$1" '%s' "$((fields[11] + fields[12]))"
}

# Watches the run in project folder $1 until tavrin-run (pid $2) ends and
# prints one line per stage end seen: "stage seconds-since-$3 cpu-ticks".
# Polls every 20 ms with shell builtins only.
watch_stages() {
  local project=$1 runner=$2 start=$3
  local fifo="$project/.watch-tick"
  mkfifo "$fifo"
  local tick
  # Opened for reading and writing, it never has data: a read on it with a
  # timeout is a sleep without a process.
  exec {tick}<> "$fifo"
  local engine="" time_pid="" ticks="" t="" stage
  local -A seen=()
  local -A last_file=([extraction]=extractresult1.txt [matching]=F1.txt)
  while kill -0 "$runner" 2> /dev/null; do
    if [ -z "$engine" ] && [ -s "$project/engine.pid" ]; then
      read -r time_pid < "$project/engine.pid" || true
      # The wrapper's shell became /usr/bin/time; the engine is its child.
      # (The list has no line end: read fails at its end, having read it.)
      { read -r engine _ < "/proc/$time_pid/task/$time_pid/children"; } \
        2> /dev/null || true
    fi
    if [ -n "$engine" ]; then
      process_ticks ticks "$engine"
      for stage in extraction matching; do
        if [ -z "${seen[$stage]:-}" ] && [ -n "$ticks" ] &&
           [ -f "$project/${last_file[$stage]}" ]; then
          now t
          seen[$stage]=1
          echo "$stage $start $t $ticks"
        fi
      done
    fi
    read -r -t 0.02 -u "$tick" _ || true
  done
  exec {tick}<&-
  rm -f "$fifo"
}

# One run in project folder $1, with an optional command prefix (taskset).
# Leaves console.txt (tavrin-run's console), engine-time.txt (the engine's
# wall time, peak memory, user and system CPU), stages.txt (watch_stages)
# and script-time.txt (the script's wall time of the run, the load before
# and after).
run_engine() {
  local project=$1
  shift
  rm -rf "$project"
  mkdir -p "$project"
  local input="$project/工程1.xml"
  "$build/bench/zephal_e2e_project" "$photos" "$input" > "$project/photos.txt"
  local wrapper="$project/timed-engine.sh"
  cat > "$wrapper" <<EOF
#!/usr/bin/env bash
echo \$\$ > "$project/engine.pid"
exec /usr/bin/time -f "%e %M %U %S" -o "$project/engine-time.txt" \
  "$(realpath "$build/src/engine/Tavrin")" "\$@"
EOF
  chmod +x "$wrapper"
  local load_before start end
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  now start
  "$@" "$build/src/engine/tavrin-run" --engine "$wrapper" "$input" \
    > "$project/console.txt" 2>&1 &
  local runner=$!
  watch_stages "$project" "$runner" "$start" > "$project/stages.txt"
  wait "$runner" || true
  now end
  echo "$start $end $load_before $(cut -d' ' -f1 /proc/loadavg)" \
    > "$project/script-time.txt"
}

# The figures of the run in project folder $1, each name prefixed by $2:
# per stage the wall time and the engine's CPU time, the engine's own wall
# time beside the script's, peak memory and the load.
print_times() {
  local project=$1 prefix=$2
  local e_wall e_rss e_user e_sys start end load_before load_after
  read -r e_wall e_rss e_user e_sys < "$project/engine-time.txt"
  read -r start end load_before load_after < "$project/script-time.txt"
  awk -v hz="$(getconf CLK_TCK)" -v prefix="$prefix" -v start="$start" \
      -v end="$end" -v e_wall="$e_wall" -v cpu="$e_user $e_sys" '
    { at[$1] = $3 - $2; ticks[$1] = $4 }
    function stage(name, from, to,    wall, used) {
      if (!(to in at) || (from != "" && !(from in at))) {
        printf "%swall %s (s): n/a\n%scpu %s (s): n/a\n", prefix, name,
               prefix, name
        return
      }
      wall = at[to] - (from == "" ? 0 : at[from])
      used = (ticks[to] - (from == "" ? 0 : ticks[from])) / hz
      printf "%swall %s (s): %.2f\n%scpu %s (s): %.1f\n", prefix, name, wall,
             prefix, name, used
    }
    END {
      split(cpu, parts, " ")
      total_cpu = parts[1] + parts[2]
      at["end"] = end - start
      ticks["end"] = total_cpu * hz
      stage("extraction", "", "extraction")
      stage("matching", "extraction", "matching")
      stage("mapping", "matching", "end")
      printf "%swall total, engine (s): %.2f (aim 8, stretch 4.7)\n", prefix,
             e_wall
      printf "%swall total, script (s): %.2f\n", prefix, end - start
      printf "%scpu total (s): %.1f\n", prefix, total_cpu
    }' "$project/stages.txt"
  echo "${prefix}peak memory (GB): $(awk -v k="$e_rss" 'BEGIN { printf "%.2f", k / 1048576 }') (aim 2)"
  echo "${prefix}load (1 min) before, after: $load_before, $load_after"
}

project=$(pwd)/$build/e2e
run_engine "$project"

echo "photographs: $(cat "$project/photos.txt")"
echo "threads: $(nproc)"
print_times "$project" ""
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
else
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
fi

if [ "$single_core" -eq 1 ]; then
  single=$(pwd)/$build/e2e-single
  run_engine "$single" taskset -c 0
  print_times "$single" "single-core "
fi
