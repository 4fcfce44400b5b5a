#!/usr/bin/env bash
# A user's drive of the desktop application under a virtual display: the
# real window opens a project of products of every kind that users open (a
# tile with its photographs inside, a paged product of such tiles, a
# compressed OSGB, an 8 M-triangle PLY, paged scenes that name themselves,
# a scene naming a JPEG that claims 16000 x 16000 pixels, a tile with a
# flat 4096 x 4096 GIF inside, 300,000 geodes sharing one geometry, an OBJ
# of 2,000,000 short face lines, triangle strips parted by a primitive
# restart index), shows each in its 3D view while the view is moved and
# the window clicked, cancels a read and closes the window as a window
# manager does (WM_DELETE_WINDOW through the X display) while it builds what
# it read, then times the end of its reads. Prints a
# table (product, what it should come to, outcome, verdict, time to drawn,
# longest time the window's thread did not answer, the share of a core
# that thread used, peak memory) and saves it with a picture of each
# product into the output folder. The products
# are written into a private temporary folder, removed at the end with
# everything the drive left there.
# Usage: scripts/drive.sh [--busy N] [--backtraces] [--gap-limit-ms MS]
#                         [--timeout-s S] [output-folder (default build/drive)]
#   --busy N        N spinning processes (nice 0) beside the drive, all
#                   ended with it: a busy machine
#   --backtraces    the window thread's backtrace (gdb) of each time it did
#                   not answer for a second, into the output folder
#   --gap-limit-ms  longest time the window may not answer (default 1000)
#   --timeout-s     longest wait for one product (default 300)
# Exits 0 when every product came to what it should (every sound product
# drawn, and named by no word calling it damaged, refused or stopped at
# the reads' share; the JPEG named damaged), the read was cancelled, the
# window closed and its reads ended, and the window
# answered within the limit throughout; 1 when not; 2 when the drive could
# not be made or its table and pictures could not be written. Expects a
# build in build/ (scripts/build.sh); set ZEPHAL_BUILD to use another build
# folder.
set -euo pipefail
cd "$(dirname "$0")/.."

busy=0
out=
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=$2; shift 2 ;;
    --backtraces) args+=(--backtraces); shift ;;
    --gap-limit-ms | --timeout-s) args+=("$1" "$2"); shift 2 ;;
    -*) sed -n '/^# Usage/,/^# Exits/p' "$0" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
case "$busy" in '' | *[!0-9]*) echo "--busy takes a number" >&2; exit 2 ;; esac
out=${out:-${ZEPHAL_BUILD:-build}/drive}
program=${ZEPHAL_BUILD:-build}/src/gui/lumeth_drive
if [ ! -x "$program" ]; then
  echo "No $program: build first (scripts/build.sh)." >&2
  exit 1
fi
mkdir -p "$out"

folder=$(mktemp -d "${TMPDIR:-/tmp}/lumeth-drive.XXXXXX")
spinners=()
finish() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap finish EXIT
for ((i = 0; i < busy; i++)); do
  nice -n 0 bash -c 'while :; do :; done' &
  spinners+=($!)
done

echo "Load before the drive ($(nproc) cores, $busy spinners): $(cut -d' ' -f1-3 /proc/loadavg)"
export LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=xcb
status=0
# Only the drive writes into the private folder; the virtual display keeps
# its own.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  env TMPDIR="$folder" "$program" "$out" "${args[@]}" || status=$?
echo "Load at the end of the drive: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Table and pictures in $out"
exit "$status"
