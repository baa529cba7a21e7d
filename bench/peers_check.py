#!/usr/bin/python3
"""Compares a peer's XLSX, JSON or HTML output with the sheet it was made from.

Usage: peers_check.py SHAPE.csv FILE.{xlsx,json,html}

SHAPE.csv is the peers' data/<shape>.csv, the same cells as the worksheet that was converted
(numbers in their shortest round-trip text). XLSX is read back with openpyxl, JSON as a wg2
document (sheets[0].cells) or as SheetJS's array of rows; both are checked cell by cell. HTML
is checked by its count of table cells only, since a page shows display texts, not values.
Prints one line, OK or WRONG with the counts, and exits 1 when WRONG.
"""
import csv
import json
import re
import sys


def expected(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    want = {}
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            if text == "":
                continue
            try:
                want[(r, c)] = float(text)
            except ValueError:
                want[(r, c)] = text
    return want


def xlsx_cells(path):
    import warnings

    import openpyxl

    warnings.simplefilter("ignore")  # such as "Workbook contains no default style"
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    sheet = book.worksheets[0]
    for r, row in enumerate(sheet.iter_rows(values_only=True)):
        for c, value in enumerate(row):
            if value is not None:
                yield (r, c), value


def json_cells(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if isinstance(doc, dict):  # a wg2 document
        for cell in doc["sheets"][0]["cells"]:
            if "value" in cell:
                yield (cell["row"], cell["column"]), cell["value"]
    else:  # rows of values
        for r, row in enumerate(doc):
            for c, value in enumerate(row):
                if value is not None and value != "":
                    yield (r, c), value


def check_values(want, cells):
    seen = set()
    text_bad = num_bad = inexact = extra = 0
    worst = 0.0
    first = ""
    for key, got in cells:
        if key not in want or key in seen:
            extra += 1
            continue
        seen.add(key)
        w = want[key]
        if isinstance(w, str):
            if got != w:
                text_bad += 1
                first = first or f"R{key[0] + 1}C{key[1] + 1} want {w!r} got {got!r}"
            continue
        if isinstance(got, bool) or not isinstance(got, (int, float)):
            num_bad += 1
            first = first or f"R{key[0] + 1}C{key[1] + 1} want {w!r} got {got!r}"
            continue
        got = float(got)
        if got != w:
            inexact += 1
        rel = abs(got - w) / max(abs(w), 1e-300)
        worst = max(worst, rel)
        if not rel <= 1e-6:
            num_bad += 1
            first = first or f"R{key[0] + 1}C{key[1] + 1} want {w!r} got {got!r}"
    missing = len(want) - len(seen)
    ok = not (text_bad or num_bad or missing or extra)
    line = (f"{'OK' if ok else 'WRONG'} cells={len(seen)}/{len(want)} missing={missing} extra={extra}"
            f" text_bad={text_bad} num_bad={num_bad} inexact={inexact} worst_rel={worst:.1e}")
    return ok, line + (f" first_bad {first}" if first else "")


def check_html(want, path):
    with open(path, encoding="utf-8") as f:
        count = len(re.findall(r"<td[\s>]", f.read()))
    ok = count == len(want)
    return ok, f"{'OK' if ok else 'WRONG'} cells={count}/{len(want)} (count of table cells only)"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: peers_check.py SHAPE.csv FILE.{xlsx,json,html}")
    want = expected(sys.argv[1])
    path = sys.argv[2]
    kind = path.rsplit(".", 1)[-1].lower()
    if kind == "xlsx":
        ok, line = check_values(want, xlsx_cells(path))
    elif kind == "json":
        ok, line = check_values(want, json_cells(path))
    elif kind in ("html", "htm"):
        ok, line = check_html(want, path)
    else:
        sys.exit(f"peers_check.py: {path}: not an .xlsx, .json or .html file")
    print(line)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
