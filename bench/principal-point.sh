#!/usr/bin/env bash
# The run command's principal point, measured: each candidate setting maps
# the feature and match files of one finished run per set (features and
# matches do not depend on the principal point; the engine maps an earlier
# run's files with parameter 2 = 4), and every model is scored against the
# set's true cameras (zephal-example check --truth), or for a set without
# them against the model of the reference candidate (zephal-example
# compare). Per mapping it also takes the engine's wall time, the bundle
# adjustments' iterations from the engine's console, and where the refined
# principal point ended: inside its bound or on it, beside the truth.
#
#   bench/principal-point.sh [--seeds "1 2"] [--sets "fountain ..."]
#                            [--candidates "held ..."] [--reference NAME]
#                            [--programs FOLDER]
#   bench/principal-point.sh --table RESULTS_FILE
#
# --programs FOLDER runs Tavrin, tavrin-run and zephal-example from FOLDER
# (default: the build's), for example copies that a build running beside
# the measurement does not replace half-way. --reference NAME is the
# candidate a set without true cameras is compared with (default desktop,
# the refinement as wide as the picture; held when it is not measured).
# --table prints the table of an earlier results file again.
#
# Sets (the photographs' folders relative to the project root, as a clone
# with shared/ beside it finds them):
#   fountain   the photographs and true cameras of
#              ../shared/data/fountain-P11 ($ZEPHAL_FOUNTAIN_DIR);
#   sceaux     ../shared/data/sceaux ($ZEPHAL_SCEAUX_DIR), no true cameras;
#   ring, example
#              the rendered sets of zephal-example (render-ring, render),
#              principal point at the centre;
#   ring-off-P, example-off-P
#              the same with the principal point P% of the width and of the
#              height off the centre (ring-off-0.6); ring-off-centre and
#              example-off-centre are P = 1, which equals the 2% bound.
# The default offsets equal no candidate's bound: 0.6 and 0.8 lie inside
# the 2% bound (1% of the side) and beyond the 1% one, 1.3 beyond the 2%
# and inside the 3% (1.5% of the side).
#
# Each set's finished run is made once in build/pp-bench/<set>/source; each
# mapping runs in build/pp-bench/<set>/<candidate>-<seed>/ with its console
# in console.txt and its score in score.txt. One line per mapping goes to
# build/pp-bench/results.txt and to this run's own results file, whose
# table ends the run:
#   set candidate seed registered/given centre-median% centre-max%
#   rotation-median° rotation-max° focal cx cy cx-where cy-where truth-cx
#   truth-cy mapping-seconds load bundle-adjustments iterations
#   global-adjustments global-iterations adjustments-at-their-limit
# where "in" is inside the bound, "lo" and "hi" on its lower and upper
# side, "held" not refined; "-" for a figure the set has not.
# Every engine run needs the status queues to itself: run the script in a
# private mount namespace with its own /dev/shm (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

# The candidates, one line each: name, the parameters it sets over the run
# command's (INDEX=VALUE; "hold" holds the principal point, "-" changes
# nothing, and every other candidate refines it), and what it is.
candidate_table="
default  -              the run command's own parameters
held     hold           held at the picture's centre
desktop  13=1 16=6      refined once a model holds six photographs, bound as wide as the picture, as the desktop does
tight1   13=0.01 16=6   refined from six photographs within 1% of half the side round the centre
tight2   13=0.02 16=6   likewise within 2%
tight3   13=0.03 16=6   likewise within 3%
tight    13=0.05 16=6   likewise within 5%
tight10  13=0.1 16=6    likewise within 10%
late     13=1 16=10     bound as wide as the picture, refined once a model holds ten photographs
final    13=1 16=-1     refined only by each model's final global refinement (never during its growth)
cut2     13=0.02 16=6 18=101111100191110  within 2% with the desktop's 15 switches: Ceres cuts each step at the bound, nothing holds the point there
app      13=1 16=6 18=101111100191110  exactly the desktop application's parameters (its 15 switches)
tight15  13=0.015 16=6  likewise within 1.5%
"

seeds="1"
sets="fountain sceaux ring ring-off-0.6 ring-off-0.8 ring-off-1.3 example"
sets+=" example-off-0.6 example-off-0.8 example-off-1.3"
candidates="default held desktop tight1 tight2 tight3"
reference=desktop
programs=""
table_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --candidates) candidates=$2; shift 2 ;;
    --reference) reference=$2; shift 2 ;;
    --programs) programs=$(realpath "$2"); shift 2 ;;
    --table) table_only=$2; shift 2 ;;
    -h|--help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
      echo "Candidates:$candidate_table"
      exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -n "$table_only" ]; then
  exec python3 bench/principal-point-table.py "$table_only"
fi
for candidate in $candidates; do
  if ! grep -q "^$candidate " <<< "$candidate_table"; then
    echo "unknown candidate $candidate" >&2
    exit 2
  fi
done
case " $candidates " in *" $reference "*) ;; *) reference=held ;; esac
fountain=${ZEPHAL_FOUNTAIN_DIR:-../shared/data/fountain-P11}
sceaux=${ZEPHAL_SCEAUX_DIR:-../shared/data/sceaux}
build=$(realpath build)
engine=${programs:-$build/src/engine}/Tavrin
tavrin_run=${programs:-$build/src/engine}/tavrin-run
example_tool=${programs:-$build/src/testing}/zephal-example
for program in "$engine" "$tavrin_run" "$example_tool" /usr/bin/time; do
  if [ ! -x "$program" ]; then
    echo "Missing $program: build first (scripts/build.sh)." >&2
    exit 1
  fi
done
work=$build/pp-bench
run_files="kp1.txt kpd1.txt extractresult1.txt MatchedResult1.txt F1.txt"
mkdir -p "$work"
this_run=$work/results-$(date -u +%Y%m%dT%H%M%S).txt
: > "$this_run"

load() { cut -d' ' -f1 /proc/loadavg; }

# The offset of set $1 in percent of the side: "" for a set at the centre.
offset_of() {
  case "$1" in
    *-off-centre) echo 1 ;;
    *-off-*) echo "${1##*-off-}" ;;
    *) echo "" ;;
  esac
}

# Makes the set's project (工程1.xml, parameters.txt with the run command's
# parameters, truth/ when known) in folder $2, once.
make_project() {
  local set=$1 folder=$2
  local offset
  local -a flag=()
  offset=$(offset_of "$set")
  if [ -n "$offset" ]; then flag=("--off-centre=$offset"); fi
  case "$set" in
    fountain)
      "$example_tool" project "$fountain/photos" "$folder" > /dev/null
      ln -sfn "$(realpath "$fountain/truth")" "$folder/truth" ;;
    sceaux)
      "$example_tool" project "$sceaux" "$folder" > /dev/null ;;
    ring|ring-off-*)
      "$example_tool" render-ring "${flag[@]}" "$folder/photographs" > /dev/null
      "$example_tool" project "$folder/photographs" "$folder" > /dev/null
      ln -sfn photographs/truth "$folder/truth" ;;
    example|example-off-*)
      # The example's own project: one camera from the EXIF focal length.
      "$example_tool" render "${flag[@]}" "$folder" > /dev/null ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
}

# The engine's parameters of candidate $1 over those of parameters.txt in
# folder $2 (the run command's), one line.
parameters_of() {
  local candidate=$1 folder=$2
  local -a parameters
  read -r -a parameters < "$folder/parameters.txt"
  local settings
  settings=$(awk -v c="$candidate" '$1 == c { print $2; for (i = 3; i <= NF && $i ~ /=/; i++) print $i }' <<< "$candidate_table")
  local switches=${parameters[16]}
  for setting in $settings; do
    case "$setting" in
      -) ;;
      hold) parameters[16]=${switches:0:12}0${switches:13} ;;
      *=*)
        parameters[16]=${switches:0:12}1${switches:13}
        parameters[${setting%%=*} - 2]=${setting#*=} ;;
    esac
    switches=${parameters[16]}
  done
  echo "${parameters[@]}"
}

# Maps the finished run of $1 again with candidate $2 and seed $3, timed.
map_once() {
  local set=$1 candidate=$2 seed=$3
  local source_run=$work/$set/source folder=$work/$set/$candidate-$seed
  rm -rf "$folder"
  mkdir -p "$folder"
  for file in $run_files 工程1.xml; do cp "$source_run/$file" "$folder/"; done
  parameters_of "$candidate" "$source_run" > "$folder/parameters.txt"
  cat > "$folder/timed-engine.sh" <<EOF
#!/usr/bin/env bash
exec /usr/bin/time -f "%e %U %S %M" -o "$folder/engine-time.txt" "$engine" "\$@"
EOF
  chmod +x "$folder/timed-engine.sh"
  load > "$folder/load.txt"
  local -a parameters
  read -r -a parameters < "$folder/parameters.txt"
  # The console goes to a file: a pipe that fills would slow the engine.
  ZEPHAL_RANDOM_SEED=$seed "$tavrin_run" --engine "$folder/timed-engine.sh" \
    "$folder/工程1.xml" "${parameters[@]}" --set 2=4 \
    > "$folder/console.txt" 2>&1 || true
}

# The bundle adjustments of a console: count, iterations, global ones and
# their iterations, those that stopped at their iteration limit.
adjustments_of() {
  awk '/^====/ { if (p1 !~ /^====/ && p2 ~ /^====/) heading = p1 }
       { p2 = p1; p1 = $0 }
       /^Bundle adjustment report/ {
         report = 1
         global = heading == "Global bundle adjustment" ||
                  heading ~ /^Initializing/
       }
       report && /^ *Iterations : / { iterations = $3 }
       report && /^ *Termination : / {
         n++; total += iterations
         if (global) { g++; g_total += iterations }
         if ($3 == "No") limit++
         report = 0
       }
       END { printf "%d %d %d %d %d\n", n, total, g, g_total, limit }' "$1"
}

# "in", "lo", "hi" or "held": where coordinate $1 of a side of $2 pixels
# ended under the bound fraction $3 (parameter 13) and switch $4.
where_of() {
  awk -v v="$1" -v side="$2" -v fraction="$3" -v refined="$4" 'BEGIN {
    if (refined != 1) { print "held"; exit }
    if (fraction >= 10) { print "in"; exit }
    low = side * 0.5 * (1 - fraction); high = side * 0.5 * (1 + fraction)
    if (v <= low + 0.05) print "lo"
    else if (v >= high - 0.05) print "hi"
    else print "in" }'
}

# The principal point of model 0 of the run in $1 and where it ended.
principal_point_of() {
  local folder=$1
  local -a parameters
  read -r -a parameters < "$folder/parameters.txt"
  local fraction=${parameters[11]} refined=${parameters[16]:12:1}
  local camera
  camera=$(awk '!/^#/ && NF >= 7 { print $3, $4, $6, $7; exit }' \
    "$folder/Cameras1_0.txt" 2>/dev/null || true)
  if [ -z "$camera" ]; then echo "- - - -"; return; fi
  read -r width height cx cy <<< "$camera"
  echo "$cx $cy $(where_of "$cx" "$width" "$fraction" "$refined")" \
       "$(where_of "$cy" "$height" "$fraction" "$refined")"
}

# The true principal point of set $1 ("- -" without true cameras).
true_principal_point_of() {
  local truth=$work/$1/source/truth
  local camera
  camera=$(find -L "$truth" -name '*.camera' 2>/dev/null | sort | head -n 1)
  if [ -z "$camera" ]; then echo "- -"; return; fi
  awk 'NR == 1 { cx = $3 } NR == 2 { printf "%.2f %.2f\n", cx, $3; exit }' "$camera"
}

score() {
  local set=$1 folder=$2 reference_run=$3
  if [ -e "$work/$set/source/truth" ]; then
    "$example_tool" check --truth "$work/$set/source/truth" "$folder" || true
  else
    "$example_tool" compare "$folder" "$reference_run" || true
  fi
}

# The results line of one mapping.
result_line() {
  local set=$1 candidate=$2 seed=$3
  local folder=$work/$set/$candidate-$seed
  score "$set" "$folder" "$work/$set/$reference-$seed" > "$folder/score.txt" 2>&1
  local accuracy
  accuracy=$(awk -v set="$set" -v candidate="$candidate" -v seed="$seed" '
    BEGIN { reg = "0/0"; cmed = cmax = rmed = rmax = "-" }
    /^Registered photographs with a true camera:/ { reg = $7 "/" $9 }
    /^Registered photographs: .*reference/ { reg = $3 "/" $5 }
    /^Camera-centre error/ { cmed = $14; cmax = $16 }
    /^Camera-centre difference/ { cmed = "mean:" $11; cmax = $13 }
    /^Camera-rotation error/ { rmed = $4; rmax = $6 }
    /^Camera-rotation difference/ { rmed = "-"; rmax = $4 }
    END { line = sprintf("%s %s %s %s %s %s %s %s", set, candidate, seed,
                         reg, cmed, cmax, rmed, rmax)
          gsub(/[%,)]/, "", line); print line }' "$folder/score.txt")
  local focal
  focal=$(awk '!/^#/ && NF >= 5 { print $5; exit }' \
    "$folder/Cameras1_0.txt" 2>/dev/null || true)
  local wall="-"
  # The last line: time puts "Command exited with non-zero status" before it.
  [ -s "$folder/engine-time.txt" ] &&
    wall=$(tail -n 1 "$folder/engine-time.txt" | cut -d' ' -f1)
  echo "$accuracy ${focal:--} $(principal_point_of "$folder")" \
       "$(true_principal_point_of "$set") $wall $(cat "$folder/load.txt")" \
       "$(adjustments_of "$folder/console.txt")"
}

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) hardware threads" >&2
for set in $sets; do
  source_run=$work/$set/source
  missing=0
  for file in $run_files; do [ -f "$source_run/$file" ] || missing=1; done
  if [ "$missing" -eq 1 ]; then
    echo "$set: the finished run (features and matches), once..." >&2
    rm -rf "$source_run"
    mkdir -p "$source_run"
    make_project "$set" "$source_run"
    read -r -a parameters < "$source_run/parameters.txt"
    ZEPHAL_RANDOM_SEED=1 "$tavrin_run" "$source_run/工程1.xml" \
      "${parameters[@]}" > "$source_run/console.txt" 2>&1 || true
  fi
  for seed in $seeds; do
    # The candidates alternate within a seed, so that a change of the
    # machine's load falls on all of them.
    for candidate in $candidates; do
      echo "$set $candidate seed $seed..." >&2
      map_once "$set" "$candidate" "$seed"
    done
    for candidate in $candidates; do
      result_line "$set" "$candidate" "$seed" | tee -a "$work/results.txt" "$this_run"
    done
  done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "results: $this_run"
python3 bench/principal-point-table.py "$this_run"
