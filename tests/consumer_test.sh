#!/usr/bin/env bash
# The installed C++ library builds into a program of someone else's, found once by CMake
# (find_package(wg2 CONFIG), target wg2::wg2) and once by pkg-config (wg2.pc), and that program
# reads the sample through the installed library and filter module (none of the build tree).
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/wg2/wg2.hpp" && test -L "$prefix/lib/libwg2.so"
# The public header needs the standard library only: every file it brings in is its own, the C++
# library's, the C library's or the compiler's (none from another library's folder below
# /usr/include).
others=$(echo '#include <wg2/wg2.hpp>' | g++ -std=c++20 -M -I"$prefix/include" -x c++ - |
         tr ' \\' '\n\n' | grep -v -e '^$' -e '^-:$' -e "^$prefix/include/wg2/wg2.hpp$" \
           -e '^/usr/include/c++/' -e '^/usr/include/x86_64-linux-gnu/' -e '^/usr/lib/gcc/' \
           -e '^/usr/include/linux/' -e '^/usr/include/asm-generic/' -e '^/usr/include/[^/]*$' || true)
[ -z "$others" ] || { echo "wg2.hpp brings in more than the standard library: $others"; exit 1; }

expect() { # PROGRAM: its lines on the sample and on a file that is no worksheet
  local out
  out=$(env -u WG2_MODULE -u LD_LIBRARY_PATH "$1" "$source/examples/sample.wg2")
  grep -qx 'worksheet complete' <<<"$out"
  grep -qx 'sheet A A1:E6 28 cells, A1 Item' <<<"$out" || { echo "$out"; exit 1; }
  [ "$(grep -c '^Chart [0-9]* [0-9]* bytes of SVG$' <<<"$out")" = 6 ] || { echo "$out"; exit 1; }
  echo 'plain text' >"$work/notes.txt"
  set +e
  out=$(env -u WG2_MODULE "$1" "$work/notes.txt")
  local status=$?
  set -e
  [ "$status" = 1 ] && grep -q '^not lotus: ' <<<"$out" || { echo "$status $out"; exit 1; }
}

# CMake.
cmake -S "$source/tests/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
expect "$work/cmake-build/consumer"

# pkg-config.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion wg2)" = "$(sed -n 's/^project(wg2 VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ]
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/consumer-pc" "$source/tests/consumer/main.cpp" $(pkg-config --cflags --libs wg2) \
  -Wl,-rpath,"$(pkg-config --variable=libdir wg2)"
expect "$work/consumer-pc"
echo "programs built against the installed library work"
