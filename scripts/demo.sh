#!/usr/bin/env bash
# Builds wg2 and reads the bundled sample workbook.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bin
echo "== wg2 trace examples/sample.wg2 (first lines)"
"$bin/wg2" trace examples/sample.wg2 | head -n 40
