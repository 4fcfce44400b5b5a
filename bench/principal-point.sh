#!/usr/bin/env bash
# The run command's principal point, measured: each candidate setting maps
# the feature and match files of one finished run per set (features and
# matches do not depend on the principal point; the engine maps an earlier
# run's files with parameter 2 = 4), and every model is scored against the
# set's true cameras (zephal-example check --truth), or for a set without
# them against the model of the candidate "held" (zephal-example compare).
#
#   bench/principal-point.sh [--seeds "1 2"] [--sets "fountain ..."]
#                            [--candidates "held ..."] [--programs FOLDER]
#
# --programs FOLDER runs Tavrin, tavrin-run and zephal-example from FOLDER
# (default: the build's), for example copies that a build running beside
# the measurement does not replace half-way.
# Sets: fountain (the photographs and true cameras of
# $ZEPHAL_FOUNTAIN_DIR, default /work/shared/data/fountain-P11), ring and
# example (the rendered sets of zephal-example, principal point at the
# centre), ring-off-centre and example-off-centre (1% of the width and of
# the height off it), sceaux ($ZEPHAL_SCEAUX_DIR, default
# /work/shared/data/sceaux; no true cameras).
# Candidates (the run command's parameters otherwise):
#   held     the principal point held at the picture's centre;
#   desktop  refined once a model has six photographs, bound as wide as the
#            picture (parameters 13 = 1, 16 = 6), as the desktop does;
#   tight    refined from six photographs within 5% of half the side of the
#            centre (13 = 0.05); tight2, tight3 and tight10 within 2%, 3%
#            and 10%;
#   late     refined once a model has ten photographs (16 = 10);
#   final    refined only by each model's final global refinement (16 = -1,
#            which never switches it on during the model's growth).
# Each set's finished run is made once in build/pp-bench/<set>/source; each
# mapping runs in build/pp-bench/<set>/<candidate>-<seed>/ with its console
# in console.txt and its score in score.txt. One line per mapping goes to
# build/pp-bench/results.txt:
#   set candidate seed registered/given centre-median% centre-max%
#   rotation-median° rotation-max° focal cx cy
# Every engine run needs the status queues to itself: run the script in a
# private mount namespace with its own /dev/shm (see README).
set -euo pipefail
cd "$(dirname "$0")/.."

seeds="1"
sets="fountain ring ring-off-centre example example-off-centre sceaux"
candidates="held desktop tight late final"
programs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --candidates) candidates=$2; shift 2 ;;
    --programs) programs=$(realpath "$2"); shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
fountain=${ZEPHAL_FOUNTAIN_DIR:-/work/shared/data/fountain-P11}
sceaux=${ZEPHAL_SCEAUX_DIR:-/work/shared/data/sceaux}
build=$(realpath build)
tavrin_run=${programs:-$build/src/engine}/tavrin-run
example_tool=${programs:-$build/src/testing}/zephal-example
for program in "$tavrin_run" "$example_tool"; do
  if [ ! -x "$program" ]; then
    echo "Missing $program: build first (scripts/build.sh)." >&2
    exit 1
  fi
done
work=$build/pp-bench
run_files="kp1.txt kpd1.txt extractresult1.txt MatchedResult1.txt F1.txt"
mkdir -p "$work"

# The --set arguments of a candidate, given the set's parameters (the run
# command's, with the principal point refined).
candidate_settings() {
  local switches=$2
  local held=${switches:0:12}0${switches:13}
  case "$1" in
    held) echo "--set 18=$held" ;;
    desktop) echo "--set 13=1 --set 16=6" ;;
    tight) echo "--set 13=0.05 --set 16=6" ;;
    tight2) echo "--set 13=0.02 --set 16=6" ;;
    tight3) echo "--set 13=0.03 --set 16=6" ;;
    tight10) echo "--set 13=0.1 --set 16=6" ;;
    late) echo "--set 13=1 --set 16=10" ;;
    final) echo "--set 13=1 --set 16=-1" ;;
    *) echo "unknown candidate $1" >&2; exit 2 ;;
  esac
}

# Makes the set's project (工程1.xml, parameters.txt with the principal
# point refined, truth/ when known) in folder $2, once.
make_project() {
  local set=$1 folder=$2
  case "$set" in
    fountain)
      "$example_tool" project --refine-principal-point "$fountain/photos" \
        "$folder" > /dev/null
      ln -sfn "$fountain/truth" "$folder/truth" ;;
    sceaux)
      "$example_tool" project --refine-principal-point "$sceaux" \
        "$folder" > /dev/null ;;
    ring|ring-off-centre)
      local flag=""
      [ "$set" = ring-off-centre ] && flag=--off-centre
      "$example_tool" render-ring $flag "$folder/photographs" > /dev/null
      "$example_tool" project --refine-principal-point \
        "$folder/photographs" "$folder" > /dev/null
      ln -sfn photographs/truth "$folder/truth" ;;
    example|example-off-centre)
      local flag=""
      [ "$set" = example-off-centre ] && flag=--off-centre
      # The example's own project: one camera from the EXIF focal length.
      "$example_tool" render $flag "$folder" > /dev/null ;;
  esac
}

parameters_of() {
  local -a parameters
  read -r -a parameters < "$1/parameters.txt"
  # The principal point refined, as every candidate but "held" starts.
  local switches=${parameters[16]}
  parameters[16]=${switches:0:12}1${switches:13}
  echo "${parameters[@]}"
}

score() {
  local set=$1 folder=$2 reference=$3
  if [ -e "$folder/../source/truth" ]; then
    "$example_tool" check --truth "$folder/../source/truth" "$folder" || true
  else
    "$example_tool" compare "$folder" "$reference" || true
  fi
}

for set in $sets; do
  source_run=$work/$set/source
  missing=0
  for file in $run_files; do [ -f "$source_run/$file" ] || missing=1; done
  if [ "$missing" -eq 1 ]; then
    echo "$set: the finished run (features and matches), once..." >&2
    rm -rf "$source_run"
    mkdir -p "$source_run"
    make_project "$set" "$source_run"
    # shellcheck disable=SC2046
    ZEPHAL_RANDOM_SEED=1 "$tavrin_run" "$source_run/工程1.xml" \
      $(parameters_of "$source_run") > "$source_run/console.txt" 2>&1 || true
  fi
  read -r -a parameters <<< "$(parameters_of "$source_run")"
  for seed in $seeds; do
    for candidate in $candidates; do
      folder=$work/$set/$candidate-$seed
      rm -rf "$folder"
      mkdir -p "$folder"
      for file in $run_files 工程1.xml; do cp "$source_run/$file" "$folder/"; done
      # shellcheck disable=SC2046
      ZEPHAL_RANDOM_SEED=$seed "$tavrin_run" "$folder/工程1.xml" \
        "${parameters[@]}" --set 2=4 \
        $(candidate_settings "$candidate" "${parameters[16]}") \
        > "$folder/console.txt" 2>&1 || true
      score "$set" "$folder" "$work/$set/held-$seed" > "$folder/score.txt" 2>&1
      "$example_tool" summary "$folder" > "$folder/summary.txt" 2>&1 || true
      line=$(awk -v set="$set" -v candidate="$candidate" -v seed="$seed" '
        /^Registered photographs with a true camera:/ { reg = $7 "/" $9 }
        /^Registered photographs: .*reference/ { reg = $3 "/" $5 }
        /^Camera-centre error/ { cmed = $14; cmax = $16 }
        /^Camera-centre difference/ { cmed = "mean:" $11; cmax = $13 }
        /^Camera-rotation error/ { rmed = $4; rmax = $6 }
        /^Camera-rotation difference/ { rmed = "-"; rmax = $4 }
        END { line = sprintf("%s %s %s %s %s %s %s %s", set, candidate, seed,
                             reg, cmed, cmax, rmed, rmax)
              gsub(/[%,)]/, "", line); print line }' "$folder/score.txt")
      camera=$(awk '/focal length +f/ { f = $4 }
                    /principal point +cx/ { cx = $4; cy = $6 }
                    END { line = sprintf("%s %s %s", f, cx, cy)
                          gsub(/,/, "", line); print line }' "$folder/summary.txt")
      echo "$line $camera" | tee -a "$work/results.txt"
    done
  done
done
