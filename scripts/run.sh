#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine through tavrin-run.
#
#   scripts/run.sh                  the built-in example: twelve photographs
#                                   of a textured scene, rendered through
#                                   known cameras into a fresh build/example/;
#                                   then the summary of the model and its
#                                   errors against the truth
#   scripts/run.sh FOLDER [OPTIONS] the photographs in FOLDER; results in
#                                   build/runs/<name of FOLDER>/, then the
#                                   summary of every model. Photographs with
#                                   an EXIF focal length are grouped as the
#                                   desktop application imports them; those
#                                   without one share one camera per picture
#                                   size and EXIF make and model. OPTIONS
#                                   (--focal PX, --camera-model NAME,
#                                   --sequential WINDOW, --max-features N,
#                                   --fixed-principal-point,
#                                   --refine-principal-point) are listed by
#                                   scripts/run.sh --help (and by
#                                   scripts/run.sh FOLDER --help)
#   scripts/run.sh INPUT_FILE [...] an engine input file of a project;
#                                   further arguments go to tavrin-run
#                                   (tavrin-run --help lists them)
#
# Ctrl+C asks the engine to stop; the exit code is the engine's (the
# example's is 1 when its results do not match the truth).
set -euo pipefail
cd "$(dirname "$0")/.."

tavrin_run=build/src/engine/tavrin-run
example_tool=build/src/testing/zephal-example

build() {
  bash scripts/install-deps.sh
  bash scripts/build.sh build
}

print_help() {
  [ -x "$example_tool" ] || build >&2
  echo "Usage: scripts/run.sh [FOLDER [OPTIONS] | INPUT_FILE [...]]"
  echo "Without arguments: the built-in example. With a folder of photographs:"
  echo "its project in build/runs/<name of FOLDER>/, the engine's run and the"
  echo "summary of every model."
  echo
  "$example_tool" project --help | sed -n '/^Options:/,$p'
}

# Whether an argument asks for the help, as the project tool reads them
# (anywhere among the options, before any other check).
asks_for_help() {
  local argument
  for argument in "$@"; do
    case "$argument" in --help | -h) return 0 ;; esac
  done
  return 1
}

# The help of a folder's options (scripts/run.sh FOLDER --help) is this
# script's too: the project tool would print it in place of the input
# file's path. An input file's arguments belong to tavrin-run, help included.
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ] ||
   { [ $# -gt 1 ] && [ ! -f "$1" ] && asks_for_help "${@:2}"; }; then
  print_help
  exit 0
fi

build

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$tavrin_run" "$@"
fi

if [ $# -gt 0 ]; then
  if [ ! -d "$1" ]; then
    echo "No such file or folder: $1 (scripts/run.sh --help)" >&2
    exit 2
  fi
  photos=$1
  shift
  results="build/runs/$(basename "$(realpath "$photos")")"
  # The folders go first: an option given last without its value must not
  # take one of them for its value.
  input=$("$example_tool" project "$photos" "$results" "$@")
  read -r -a parameters < "$results/parameters.txt"
  status=0
  "$tavrin_run" "$input" "${parameters[@]}" || status=$?
  echo
  "$example_tool" summary "$results" || true
  echo "Results: $(realpath "$results")/ (per model k: Cameras1_k.txt," \
       "Images1_k.txt, Points3D1_k.txt; all models: sfm1.osgb, AABB1.txt)"
  exit "$status"
fi

example=build/example
rm -rf "$example"
echo "Rendering the example's photographs into $example/ ..."
input=$("$example_tool" render "$example")
read -r -a parameters < "$example/parameters.txt"
"$tavrin_run" "$input" "${parameters[@]}"
echo
"$example_tool" summary "$example" || true
echo
"$example_tool" check "$example"
