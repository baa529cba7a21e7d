#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package that lintian finds no error in, holding every part of
# wg2 below /usr, and the program and the Python package unpacked from it work where they lie.
# (That it installs and runs on a fresh Debian is checked in a clean root: see
# docs/internals.md.) Exit 77, a skip, without cpack, dpkg-deb or lintian.
# Usage: package_test.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1 examples=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "no $tool (Debian dpkg-dev, lintian): skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/wg2_*_amd64.deb)

# lintian: no error (its warnings are listed in docs/internals.md).
if ! lintian --allow-root --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  exit 1
fi

# Every part, where Debian's programs look for it.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/files"
for want in usr/bin/wg2 usr/lib/wg2/libvs_wg2.so usr/lib/libwg2.so.0 usr/lib/libwg2.so \
            usr/include/wg2/wg2.hpp usr/lib/cmake/wg2/wg2Config.cmake usr/lib/pkgconfig/wg2.pc \
            usr/lib/python3/dist-packages/wg2/__init__.py usr/lib/python3/dist-packages/wg2/dask.py \
            usr/share/doc/wg2/README.md usr/share/doc/wg2/copyright usr/share/man/man1/wg2.1.gz; do
  grep -qx "$want" "$work/files" || { echo "the package lacks /$want"; cat "$work/files"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'librsvg2-2' # loaded when a chart picture is drawn

# Unpacked, the program finds its module and the Python package its own.
dpkg-deb -x "$deb" "$work/root"
env -u WG2_MODULE "$work/root/usr/bin/wg2" info "$examples/sample.wg2" | grep -q '^type: worksheet'
if grep -q '^usr/lib/python3/dist-packages/wg2/_wg2' "$work/files"; then
  (cd "$work" && env -u WG2_MODULE PYTHONPATH="$work/root/usr/lib/python3/dist-packages" \
     PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import sys, wg2
assert wg2.__file__.startswith('$work/root/'), wg2.__file__
print(wg2.open(sys.argv[1]).sheets[0].to_pandas().shape)" "$examples/sample.wg2")
fi
sed -n 's/^W: /lintian warning: /p' "$work/lintian.log"
echo "the package is sound"
