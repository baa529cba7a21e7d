#!/usr/bin/env bash
# The installed layout works: `cmake --install BUILD --prefix P` gives P/bin/wg2, which finds its
# filter module in P/lib/wg2, and (when the build has it) the Python package wg2 below P, which
# finds its own, with its type stub.
# Usage: install_test.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/wg2" && test -f "$prefix/lib/wg2/libvs_wg2.so"
test ! -e "$prefix/bin/libvs_wg2.so"
env -u WG2_MODULE "$prefix/bin/wg2" info "$examples/sample.wg2" | grep -q '^type: worksheet'
site=$(find "$prefix/lib" -type d -name wg2 -path '*-packages/wg2' | head -n 1)
if [ -n "$site" ]; then
  # the type stub and its marker, for editors
  test -f "$site/__init__.pyi" && test -f "$site/py.typed"
  cd "$prefix"
  env -u WG2_MODULE PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -c "
import sys, wg2
assert wg2.__file__.startswith('$prefix'), wg2.__file__
print(wg2.open(sys.argv[1]).sheets[0].to_pandas().shape)" "$examples/sample.wg2"
fi
echo "installed layout works"
