#!/usr/bin/python3
"""Checks wg2's JSON documents against docs/wg2-document.schema.json.

validate_json.py SCHEMA FILE...   exit 0 when every FILE is valid, 1 when one is not (its
                                  errors on standard error), 2 when it cannot check at all.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("validate_json.py: python3-jsonschema is not installed (bash scripts/setup.sh)")


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: validate_json.py SCHEMA FILE...")
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for e in errors[:10]:
            where = "/".join(str(p) for p in e.absolute_path)
            print(f"{path}: at /{where}: {e.message[:300]}", file=sys.stderr)
        bad += bool(errors)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
