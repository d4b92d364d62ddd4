#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a while over its seed
# corpus: the seeds (regression inputs of earlier findings among them) are
# replayed first, then new inputs are tried for the given seconds per target.
# Everything the runs write (new inputs, findings, logs) stays in a scratch
# folder: it is removed when every target passes and kept, with its path
# printed, when one fails.
#   fuzz-smoke.sh <fuzz build> [seconds per target] [targets at once]
set -eu

# One target (called by this script itself): corpus copy, run, verdict in
# $scratch/<name>.status.
if [ "${VT_FUZZ_ONE:-}" = 1 ]; then
  bin=$1 corpus=$2
  name=$(basename "$bin")
  mkdir -p "$scratch/$name" "$scratch/$name-findings"
  if [ -d "$corpus" ]; then cp -r "$corpus"/. "$scratch/$name"/ 2>/dev/null || true; fi
  echo "fuzz: $name for ${secs}s"
  if "$bin" -max_total_time="$secs" -max_len=65536 -timeout=60 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name-findings/" "$scratch/$name" >"$scratch/$name.log" 2>&1; then
    echo ok >"$scratch/$name.status"
  else
    echo failed >"$scratch/$name.status"
  fi
  exit 0
fi

build=$1
secs=${2:-10}
jobs=${3:-1}
list="$build/fuzzers.txt"
[ -f "$list" ] || { echo "fuzz: no $list" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-fuzz-XXXXXX")
export scratch secs

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
grep -v '^$' "$list" | while IFS='|' read -r bin corpus; do printf '%s\n%s\n' "$bin" "${corpus:-/nonexistent}"; done |
  tr '\n' '\0' | VT_FUZZ_ONE=1 xargs -0 -P "$jobs" -n 2 "$self"

status=0
while IFS='|' read -r bin corpus; do
  [ -n "$bin" ] || continue
  name=$(basename "$bin")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log" 2>/dev/null | tail -1)
  if [ "$(cat "$scratch/$name.status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $name passed (${runs:-?} inputs)"
  else
    echo "fuzz: $name FAILED" >&2
    tail -40 "$scratch/$name.log" >&2 || true
    for f in "$scratch/$name-findings"/*; do [ -e "$f" ] && echo "fuzz: finding $f" >&2; done
    status=1
  fi
done < "$list"
if [ $status -eq 0 ]; then
  rm -rf "$scratch"
else
  echo "fuzz: logs and findings kept in $scratch" >&2
fi
exit $status
