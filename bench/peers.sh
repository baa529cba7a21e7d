#!/usr/bin/env bash
# wg2 side by side with the other Lotus readers, on equal content and in one run: the peers'
# sheets (make-data.js: shapes n100k and n1m) as a WK1 and a WK3 file for gnumeric's ssconvert,
# SheetJS and LibreOffice, and as a Lotus 1-2-3 OS/2 worksheet (csv-to-wg2) for wg2, each
# converted to CSV, XLSX, JSON and HTML where the tool writes the format. Every output is read
# back and checked against the sheet (CSV by the peers' check-csv.js, the others by
# peers_check.py; XLSX through openpyxl).
#
# Usage: bash bench/peers.sh [BUILD_DIR] [PEERS_COPY_DIR]
#   BUILD_DIR       a build with bin/wg2 and bin/csv-to-wg2 (default: build/release of this checkout)
#   PEERS_COPY_DIR  a writable copy of the peers' folder (default: a fresh copy, in a temporary
#                   folder, of shared/peers found beside this checkout, or of $PEERS_SRC)
# Environment: RUNS (5, medians of hyperfine -N after one warm-up), SHAPES ("n100k n1m"),
#   LO_1M=1 (LibreOffice at n1m too: minutes per format), SS_HTML_1M=1 (ssconvert's HTML at n1m
#   too: about 40 s a run), KEEP_OUTPUT=1 (keep the converted files in out/peers).
# Writes only into PEERS_COPY_DIR: data/, out/peers/ and results/peers* (peers.tsv, peers.md,
# and per case the hyperfine JSON, the log, the peak memory and the check).
# cells: the shape's numeric cells, as the peers' harness counts them (each shape also has a
# text column of 1,000 or 5,000 cells). HTML: wg2 writes every cell (--html-max-cells 0), as
# the peers do. "wg2 faster by": the peer's median over wg2's, same shape and output format.
# Exit status 1 when a wg2 conversion fails or its output is wrong; a peer's failure is a row.
set -uo pipefail

die() { echo "peers.sh: $*" >&2; exit 1; }
abs() { if [ -e "$1" ]; then realpath "$1"; elif [ -e "$repo/$1" ]; then realpath "$repo/$1"; else return 1; fi; }

fresh=""
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$bench")
RUNS=${RUNS:-5}
SHAPES=${SHAPES:-"n100k n1m"}
declare -A NCELLS=([n40]=40 [n100k]=100000 [n1m]=1000000)
for s in $SHAPES; do [ -n "${NCELLS[$s]:-}" ] || die "unknown shape $s (known: ${!NCELLS[*]})"; done

# The build.
build=$(abs "${1:-build/release}") || die "no build folder ${1:-build/release}" \
  "(build one: cmake --preset release && cmake --build --preset release -j6)"
wg2=$build/bin/wg2
csv2wg2=$build/bin/csv-to-wg2
for b in "$wg2" "$csv2wg2"; do
  [ -x "$b" ] || die "no $b (the release preset builds it: cmake --preset release &&" \
    "cmake --build --preset release -j6)"
done

# The peers' folder: a given copy, or a fresh one.
if [ -n "${2:-}" ]; then
  peers=$(realpath "$2" 2>/dev/null) && [ -f "$peers/make-data.js" ] || die "$2: not a copy of the peers' folder"
  # By its mode, not by access(2): root may write into a folder that is meant to be read-only.
  [ -n "$(find "$peers" -maxdepth 0 -perm -u+w)" ] && [ -w "$peers" ] ||
    die "$peers: not writable (work in a copy: cp -r DIR/. COPY && chmod -R u+w COPY)"
else
  src=${PEERS_SRC:-}
  if [ -z "$src" ]; then
    d=$repo
    while [ "$d" != / ]; do
      [ -f "$d/shared/peers/make-data.js" ] && { src=$d/shared/peers; break; }
      d=$(dirname "$d")
    done
  fi
  [ -n "$src" ] && [ -f "$src/make-data.js" ] || die "no shared/peers beside the checkout: give PEERS_COPY_DIR or set PEERS_SRC"
  peers=$(mktemp -d -t wg2-peers.XXXXXX) || die "cannot make a temporary folder"
  cp -r "$src/." "$peers" && chmod -R u+w "$peers" || die "cannot copy $src to $peers"
  echo "peers' folder: a copy of $src in $peers"
  fresh=1
fi
cd "$peers" || die "cannot enter $peers"

# The tools: the peers' setup.sh installs what is missing (and openpyxl, for reading XLSX back).
missing() {
  local m=() t
  for t in hyperfine ssconvert libreoffice node; do command -v "$t" >/dev/null || m+=("$t"); done
  [ -x /usr/bin/time ] || m+=(/usr/bin/time)
  [ -f node_modules/xlsx/package.json ] || m+=("SheetJS (node_modules/xlsx)")
  /usr/bin/python3 -c 'import openpyxl' 2>/dev/null || m+=("openpyxl (/usr/bin/python3)")
  echo "${m[*]}"
}
if [ -n "$(missing)" ]; then
  echo "missing: $(missing); installing"
  [ "$(id -u)" -eq 0 ] || die "installing needs root: run $peers/setup.sh and apt-get install python3-openpyxl as root"
  command -v node >/dev/null && command -v npm >/dev/null || die "node and npm are missing (Debian nodejs, npm)"
  bash setup.sh || die "the peers' setup.sh failed"
  /usr/bin/python3 -c 'import openpyxl' 2>/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends python3-openpyxl >/dev/null
  [ -z "$(missing)" ] || die "still missing after setup: $(missing)"
fi
export NODE_PATH=$peers/node_modules # for peers_sheetjs.js

# The content: WK1, WK3 and CSV from make-data.js, the worksheet from its CSV.
for s in $SHAPES; do
  [ -s "data/$s.wk1" ] && [ -s "data/$s.wk3" ] && [ -s "data/$s.csv" ] ||
    node make-data.js "$s" >/dev/null || die "make-data.js $s failed"
  "$csv2wg2" "data/$s.csv" "data/$s.wg2" || die "csv-to-wg2 data/$s.csv failed"
  # What wg2 is timed on holds every cell of the CSV, and is read complete (info exits 0).
  info=$("$wg2" info --json "data/$s.wg2") || die "data/$s.wg2 is not read complete (wg2 info)"
  /usr/bin/python3 -c '
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    fields = sum(1 for row in csv.reader(f) for text in row if text != "")
held = sum(s["cells"]["numbers"] + s["cells"]["texts"] for s in json.loads(sys.argv[2])["sheets"])
sys.exit(0 if held == fields else f"data/{sys.argv[3]}.wg2 holds {held} of the {fields} cells of its CSV")
' "data/$s.csv" "$info" "$s" || die "csv-to-wg2 data/$s.csv left cells out"
done
res=$peers/results
out=$peers/out/peers
mkdir -p "$res" "$out" || die "cannot write into $peers"
lo_profile=file://$peers/out/lo-profile # a private profile: no clash with a running office

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "wg2: $("$wg2" --version) ($build); ssconvert $(ssconvert --version | sed -n "s/.*'\(.*\)'.*/\1/p;q")"
  echo "$(libreoffice --version 2>/dev/null | head -n 1 | cut -d' ' -f1-2); SheetJS" \
    "$(node -p "require('./node_modules/xlsx/package.json').version"); node $(node --version);" \
    "$(hyperfine --version); medians of $RUNS runs after 1 warm-up"
  echo "wg2 reads a large sheet's bands on $(($(nproc) < 8 ? $(nproc) : 8)) threads (its -j default)"
} >"$res/peers-info.txt"

tsv=$res/peers.tsv
printf 'shape\ttool\tinput\toutput\tcells\tmedian_s\tcells_per_s\tpeak_MB\toutput_MB\tcheck\twg2_faster_by\n' >"$tsv"
declare -A WG2_S # shape/format -> wg2's median
status=0

# One case: SHAPE TOOL INPUT OUTPUT OUTFILE COMMAND... (COMMAND writes OUTFILE).
run_case() {
  local s=$1 tool=$2 in=$3 fmt=$4 file=$5
  shift 5
  local key=$tool-$s-$in-$fmt med=FAIL cps=- rss=- size=- chk faster=-
  rm -rf "$(dirname "$file")" && mkdir -p "$(dirname "$file")"
  echo "timing $tool $in -> $fmt ($s)" >&2
  # Each run writes a new file, as in bench/formats.sh and whole_process.sh: putting away the
  # output of the run before (64 MB of JSON took 14 ms to give back) is no part of a conversion.
  if hyperfine -N --warmup 1 --runs "$RUNS" --prepare "rm -f $(printf '%q' "$file")" \
    --export-json "$res/peers-$key.json" "$(printf '%q ' "$@")" >"$res/peers-$key.log" 2>&1; then
    med=$(node -p 'JSON.parse(require("fs").readFileSync(process.argv[1])).results[0].median' "$res/peers-$key.json")
    /usr/bin/time -f %M -o "$res/peers-$key.rss" "$@" >/dev/null 2>>"$res/peers-$key.log"
    rss=$(awk '{ v = $1 } END { printf "%.1f", v / 1024 }' "$res/peers-$key.rss")
    cps=$(awk -v n="${NCELLS[$s]}" -v m="$med" 'BEGIN { printf "%.3g", n / m }')
    size=$(du -b "$file" 2>/dev/null | awk '{ printf "%.1f", $1 / 1048576 }')
    case $fmt in
      csv) chk=$(node check-csv.js "$s" "$file" 2>>"$res/peers-$key.log") ;;
      *) chk=$(/usr/bin/python3 "$bench/peers_check.py" "data/$s.csv" "$file" 2>>"$res/peers-$key.log") ;;
    esac
    chk=${chk:-"WRONG: no verdict, see results/peers-$key.log"}
    if [ "$tool" = wg2 ]; then
      WG2_S[$s/$fmt]=$med
    elif [ -n "${WG2_S[$s/$fmt]:-}" ]; then
      faster=$(awk -v p="$med" -v w="${WG2_S[$s/$fmt]}" 'BEGIN { printf (p / w < 10 ? "%.1f" : "%.0f"), p / w }')
    fi
    med=$(awk -v m="$med" 'BEGIN { printf "%.4f", m }')
  else
    chk="FAIL: see results/peers-$key.log"
  fi
  echo "$chk" >"$res/peers-$key.check"
  [ "$tool" != wg2 ] || case $chk in OK*) ;; *) status=1 ;; esac
  [ -n "${KEEP_OUTPUT:-}" ] || rm -rf "$(dirname "$file")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$s" "$tool" "$in" "$fmt" "${NCELLS[$s]}" "$med" \
    "$cps" "$rss" "$size" "$chk" "$faster" >>"$tsv"
}

# The commands, per tool: SHAPE INPUT OUTPUT.
wg2_case() {
  local extra=()
  [ "$3" != html ] || extra=(--html-max-cells 0)
  run_case "$1" wg2 "$2" "$3" "$out/wg2-$1-$3/$1.$3" "$wg2" convert "data/$1.$2" -f "$3" "${extra[@]}" \
    -o "$out/wg2-$1-$3/$1.$3"
}
ssconvert_case() {
  local to
  case $3 in csv) to=Gnumeric_stf:stf_csv ;; xlsx) to=Gnumeric_Excel:xlsx2 ;; html) to=Gnumeric_html:html40 ;; esac
  local f=$out/ssconvert-$1-$2-$3/$1.$3
  run_case "$1" ssconvert "$2" "$3" "$f" ssconvert -I Gnumeric_lotus:lotus -T "$to" "data/$1.$2" "$f" # -I: WK3 is not auto-detected
}
sheetjs_case() {
  local f=$out/sheetjs-$1-$2-$3/$1.$3
  if [ "$3" = csv ]; then
    run_case "$1" sheetjs "$2" "$3" "$f" node sheetjs-csv.js "data/$1.$2" "$f"
  else
    run_case "$1" sheetjs "$2" "$3" "$f" node "$bench/peers_sheetjs.js" "data/$1.$2" "$f" "$3"
  fi
}
libreoffice_case() {
  local d=$out/libreoffice-$1-$2-$3
  run_case "$1" libreoffice "$2" "$3" "$d/$1.$3" libreoffice "-env:UserInstallation=$lo_profile" --headless \
    --convert-to "$3" --outdir "$d" "data/$1.$2"
}

started=$(date +%s)
for s in $SHAPES; do
  slow_lo=1 slow_html=1
  if [ "$s" = n1m ]; then slow_lo=${LO_1M:-} slow_html=${SS_HTML_1M:-}; fi
  for fmt in csv xlsx; do
    wg2_case "$s" wg2 "$fmt"
    ssconvert_case "$s" wk3 "$fmt"
    ssconvert_case "$s" wk1 "$fmt"
    sheetjs_case "$s" wk1 "$fmt" # SheetJS's WK3 reader gets negative numbers wrong
    [ -z "$slow_lo" ] || libreoffice_case "$s" wk1 "$fmt"
  done
  wg2_case "$s" wg2 json
  sheetjs_case "$s" wk1 json
  wg2_case "$s" wg2 html
  sheetjs_case "$s" wk1 html
  [ -z "$slow_html" ] || ssconvert_case "$s" wk3 html
done
[ -n "${KEEP_OUTPUT:-}" ] || rm -rf "$out" "$peers/out/lo-profile"
rmdir "$peers/out" 2>/dev/null
[ -z "$fresh" ] || [ -n "${KEEP_OUTPUT:-}" ] || rm -rf "$peers/data" "$peers/node_modules" # a copy of our own: keep its results
elapsed=$(($(date +%s) - started))

# The tables, in Markdown: every case, then per shape and format wg2 against the fastest peer.
{
  echo '| shape | tool | input | output | cells | median s | cells/s | peak MB | output MB | check | wg2 faster by |'
  echo '|---|---|---|---|---:|---:|---:|---:|---:|---|---:|'
  awk -F'\t' 'NR > 1 { split($10, v, " "); sub(/:$/, "", v[1]); f = ($11 == "-") ? "-" : $11 "×"
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, toupper($3), toupper($4), $5, $6, $7, $8, $9, v[1], f }' "$tsv"
  echo
  echo '| shape | output | wg2 s | × wg2 CSV | fastest other tool | its s | wg2 faster by |'
  echo '|---|---|---:|---:|---|---:|---:|'
  awk -F'\t' 'NR > 1 && $6 != "FAIL" && $10 ~ /^OK/ {
      k = $1 SUBSEP $4
      if ($2 == "wg2") { w[k] = $6; if (!(k in order)) { order[k] = ++n; keys[n] = k } }
      else if (!(k in best) || $6 + 0 < best[k] + 0) { best[k] = $6; who[k] = $2 " " toupper($3) } }
    END { for (i = 1; i <= n; i++) { k = keys[i]; split(k, p, SUBSEP)
        csv = w[p[1] SUBSEP "csv"]
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", p[1], toupper(p[2]), w[k],
          (csv > 0 ? sprintf("%.1f", w[k] / csv) : "-"), (k in best ? who[k] : "-"), (k in best ? best[k] : "-"),
          (k in best ? sprintf(best[k] / w[k] < 10 ? "%.1f×" : "%.0f×", best[k] / w[k]) : "-") } }' "$tsv"
  echo
  echo "Cells: the shape's numeric cells (plus a text column, one cell a row). Checks: every cell read back" \
    "(XLSX through openpyxl; HTML by its count of cells); OK allows a relative error of 1e-6, and" \
    "\"not exact\" below names the outputs with any (inexact: numbers that are not the same double)."
} >"$res/peers.md"
{
  awk -F'\t' 'NR > 1 && $10 !~ /^OK/ { print "- not OK: " $1 " " $2 " " $3 " -> " $4 ": " $10 }' "$tsv"
  awk -F'\t' 'NR > 1 && match($10, /worst_rel=[0-9.e+-]+/) && substr($10, RSTART + 10, RLENGTH - 10) + 0 > 0 {
    e = substr($10, RSTART, RLENGTH); if (match($10, /inexact=[0-9]+/)) e = substr($10, RSTART, RLENGTH) " " e
    print "- not exact: " $1 " " $2 " " $3 " -> " $4 ": " e }' "$tsv"
} >>"$res/peers.md"

echo
cat "$res/peers-info.txt"
echo
cat "$res/peers.md"
echo
echo "timed in ${elapsed} s; results in $res (peers.tsv, peers.md)"
exit "$status"
