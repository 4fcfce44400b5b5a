#!/usr/bin/env bash
# Draws the graph of the project's libraries as CMake sees it (cmake
# --graphviz, options in CMakeGraphVizOptions.cmake): writes
# <build-dir>/graph/libraries.dot, and with Graphviz installed (apt-get install
# graphviz) libraries.svg without the links that others already imply.
# Usage: scripts/library-graph.sh [build-dir]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
graph_dir="$build_dir/graph"
mkdir -p "$graph_dir"
generator=()
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build_dir" "${generator[@]}" \
  --graphviz="$graph_dir/libraries.dot" > /dev/null
echo "Wrote $graph_dir/libraries.dot"
if command -v tred >/dev/null 2>&1 && command -v dot >/dev/null 2>&1; then
  # tred exits 1 when it reports a cycle; the layer check fails on one too.
  tred "$graph_dir/libraries.dot" | dot -Tsvg -o "$graph_dir/libraries.svg"
  echo "Wrote $graph_dir/libraries.svg"
else
  echo "Install Graphviz (apt-get install graphviz) to draw it as a picture."
fi
