"""The module wg2: documents, sheets as pandas frames, cells, charts, conversion, errors."""

import concurrent.futures
import datetime
import json
import math
import os
import subprocess
import _thread
import sys
import threading
import urllib.parse

import numpy
import pandas
import pytest

import wg2

NaT = pandas.NaT


def test_to_pandas_gives_each_column_the_type_of_its_values(files):
    frame = wg2.open(files / "values.wg2").sheets[0].to_pandas(header=0)
    cases = {  # column: dtype, values (None: empty)
        "Number": ("float64", [1.5, None, -2.0, 1e300, 0.1]),
        "Text": ("object", ["alpha", "Café", None, "x,y", None]),
        "Date": ("datetime64[ns]", [pandas.Timestamp("2000-01-01"),
                                    pandas.Timestamp("2023-03-15"), None,
                                    pandas.Timestamp("1900-01-01"), None]),
        # a time of day is the time on the sheet's date base, 30 December 1899
        "Time": ("datetime64[ns]", [pandas.Timestamp("1899-12-30 12:00"),
                                    pandas.Timestamp("1899-12-30 18:00"), None, None, None]),
        "Formula": ("float64", [42.0, 3.25, None, None, None]),
        "Result": ("object", ["ok", "done", None, None, None]),
        "Mixed": ("object", [7.0, "seven", None, None, None]),
        "Empty": ("float64", [None] * 5),
        "Error": ("object", ["ERR", None, None, None, None]),
        # beyond datetime64[ns]: the column keeps Python datetimes
        "Far date": ("object", [datetime.datetime(2000, 1, 1),
                                datetime.datetime(9999, 12, 31), None, None, None]),
    }
    assert list(frame.columns) == list(cases)
    assert len(frame) == 5
    for name, (dtype, values) in cases.items():
        column = frame[name]
        assert str(column.dtype) == dtype, name
        for got, want in zip(column.tolist(), values):
            if want is None:
                assert got is None or got is NaT or (isinstance(got, float) and math.isnan(got)), \
                    (name, got)
            else:
                assert got == want and type(got) is type(want), (name, got, want)


def test_to_pandas_names_columns_by_letter_and_keeps_the_header_row_without_header(files):
    doc = wg2.open(files / "values.wg2")
    frame = doc.sheets[0].to_pandas()
    assert list(frame.columns) == list("ABCDEFGHIJ")
    assert frame["A"].tolist()[:2] == ["Number", 1.5]
    second = doc.sheet("B").to_pandas()
    assert list(second.columns) == ["A", "B"]
    assert second["A"].tolist() == ["hello", None]
    assert second["B"].tolist()[1] == 2.0 and math.isnan(second["B"].tolist()[0])


def test_displayed_values_are_the_texts_the_cells_show(files):
    frame = wg2.open(files / "values.wg2").sheets[0].to_pandas(values="displayed", header=0)
    assert set(map(str, frame.dtypes)) == {"object"}
    assert frame["Date"].tolist()[:2] == ["01-Jan-2000", "15-Mar-2023"]
    assert frame["Time"].tolist()[:2] == ["12:00:00 PM", "06:00:00 PM"]
    assert frame["Number"].tolist()[0] == "1.5"
    assert frame["Empty"].tolist() == [None] * 5


def test_cells_carry_kind_value_display_and_format(files):
    doc = wg2.open(files / "values.wg2")
    cells = {c.ref: c for c in doc.sheets[0].cells()}
    assert (cells["A2"].kind, cells["A2"].value, cells["A2"].row, cells["A2"].column) == \
        ("number", 1.5, 1, 0)
    assert (cells["B3"].kind, cells["B3"].value) == ("text", "Café")
    assert (cells["C2"].kind, cells["C2"].value, cells["C2"].display) == \
        ("date", datetime.datetime(2000, 1, 1), "01-Jan-2000")
    assert cells["C2"].format["kind"] == 6
    assert (cells["I2"].kind, cells["I2"].value, cells["I2"].display) == ("error", None, "ERR")
    assert (cells["F2"].kind, cells["F2"].value) == ("text", "ok")
    assert "A3" not in cells  # empty


def test_document_sheets_and_charts(examples):
    doc = wg2.open(examples / "sample.wg2")
    assert (doc.type, doc.status, doc.damage) == ("worksheet", "complete", [])
    assert [s.name for s in doc.sheets] == ["A", "B", "C", "D"]
    assert [s.index for s in doc.sheets] == [0, 1, 2, 3]
    assert doc.sheets[0].used_range == "A1:E6"
    assert len(doc.sheets[0].column_widths) > 0
    assert [c.name for c in doc.charts] == [f"Chart {i}" for i in range(1, 7)]
    assert doc.sheet("D").index == 3
    with pytest.raises(KeyError, match="no sheet named 'Z'"):
        doc.sheet("Z")
    chart_file = wg2.open(examples / "sample-chart.wg2")
    assert chart_file.type == "chart" and chart_file.sheets == [] and len(chart_file.charts) == 1


def test_charts_and_info_are_what_the_program_writes(examples, program, tmp_path):
    doc = wg2.open(examples / "sample.wg2")
    subprocess.run([program, "convert", examples / "sample.wg2", "-f", "svg", "--sheet",
                    "Chart 2", "-o", tmp_path / "c.svg"], check=True)
    assert doc.charts[1].svg() == (tmp_path / "c.svg").read_text()
    out = subprocess.run([program, "convert", examples / "sample.wg2", "-f", "json"],
                         check=True, capture_output=True).stdout
    charts = json.loads(out)["charts"]
    assert [c.operations() for c in doc.charts] == [c["drawing"] for c in charts]
    info = subprocess.run([program, "info", "--json", examples / "sample.wg2"], check=True,
                          capture_output=True).stdout
    assert doc.info() == json.loads(info) == wg2.info(examples / "sample.wg2")


def test_a_large_sheet_read_in_bands_is_one_table(files):
    frame = wg2.open(files / "large.wg2").sheets[0].to_pandas()
    assert frame.shape == (8000, 14)
    assert [str(t) for t in frame.dtypes] == ["float64"] * 12 + ["object", "datetime64[ns]"]
    expected = numpy.arange(8000)[:, None] + 100000.0 * numpy.arange(12)[None, :]
    assert numpy.array_equal(frame.iloc[:, :12].to_numpy(), expected)
    # numbers in the first rows, texts in the last: one object column, each value as it is
    assert frame["M"].tolist() == [float(r) for r in range(4000)] + \
        [f"t{r}" for r in range(4000, 8000)]
    dates = frame["N"]
    assert dates[:100].tolist() == [pandas.Timestamp("2000-01-01") + pandas.Timedelta(days=r)
                                    for r in range(100)]
    assert dates[100:].isna().all()
    header = wg2.open(files / "large.wg2").sheets[0].to_pandas(header=0)
    assert list(header.columns[:2]) == ["0", "100000"] and len(header) == 7999
    assert header.iloc[:, 0].tolist() == [float(r) for r in range(1, 8000)]


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_bytes_sources_read_as_the_file_does(files, wrap):
    path = files / "values.wg2"
    from_memory = wg2.open(wrap(path.read_bytes()))
    pandas.testing.assert_frame_equal(from_memory.sheets[0].to_pandas(header=0),
                                      wg2.open(path).sheets[0].to_pandas(header=0))
    assert [c.ref for c in from_memory.sheets[1].cells()] == ["A1", "B2"]


def test_errors_name_the_file(files, tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("Quarterly figures, see the attached sheet.\n")
    cases = [
        (text, wg2.NotLotusError, "notes.txt: not a Lotus 1-2-3 OS/2 file"),
        (b"Quarterly figures", wg2.NotLotusError, "<bytes>: not a Lotus"),
        (b"A quick brown fox", wg2.NotLotusError, "<bytes>: not a Lotus"),
        (files / "protected.wg2", wg2.ProtectedError, "protected.wg2: password-protected"),
        (tmp_path / "missing.wg2", wg2.Error, "missing.wg2"),
        (tmp_path, wg2.Error, str(tmp_path)),
    ]
    for source, error, message in cases:
        with pytest.raises(error, match=message.replace(".", r"\.")):
            wg2.open(source)
    assert issubclass(wg2.NotLotusError, wg2.Error) and issubclass(wg2.ProtectedError, wg2.Error)
    with pytest.raises(ValueError):
        wg2.open(files / "values.wg2", type="spreadsheet")


def test_a_damaged_file_opens_partial_with_what_could_be_read(files):
    doc = wg2.open(files / "truncated.wg2")
    assert doc.status == "partial"
    # The cut also leaves a record too short for its address, which is reported as well.
    assert doc.damage and "the data ended early" in {d["what"] for d in doc.damage}
    frame = doc.sheets[0].to_pandas(header=0)
    assert frame["Number"].tolist()[0] == 1.5
    assert frame["Text"].tolist()[:2] == ["alpha", "Café"]


def test_a_file_that_changes_after_it_is_opened_is_not_read_as_the_document(files, tmp_path):
    # The cells are read again when asked for: a file cut short since then gives no frame that
    # looks whole, and the document says it is partial.
    path = tmp_path / "changing.wg2"
    path.write_bytes((files / "large.wg2").read_bytes())
    doc = wg2.open(path)
    assert doc.status == "complete"
    os.truncate(path, path.stat().st_size // 2)
    with pytest.raises(wg2.Error, match="changed after it was opened"):
        doc.sheets[0].to_pandas()
    assert doc.status == "partial"


def test_documents_read_on_several_threads_at_once(files):
    expected = wg2.open(files / "large.wg2").sheets[0].to_pandas()

    def read(path):
        return wg2.open(path).sheets[0].to_pandas()

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        frames = list(pool.map(read, [files / "large.wg2"] * 8))
    for frame in frames:
        pandas.testing.assert_frame_equal(frame, expected)


@pytest.mark.parametrize("reading", ["open", "cells", "to_pandas"])
def test_ctrl_c_during_a_long_reading_raises_keyboard_interrupt_from_it(files, reading):
    """An interrupt that comes while the library reads (the GIL released) is Python's
    KeyboardInterrupt out of that call, not a wg2.Error; the document reads whole afterwards."""
    path = files / "large.wg2"
    document = wg2.open(path)
    calls = {"open": lambda: wg2.open(path),
             "cells": lambda: document.sheets[0].cells(),
             "to_pandas": lambda: document.sheets[0].to_pandas()}
    main = threading.main_thread().ident
    for attempt in range(5):  # until the interrupt came while the call was in the library
        sent, done = threading.Event(), threading.Event()

        def interrupt():
            while not done.is_set():
                frame = sys._current_frames().get(main)
                if frame is not None and frame.f_code.co_name == reading and \
                        frame.f_code.co_filename.endswith("__init__.py"):
                    sent.set()
                    _thread.interrupt_main()
                    return

        helper = threading.Thread(target=interrupt)
        helper.start()
        try:
            calls[reading]()
            done.set()
            helper.join()
        except KeyboardInterrupt:
            helper.join()
            break
        assert not sent.is_set(), "an interrupt the call did not end with"
    else:
        pytest.skip("the reading was never met inside the library")
    assert len(list(document.sheets[0].cells())) == 12 * 8000 + 4000 + 4000 + 100


def test_convert_keeps_a_name_that_is_not_utf8_recoverable(examples, tmp_path):
    source = os.fsencode(tmp_path) + b"/caf\xe9.wg2"
    with open(source, "wb") as f:
        f.write((examples / "sample.wg2").read_bytes())
    report = wg2.convert(source, "json", os.fsencode(tmp_path) + b"/caf\xe9.json")[0]
    assert report["status"] == "complete"
    assert "\ufffd" in report["input"]
    assert urllib.parse.unquote_to_bytes(report["inputBytes"]) == source
    output = urllib.parse.unquote_to_bytes(report["outputsBytes"][0])
    assert output == os.fsencode(tmp_path) + b"/caf\xe9.json" and os.path.exists(output)


def test_convert_reports_what_the_program_reports(files, examples, program, tmp_path):
    inputs = [examples / "sample.wg2", files / "truncated.wg2", files / "protected.wg2"]
    reports = wg2.convert(inputs, "csv", tmp_path / "ours")
    subprocess.run([program, "convert", *inputs, "-f", "csv", "-o", tmp_path / "theirs",
                    "--report", tmp_path / "report.json"], capture_output=True)
    theirs = json.loads((tmp_path / "report.json").read_text())["inputs"]
    strip = lambda r: {k: v for k, v in r.items() if k != "outputs"}  # noqa: E731
    assert [strip(r) for r in reports] == [strip(r) for r in theirs]
    assert [r["status"] for r in reports] == ["complete", "partial", "failed"]
    for ours, other in zip(reports, theirs):
        for a, b in zip(ours["outputs"], other["outputs"]):
            assert open(a, "rb").read() == open(b, "rb").read()
    single = wg2.convert(examples / "sample.wg2", "json", tmp_path / "one.json")
    assert single[0]["outputs"] == [str(tmp_path / "one.json")]
    with pytest.raises(wg2.UsageError):
        wg2.convert(inputs, "pdf", tmp_path / "x")


def test_formula_cells_are_marked_and_counted(files, tmp_path):
    # values.wg2 holds two formulas with numbers (E2, E3) and two with texts (F2, F3) as values.
    doc = wg2.open(files / "values.wg2")
    sheet = doc.sheets[0]
    cells = {c.ref: c for c in sheet.cells()}
    assert sorted(ref for ref, c in cells.items() if c.formula) == ["E2", "E3", "F2", "F3"]
    assert (cells["E2"].value, cells["F2"].value) == (42.0, "ok")
    assert not cells["A2"].formula and not cells["B2"].formula
    assert (sheet.formula_count, doc.sheets[1].formula_count, doc.formula_count) == (4, 0, 4)
    assert sheet.formula_refs() == ["E2", "E3", "F2", "F3"]
    assert doc.sheets[1].formula_refs() == []
    # The conversion says so in its notes, and JSON marks the same cells.
    report = wg2.convert(files / "values.wg2", "json", tmp_path / "v.json")[0]
    assert report["status"] == "complete"
    assert report["notes"] == ["4 formulas written as their values (the file keeps the value "
                               "each formula had when it was saved; the formulas themselves are "
                               "not read)"]
    assert [s["formulas"] for s in report["sections"]] == [4, 0]
    written = json.loads((tmp_path / "v.json").read_text())
    assert written["formulas"] == 4
    marked = [(c["row"], c["column"]) for c in written["sheets"][0]["cells"] if c.get("formula")]
    assert marked == [(c.row, c.column) for c in sheet.cells() if c.formula]


def test_convert_takes_jobs_within_bounds_and_skips_when_asked(examples, tmp_path):
    # Every job is a thread: thousands of them are refused before any starts.
    with pytest.raises(wg2.UsageError, match="jobs 100000: at most"):
        wg2.convert(examples / "sample.wg2", "csv", tmp_path / "x.csv", jobs=100000)
    chart = examples / "sample-chart.wg2"
    alone = wg2.convert(chart, "csv", tmp_path / "c.csv")[0]
    assert alone["status"] == "failed" and alone["skipReason"] is None
    one_of_many = wg2.convert(chart, "csv", tmp_path / "c.csv", skip_unsuitable=True)[0]
    assert one_of_many["status"] == "skipped"
    assert one_of_many["skipReason"] == "no sheets to write as CSV"
    assert one_of_many["sections"][0]["kind"] == "chart" and one_of_many["outputs"] == []
