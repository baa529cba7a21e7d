#!/usr/bin/env bash
# The Python module's figures (bench/python_bench.py) on the bench build.
# Usage: bash bench/python_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/bench} # relative to the checkout
cd "$(dirname "$0")/.."
if [ ! -d "$build/python/wg2" ]; then
  bash scripts/setup.sh
  cmake --preset bench >/dev/null
  cmake --build --preset bench
  build=build/bench
fi
PYTHONPATH="$build/python" /usr/bin/python3 bench/python_bench.py "$build"
