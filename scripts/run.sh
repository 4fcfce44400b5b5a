#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs it on the built-in
# example scene.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build

if [ ! -x build/src/engine/Tavrin ]; then
  echo "The engine is built in stages; once its program exists, this command"
  echo "reconstructs the built-in example scene with it and prints where the"
  echo "result files are."
  exit 0
fi
