#!/bin/sh
# The static checks of .clang-tidy over every source the build compiles.
#
#   scripts/tidy.sh [build folder] [jobs] [file ...]
#
# Needs the build folder's compile_commands.json (make build writes it).
# Prints the findings and ends with status 1 when there are any.
set -eu
build=${1:-build}
jobs=${2:-$(nproc)}
[ $# -ge 2 ] && shift 2 || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
db="$root/$build/compile_commands.json"
[ -f "$db" ] || { echo "tidy: no $db (run make build first)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if [ $# -gt 0 ]; then
  files="$*"
else
  # The project's own sources, without the generated catalogue and Qt's generated files.
  files=$(python3 -c 'import json,sys; root=sys.argv[1]
seen=set()
for e in json.load(open(sys.argv[2])):
    f=e["file"]
    if f.startswith(root+"/") and "/build" not in f[len(root):] and "/generated/" not in f and "_autogen" not in f and f not in seen:
        seen.add(f); print(f)' "$root" "$db")
fi
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P "$jobs" -n 4 clang-tidy -p "$root/$build" --quiet >"$out" 2>/dev/null || true
grep -E '^/.*: (warning|error): ' "$out" | sort -u >"$out.found" || true
n=$(wc -l <"$out.found")
cat "$out.found"
rm -f "$out.found"
if [ "$n" -ne 0 ]; then
  echo "tidy: $n findings" >&2
  exit 1
fi
echo "tidy: no findings" >&2
