#!/usr/bin/env bash
# Every output format beside CSV, as whole `wg2 convert` processes on the same worksheets:
# the best of five runs and the peak memory of one, and each format's time as a multiple of
# CSV's, all in one run.
# Usage: bash bench/formats.sh [BUILD_DIR [CELLS ...]]   (default 1000000 cells)
# or     WG2_BENCH_INPUTS="a.wg2 b.wg2" bash bench/formats.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/bench} # relative to the checkout
sizes=("${@:2}")
((${#sizes[@]})) || sizes=(1000000)
inputs=()
for file in ${WG2_BENCH_INPUTS:-}; do inputs+=("$(realpath "$file")"); done
cd "$(dirname "$0")/.."
if [ ! -x "$build/bin/wg2-bench-data" ]; then
  bash scripts/setup.sh
  cmake --preset bench >/dev/null
  cmake --build --preset bench
  build=build/bench
fi
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ((${#inputs[@]} == 0)); then
  for n in "${sizes[@]}"; do
    "$bin/wg2-bench-data" "$work/$n.wg2" "$n" >/dev/null
    inputs+=("$work/$n.wg2")
  done
fi
formats=$("$bin/wg2" convert --list-formats | cut -f1 | grep -v svg)
# Each run is timed by the shell's clock in microseconds (EPOCHREALTIME), which starts no
# process: timing it between two runs of date(1) counted the 3 to 4 ms of starting them.

printf '%-22s %-6s %10s %10s %10s %12s\n' input format "best s" "× csv" "peak MB" "output MB"
for file in "${inputs[@]}"; do
  csv=""
  for format in $formats; do
    best=""
    for run in 1 2 3 4 5; do
      rm -rf "$work/out"; mkdir "$work/out"
      start=${EPOCHREALTIME/[^0-9]/}
      "$bin/wg2" convert "$file" -f "$format" -o "$work/out/out.$format" >/dev/null 2>&1 || true
      end=${EPOCHREALTIME/[^0-9]/}
      best=$(awk -v a="$best" -v s="$start" -v e="$end" 'BEGIN { t = (e - s) / 1e6; print (a == "" || t < a) ? t : a }')
    done
    rm -rf "$work/out"; mkdir "$work/out"
    /usr/bin/time -f %M -o "$work/peak" "$bin/wg2" convert "$file" -f "$format" \
      -o "$work/out/out.$format" >/dev/null 2>&1 || true
    size=$(du -sb "$work/out" | cut -f1)
    [ -n "$csv" ] || csv=$best
    awk -v n="$(basename "$file")" -v f="$format" -v b="$best" -v c="$csv" \
        -v p="$(tail -n 1 "$work/peak")" -v s="$size" 'BEGIN {
      printf "%-22s %-6s %10.3f %10.1f %10.1f %12.1f\n", n, f, b, b / c, p / 1024, s / 1048576 }'
  done
done
