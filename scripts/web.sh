#!/usr/bin/env bash
# Builds the page: the filter and the host as one WebAssembly module (Debian's emscripten), and
# the site in build/web/site/ (its index.html works from file:// and from any static server).
#   bash scripts/web.sh            install what is missing, build, make the site
#   bash scripts/web.sh --test     the same, then the web tests (the native dev build is made
#                                  for them: they compare the outputs with its)
#   bash scripts/web.sh --serve    the same, then serve the site on 127.0.0.1 and print where
set -euo pipefail
cd "$(dirname "$0")/.."
test=0 serve=0
for arg in "$@"; do
  case "$arg" in
    --test) test=1 ;;
    --serve) serve=1 ;;
    *) echo "usage: scripts/web.sh [--test] [--serve]" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build emscripten nodejs libc++-14-dev-wasm32 nlohmann-json3-dev dpkg-dev
          python3)
((test)) && packages+=(chromium python3-openpyxl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm comes with some builds of nodejs and as a package of its own with Debian's.
((test)) && ! command -v npm >/dev/null && missing+=(npm)
sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# zlib for the XLSX writer, built from Debian's source package: fetched with a source list of
# this build's own (the machine's apt configuration is left as it is).
build=build/web
if [ ! -f "$build/zlib-src/deflate.c" ]; then
  apt_dir=$(mktemp -d)
  trap 'rm -rf "$apt_dir"' EXIT
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$build"
  cat >"$apt_dir/parts/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists")
  apt-get "${apt_opts[@]}" update -qq
  (cd "$apt_dir" && apt-get "${apt_opts[@]}" source -qq zlib >/dev/null 2>&1)
  rm -rf "$build/zlib-src"
  mv "$apt_dir"/zlib-*/ "$build/zlib-src"
fi

export NODE_PATH=/usr/share/nodejs # emscripten's linker scripts take acorn from there
emcmake cmake --preset web >/dev/null
cmake --build --preset web
echo "the page: $PWD/$build/site/index.html"

if ((test)); then
  cmake --preset dev >/dev/null
  cmake --build --preset dev
  # playwright-core (it drives Debian's chromium; it downloads no browser of its own)
  mkdir -p "$build/npm"
  cp web/test/browser/package.json web/test/browser/package-lock.json "$build/npm/"
  (cd "$build/npm" && npm ci --no-audit --no-fund --loglevel=error)
  ctest --preset web
  echo "the page as the test saw it: $PWD/$build/page.png"
fi

if ((serve)); then
  port=${WG2_WEB_PORT:-8028}
  echo "serving $build/site on http://127.0.0.1:$port/ (Ctrl-C ends it)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build/site"
fi
