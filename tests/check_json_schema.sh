#!/usr/bin/env bash
# The JSON documents of the samples, lean and full, are valid by docs/wg2-document.schema.json,
# and documents that break it in the ways a writer could (a field too many, a value of the
# wrong type, an unknown code) are not.
# Usage: check_json_schema.sh WG2 SOURCE_DIR
set -euo pipefail
wg2=$1 source=$2
schema=$source/docs/wg2-document.schema.json
check=("/usr/bin/python3" "$source/tests/tools/validate_json.py" "$schema")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$source"/examples/*.wg2; do
  name=$(basename "$file" .wg2)
  "$wg2" convert "$file" -f json -o "$work/$name.json"
  "$wg2" convert "$file" -f json --json-full -o "$work/$name.full.json"
done
"${check[@]}" "$work"/*.json
# Each broken variant of the sample must be refused.
/usr/bin/python3 - "$work/sample.json" "$work/sample.full.json" "$work" <<'PY'
import json, sys
lean, full, work = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), sys.argv[3]
def variant(name, doc, change):
    d = json.loads(json.dumps(doc))
    change(d)
    json.dump(d, open(f"{work}/broken-{name}.json", "w"))
variant("extra-field", lean, lambda d: d["sheets"][0]["cells"][0].update(ref="A1"))
variant("text-as-number", lean, lambda d: d["sheets"][0]["cells"][0].update(value=1))
variant("no-formats", lean, lambda d: d["sheets"][0].pop("formats"))
variant("status", lean, lambda d: d.update(status="ok"))
variant("alignment", full, lambda d: d["sheets"][0]["cells"][0].update(alignment=7))
variant("op", lean, lambda d: d["charts"][0]["drawing"][0].update(op="circle"))
variant("colour", lean, lambda d: d["charts"][0]["header"].update(backColour="white"))
variant("full-without-ref", full, lambda d: d["sheets"][0]["cells"][0].pop("ref"))
PY
for broken in "$work"/broken-*.json; do
  if "${check[@]}" "$broken" 2>/dev/null; then
    echo "accepted a broken document: $(basename "$broken")" >&2
    exit 1
  fi
done
echo "schema checks passed"
