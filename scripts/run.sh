#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine through tavrin-run.
#
#   scripts/run.sh                      the example: the eleven photographs in
#                                       $ZEPHAL_EXAMPLE_PHOTOS (default
#                                       /work/shared/data/sceaux), as one
#                                       group, into build/example/
#   scripts/run.sh INPUT_FILE [...]     an engine input file of a project;
#                                       further arguments go to tavrin-run
#                                       (tavrin-run --help lists them)
#
# Ctrl+C asks the engine to stop; the exit code is the engine's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build

if [ $# -gt 0 ]; then
  exec build/src/engine/tavrin-run "$@"
fi

photos=${ZEPHAL_EXAMPLE_PHOTOS:-/work/shared/data/sceaux}
example=build/example
mkdir -p "$example"
input="$(pwd)/$example/工程1.xml"
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/"/\&quot;/g' -e 's/</\&lt;/g'; }
{
  echo '<ProjectChild version="1">'
  echo '    <Images>'
  index=0
  for photo in "$photos"/*.JPG "$photos"/*.jpg; do
    [ -f "$photo" ] || continue
    echo "        <Image$index path=\"$(realpath "$photo" | xml_escape)\" width=\"2832\"" \
         "height=\"2128\" prior_focal=\"2905.88\" user_focal=\"0.00\"" \
         "group=\"1组\" camera=\"\"/>"
    index=$((index + 1))
  done
  echo '    </Images>'
  echo '    <Cameras>'
  echo '        <Camera1 width="2832" height="2128" prior_focal="2905.88" user_focal="0.00"/>'
  echo '    </Cameras>'
  echo '</ProjectChild>'
} > "$input"
if [ "$index" -eq 0 ]; then
  echo "No photographs in $photos; set ZEPHAL_EXAMPLE_PHOTOS." >&2
  exit 1
fi

echo "Running the engine on $index photographs; results go to $example/."
exec build/src/engine/tavrin-run "$input"
