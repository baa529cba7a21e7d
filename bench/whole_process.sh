#!/usr/bin/env bash
# Whole-process figures beside the floor, for worksheets of 100,000 and 1,000,000 mixed cells
# and for any worksheet files given after the build folder (such as the peers' content, made
# with csv-to-wg2 from another reader's CSV):
#   (1) the file's bytes read once through the buffered reader (bench_stream's Floor),
#   (2) the filter streaming the worksheet to a host that does nothing (bench_stream's Stream),
#   (3) `wg2 convert -f csv` as a whole process, and (4) its peak memory,
# then the ratios (2)/(1) and (3)/(1).
# Usage: bash bench/whole_process.sh [BUILD_DIR [FILE.wg2 ...]]
set -euo pipefail
build=${1:-build/bench} # relative to the checkout
files=()
for file in "${@:2}"; do files+=("$(realpath "$file")"); done
cd "$(dirname "$0")/.."
if [ ! -x "$build/bin/bench_stream" ]; then
  bash scripts/setup.sh
  cmake --preset bench >/dev/null
  cmake --build --preset bench
  build=build/bench
fi
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

WG2_BENCH_FILES="${files[*]}" "$bin/bench_stream" --benchmark_out="$work/stream.csv" \
  --benchmark_out_format=csv >/dev/null 2>&1
# The real time of a run, in the milliseconds the benchmarks report in.
ms() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }' "$work/stream.csv"; }

# wg2 convert reads a large sheet's bands on one thread per core, at most 8 (its -j).
echo "wg2 convert threads: $(nproc) cores, $(( $(nproc) < 8 ? $(nproc) : 8 )) band threads"
printf '%-10s %12s %12s %14s %12s %10s %10s\n' cells "floor ms" "stream ms" "convert ms" "peak MB" "(2)/(1)" "(3)/(1)"
# Each run is timed by the shell's clock in microseconds (EPOCHREALTIME), which starts no
# process: timing it between two runs of date(1) counted the 3 to 4 ms of starting them.
# One row: NAME FILE CELLS.
row() {
  local name=$1 file=$2 cells=$3
  local floor stream best="" t start end peak
  floor=$(ms "Floor/$name"); stream=$(ms "Stream/$name")
  for run in 1 2 3 4 5; do
    # Each run writes a new file, as bench/formats.sh does: putting away the file of the run
    # before is no part of a conversion.
    rm -f "$work/out.csv"
    start=${EPOCHREALTIME/[^0-9]/}
    "$bin/wg2" convert "$file" -f csv -o "$work/out.csv" >/dev/null 2>&1
    end=${EPOCHREALTIME/[^0-9]/}
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) / 1000 }')
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  /usr/bin/time -f %M -o "$work/peak" "$bin/wg2" convert "$file" -f csv -o "$work/out.csv" >/dev/null 2>&1
  peak=$(tail -n 1 "$work/peak")
  awk -v n="$name" -v cells="$cells" -v f="$floor" -v s="$stream" -v c="$best" -v p="$peak" 'BEGIN {
    printf "%-10s %12.2f %12.2f %14.1f %12.1f %10.2f %10.2f   (%.3g cells/s converted)\n",
           n, f, s, c, p / 1024, s / f, c / f, cells / (c / 1000) }'
}
for n in 100000 1000000; do
  "$bin/wg2-bench-data" "$work/$n.wg2" "$n"
  row "$n" "$work/$n.wg2" "$n"
done
# A file's cells: the positions the filter delivered in the streaming benchmark.
cells_of() { awk -F, -v name="\"Stream/$1\"" '/^name,/ { for (i = 1; i <= NF; i++) if ($i == "\"cells\"") c = i }
                                              $1 == name { printf "%d", $c }' "$work/stream.csv"; }
for file in "${files[@]}"; do
  name=$(basename "$file")
  row "$name" "$file" "$(cells_of "$name")"
done
