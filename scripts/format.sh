#!/usr/bin/env bash
# Formats every C++ file the repository tracks with clang-format and the
# style of .clang-format.
#   --check  changes nothing; lists the files clang-format would change and
#            fails when there is one (run by every test run as FormatCheck).
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "Usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
if ! command -v clang-format > /dev/null; then
  echo "clang-format is missing: run scripts/install-deps.sh" >&2
  exit 2
fi

# The tracked files; outside a git checkout, those of the source folders.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cc' '*.cpp')
else
  mapfile -t files < <(find src bench fuzz -name '*.h' -o -name '*.cc' \
                         -o -name '*.cpp' | sort)
fi
if ! $check; then
  clang-format -i "${files[@]}"
  exit 0
fi
# clang-format names each file it would change in its warnings; batches of
# files run side by side. Its exit status counts too: a formatter that cannot
# run (a broken .clang-format, an unreadable file) checks nothing, so its
# message is shown and the check fails.
status=0
output=$(printf '%s\0' "${files[@]}" |
           xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run 2>&1) ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "clang-format failed (exit status $status):"
  # Its messages without the formatting warnings (each followed by the line
  # and the caret it points at), once each: every batch repeats them.
  printf '%s\n' "$output" |
    awk 'skip > 0 { skip--; next }
         /: warning: code should be clang-formatted/ { skip = 2; next }
         !seen[$0]++'
  exit 2
fi
mapfile -t unformatted < <(
  printf '%s\n' "$output" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' |
    sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted (scripts/format.sh formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
