#!/usr/bin/env bash
# Builds wg2 and converts the bundled samples (examples/sample.wg2, a workbook with charts, and
# examples/sample-chart.wg2, a chart file) to HTML and to every other format, in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bin
out=out/demo
rm -rf "$out"
mkdir -p "$out"
echo "== wg2 info examples/sample.wg2"
"$bin/wg2" info examples/sample.wg2
for format in $("$bin/wg2" convert --list-formats | cut -f1); do
  echo "== wg2 convert examples -f $format -o $out/$format"
  # A worksheet without a chart gives no SVG; every other result is reported as it comes.
  "$bin/wg2" convert examples -f "$format" -o "$out/$format" --report "$out/$format-report.json" || true
done
echo "== open $out/html/sample.html in a browser; the other formats are beside it:"
find "$out" -type f | sort
