#!/usr/bin/env bash
# Runs a fuzz target of the fuzz preset on its seed corpus and its regression corpus:
#   fuzz/run.sh TARGET SECONDS [JOBS]
# TARGET is fuzz_worksheet, fuzz_chart or fuzz_convert (the whole converter, seeded with both
# kinds of document and the samples of examples/); JOBS processes run side by side (default
# 1).  Inputs that add coverage go to build/fuzz/fuzz/corpus/TARGET; crash-*, timeout-*, leak-*
# and oom-* files, and with JOBS > 1 the fuzz-N.log files, to build/fuzz/fuzz/findings/TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?target}
seconds=${2:?seconds}
jobs=${3:-1}
build=$root/build/fuzz
case $target in
fuzz_worksheet) seeds=("$build/fuzz/seeds/worksheet") ;;
fuzz_chart) seeds=("$build/fuzz/seeds/chart") ;;
fuzz_convert) seeds=("$build/fuzz/seeds/worksheet" "$build/fuzz/seeds/chart" "$root/examples") ;;
*) echo "usage: fuzz/run.sh fuzz_worksheet|fuzz_chart|fuzz_convert SECONDS [JOBS]" >&2; exit 2 ;;
esac
regressions=$root/fuzz/regressions/$target
if [[ -d $regressions ]]; then seeds+=("$regressions"); fi
corpus=$build/fuzz/corpus/$target
findings=$build/fuzz/findings/$target
mkdir -p "$corpus" "$findings"
# An input that runs longer than FUZZ_TIMEOUT seconds (default 2) is a finding.
args=(-dict="$root/fuzz/wg2.dict" -timeout="${FUZZ_TIMEOUT:-2}" -rss_limit_mb=2048 -max_total_time="$seconds"
      -artifact_prefix="$findings/" -print_final_stats=1)
if ((jobs > 1)); then args+=(-jobs="$jobs" -workers="$jobs"); fi
cd "$findings"
exec "$build/bin/$target" "${args[@]}" "$corpus" "${seeds[@]}"
