#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang lld libclang-rt-14-dev pkg-config clang-format
          libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev libfmt-dev
          # wg2 convert: XLSX's zip container, chart pictures rendered from SVG
          zlib1g-dev librsvg2-dev libcairo2-dev libpng-dev
          # wg2 info of many files: their SHA-256
          libssl-dev
          # the conversion tests: SVG and pages parsed, XLSX read back, the page rendered
          libxml2-dev python3 python3-openpyxl chromium
          # the Python module wg2 and wg2.dask, and their tests
          python3-dev pybind11-dev python3-numpy python3-pandas python3-dask
          python3-distributed python3-pytest
          # the JSON documents checked against docs/wg2-document.schema.json
          python3-jsonschema
          # the Debian package: its dependencies found, and checked
          dpkg-dev lintian
          # bench/whole_process.sh: peak memory
          time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
