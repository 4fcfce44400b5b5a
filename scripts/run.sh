#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine through tavrin-run.
#
#   scripts/run.sh                  the built-in example: twelve photographs
#                                   of a textured scene, rendered through
#                                   known cameras into a fresh build/example/;
#                                   then the registered photographs, the mean
#                                   reprojection error and the camera-centre
#                                   error against the truth
#   scripts/run.sh FOLDER           the photographs in FOLDER (one group per
#                                   camera model and picture size, focal
#                                   length from EXIF where present); results
#                                   in build/runs/<name of FOLDER>/
#   scripts/run.sh INPUT_FILE [...] an engine input file of a project;
#                                   further arguments go to tavrin-run
#                                   (tavrin-run --help lists them)
#
# Ctrl+C asks the engine to stop; the exit code is the engine's (the
# example's is 1 when its results do not match the truth).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build

tavrin_run=build/src/engine/tavrin-run
example_tool=build/src/testing/zephal-example

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$tavrin_run" "$@"
fi

if [ $# -gt 0 ]; then
  if [ ! -d "$1" ]; then
    echo "No such file or folder: $1" >&2
    exit 2
  fi
  results="build/runs/$(basename "$(realpath "$1")")"
  input=$("$example_tool" project "$1" "$results")
  status=0
  "$tavrin_run" "$input" || status=$?
  "$example_tool" summary "$results" || true
  echo "Results: $(realpath "$results")/ (per model k: Cameras1_k.txt," \
       "Images1_k.txt, Points3D1_k.txt; all models: sfm1.osgb, AABB1.txt)"
  exit "$status"
fi

example=build/example
rm -rf "$example"
echo "Rendering the example's photographs into $example/ ..."
input=$("$example_tool" render "$example")
"$tavrin_run" "$input"
echo
"$example_tool" check "$example"
