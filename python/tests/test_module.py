"""The module wg2: documents, sheets as pandas frames, cells, charts, conversion, errors."""

import builtins
import concurrent.futures
import datetime
import hashlib
import io
import json
import math
import os
import pathlib
import shutil
import subprocess
import _thread
import sys
import tempfile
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
        # times of day (a time format, no date part) as read_excel gives them
        "Time": ("object", [datetime.time(12, 0), datetime.time(18, 0), None, None, None]),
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
    # whole numbers without an empty cell are int64, as read_excel gives them
    assert [str(t) for t in frame.dtypes] == ["int64"] * 12 + ["object", "datetime64[ns]"]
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
        (tmp_path / "missing.wg2", FileNotFoundError, "missing.wg2: No such file"),
        (tmp_path, IsADirectoryError, f"{tmp_path}: is a directory"),
    ]
    for source, error, message in cases:
        with pytest.raises(error, match="^.*" + message.replace(".", r"\.")) as raised:
            wg2.open(source)
        assert isinstance(raised.value, wg2.Error)
        if isinstance(raised.value, OSError):  # errno and filename as OSError has them
            assert (raised.value.errno, raised.value.filename) == \
                ({FileNotFoundError: 2, IsADirectoryError: 21}[error], str(source))
            assert isinstance(raised.value, wg2.FileError)
    for name in ("FileNotFoundError", "IsADirectoryError", "PermissionError"):
        ours = getattr(wg2, name)
        assert issubclass(ours, wg2.Error) and issubclass(ours, getattr(builtins, name))
    assert issubclass(wg2.NotLotusError, wg2.Error) and issubclass(wg2.ProtectedError, wg2.Error)
    with pytest.raises(ValueError):
        wg2.open(files / "values.wg2", type="spreadsheet")


def test_a_file_that_may_not_be_read_raises_permission_error(files):
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o755)
        locked = pathlib.Path(folder) / "locked.wg2"
        locked.write_bytes((files / "values.wg2").read_bytes())
        locked.chmod(0)
        check = ("import sys, wg2\n"
                 "try:\n    wg2.open(sys.argv[1])\n"
                 "except PermissionError as e:\n"
                 "    assert isinstance(e, wg2.Error) and e.errno == 13, e\n    print(e)\n")
        command = [sys.executable, "-c", check, str(locked)]
        if os.geteuid() == 0:  # root reads every file: the check runs as nobody
            if not shutil.which("setpriv"):
                pytest.skip("running as root without setpriv")
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        assert out == f"{locked}: Permission denied\n"
    finally:
        shutil.rmtree(folder)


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
    # Opening reads the headers only; the status, read afterwards, still tells of the change.
    path.write_bytes((files / "large.wg2").read_bytes())
    later = wg2.open(path)
    os.truncate(path, path.stat().st_size // 2)
    assert later.status == "partial"
    with pytest.raises(wg2.Error, match="changed after it was opened"):
        later.sheets[0].to_pandas(nrows=5)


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


@pytest.fixture(scope="module")
def sample_xlsx(examples, program, tmp_path_factory):
    """The sample as our own XLSX, for pandas.read_excel (openpyxl) to read as a reference."""
    path = tmp_path_factory.mktemp("xlsx") / "sample.xlsx"
    subprocess.run([program, "convert", examples / "sample.wg2", "-f", "xlsx", "-o", path],
                   check=True)
    return path


@pytest.mark.parametrize("keywords, sheet", [
    ({}, None), ({"header": 0}, None), ({"header": 0, "nrows": 2}, None),
    ({"header": 1, "nrows": 0}, None), ({"skiprows": 2}, None), ({"nrows": 3, "skiprows": 1}, None),
    ({"skiprows": [1, 3], "header": 0}, None), ({"skiprows": lambda r: r % 2, "header": 0}, None),
    ({"header": 0, "usecols": "A,C:D"}, "A"), ({"header": 0, "usecols": [0, 2]}, "A"),
    ({"header": 0, "usecols": ["Item", "Amount"]}, "A"), ({"header": 0, "index_col": 0}, "A"),
    ({"header": 0, "dtype": {"Amount": "float64"}}, "A"), ({"header": 0, "dtype": str}, "A"),
    ({"header": 0, "dtype": {"Count": str, "Item": "category"}}, "A"),
    ({"header": 0, "nrows": 3, "usecols": lambda n: n != "Price"}, "A"),
    ({"header": 0}, 2), ({"header": 0}, ["D", 0]),
])
def test_read_sheet_reads_as_read_excel_reads_the_same_workbook(examples, sample_xlsx, keywords,
                                                                sheet):
    ours = wg2.read_sheet(examples / "sample.wg2", sheet_name=sheet, **keywords)
    theirs = pandas.read_excel(sample_xlsx, sheet_name=sheet, engine="openpyxl",
                               **{"header": None, **keywords})
    if not isinstance(ours, dict):
        ours, theirs = {sheet: ours}, {sheet: theirs}
    assert list(ours) == (["A", "B", "C", "D"] if sheet is None else list(theirs)[:len(ours)])
    for name, frame in ours.items():
        reference = theirs[name]
        # Columns without a header name: A, B, ... here, 0, 1, ... or "Unnamed: 2" there.
        # Header cells name columns by their texts here, by their values there (120, not "120"):
        # the names of texts are compared.
        reference.columns = [their_name if keywords.get("header") is not None
                             and isinstance(their_name, str)
                             and not their_name.startswith("Unnamed") else ours_name
                             for ours_name, their_name in zip(frame.columns, reference.columns)]
        # (a frame of no rows: object columns there, its index of another class)
        pandas.testing.assert_frame_equal(frame, reference, check_index_type=len(frame) > 0,
                                          check_dtype=len(frame) > 0)


def test_read_sheet_sources_and_sheets(examples):
    path = examples / "sample.wg2"
    every = wg2.read_sheet(path, sheet_name=None)
    assert list(every) == ["A", "B", "C", "D"] and all(
        isinstance(f, pandas.DataFrame) for f in every.values())
    with builtins.open(path, "rb") as handle:
        from_file = wg2.read_sheet(handle, "B", header=0)
    for frame in (from_file, wg2.read_sheet(path.read_bytes(), 1, header=0),
                  wg2.read_sheet(str(path), -3, header=0)):
        pandas.testing.assert_frame_equal(frame, every["B"].iloc[1:].reset_index(drop=True)
                                          .set_axis(list(every["B"].iloc[0]), axis=1),
                                          check_dtype=False)
    with builtins.open(path, "rb") as handle:
        assert wg2.open(handle).name == str(path)
    with builtins.open(path, "r", encoding="latin-1") as handle:
        with pytest.raises(TypeError, match="binary mode"):
            wg2.open(handle)


def test_a_document_is_the_sequence_of_its_sheets(examples):
    doc = wg2.open(examples / "sample.wg2")
    assert len(doc) == 4 and [s.name for s in doc] == ["A", "B", "C", "D"]
    assert doc[0] is doc.sheets[0] and doc["C"] is doc.sheets[2] and doc[-1].name == "D"
    cases = [  # key, error, message
        (4, IndexError, "sample.wg2: has no sheet 4: it holds 4 sheets (0 to 3: A, B, C, D)"),
        ("Z", KeyError, "no sheet named 'Z'"),
        (1.0, TypeError, "by its name or its place"),
        (True, TypeError, "by its name or its place"),
    ]
    for key, error, message in cases:
        with pytest.raises(error) as raised:
            doc[key]
        assert message in str(raised.value)
    chart = wg2.open(examples / "sample-chart.wg2")
    assert len(chart) == 0 and list(chart) == []
    with pytest.raises(IndexError, match="has no sheet 0: it is a chart file: no sheets, 1 chart"):
        wg2.read_sheet(examples / "sample-chart.wg2")


def test_keywords_that_ask_for_what_is_not_there_say_so(examples):
    sheet = wg2.open(examples / "sample.wg2")["A"]  # 6 rows, A to E
    cases = [  # keywords, error, message
        ({"header": 99}, ValueError, r"sheet 'A' has 6 rows \(0 to 5\): there is no row 99 for"),
        ({"header": 4, "skiprows": 2}, ValueError, "6 rows, 4 of them after those skiprows skips"),
        ({"header": 1, "skiprows": [0, 1, 2, 3, 4]}, ValueError, "6 rows, 1 of them after"),
        ({"header": True}, ValueError, "header must be a row number from 0, or None, not True"),
        ({"header": -1}, ValueError, "header must be a row number"),
        ({"nrows": 1.5}, ValueError, "nrows must be"),
        ({"usecols": "A:F"}, ValueError, "goes past the last used column"),
        ({"usecols": [7]}, ValueError, r"no column at \[7\]"),
        ({"usecols": ["Item"]}, ValueError, "no column named 'Item'"),
        ({"usecols": 2}, ValueError, "not an int"),
        ({"index_col": 9}, ValueError, "no column at 9"),
        ({"values": "shown"}, ValueError, 'values must be "stored" or "displayed"'),
    ]
    for keywords, error, message in cases:
        with pytest.raises(error, match=message):
            sheet.to_pandas(**keywords)
    # the last row as the header: a frame of no rows, named by it
    last = sheet.to_pandas(header=5)
    assert len(last) == 0 and list(last.columns)[0] == "Total"


def test_rows_not_wanted_are_not_read(files):
    # nrows and skiprows of a sheet read in bands read those rows only, and agree with the
    # whole frame at them
    sheet = wg2.open(files / "large.wg2")[0]
    whole = sheet.to_pandas()
    cases = [
        ({"nrows": 10}, whole.iloc[:10]),
        ({"skiprows": 7990}, whole.iloc[7990:]),
        ({"skiprows": 3000, "nrows": 1500}, whole.iloc[3000:4500]),
        ({"skiprows": range(0, 8000, 2), "nrows": 5}, whole.iloc[1:11:2]),
        ({"skiprows": lambda r: r < 3990, "nrows": 20}, whole.iloc[3990:4010]),
    ]
    def values(column):  # NaN, NaT and None alike; 3 and 3.0 alike
        return [None if pandas.isna(v) else v for v in column.tolist()]

    for keywords, expected in cases:
        frame = sheet.to_pandas(**keywords)
        # the columns up to the last one used in the rows read, as read_excel's
        used = [i for i, name in enumerate(expected.columns) if expected[name].notna().any()]
        expected = expected.iloc[:, :used[-1] + 1].reset_index(drop=True)
        assert frame.shape == expected.shape, keywords
        for name in frame.columns:
            assert values(frame[name]) == values(expected[name]), (keywords, name)
    # rows 0 to 9 hold whole numbers only in column M (texts from row 4000 on): int64 there
    assert str(sheet.to_pandas(nrows=10)["M"].dtype) == "int64"


def test_whole_numbers_are_int64_only_when_every_value_is_one(tmp_path, files):
    frame = wg2.open(files / "values.wg2")[0].to_pandas(header=0)
    assert str(frame["Number"].dtype) == "float64"  # an empty cell
    assert str(frame["Formula"].dtype) == "float64"  # 3.25
    cells = wg2.open(files / "large.wg2")[0].to_pandas(nrows=3)
    assert cells["A"].tolist() == [0, 1, 2] and str(cells["A"].dtype) == "int64"


def test_help_tells_every_parameter():
    import inspect

    for name in wg2.__all__:
        item = getattr(wg2, name)
        assert item.__doc__ and item.__doc__.strip(), name
    for function in (wg2.open, wg2.read_sheet, wg2.convert, wg2.Sheet.to_pandas):
        for parameter in inspect.signature(function).parameters:
            if parameter != "self":
                assert parameter in function.__doc__, (function.__name__, parameter)
    stub = os.path.join(os.path.dirname(wg2.__file__), "__init__.pyi")
    with builtins.open(stub) as handle:
        text = handle.read()
    compile(text, stub, "exec")  # a stub is Python
    for name in wg2.__all__:
        assert f"def {name}(" in text or f"class {name}(" in text or f"class {name}:" in text, \
            name


def test_inventory_gives_the_records_wg2_info_gives(examples, program, tmp_path):
    holding = tmp_path / "in"
    (holding / "sub").mkdir(parents=True)
    shutil.copy(examples / "sample.wg2", holding / "sample.wg2")
    shutil.copy(examples / "sample-chart.wg2", holding / "sub" / "chart.wg2")
    (holding / "notes.txt").write_text("shopping list")
    (holding / "empty.wg2").write_bytes(b"")
    (holding / "cut.wg2").write_bytes((examples / "sample.wg2").read_bytes()[:300])
    (holding / "dangling.wg2").symlink_to("gone.wg2")
    frame = wg2.inventory(holding, jobs=2)
    assert list(frame.columns) == ["path", "size", "sha256", "kind", "status", "sheets", "cells",
                                   "charts", "password_protected", "damage", "message"]
    by_name = frame.set_index(frame["path"].map(lambda p: pathlib.Path(p).name))
    assert list(by_name.index) == ["cut.wg2", "dangling.wg2", "empty.wg2", "notes.txt",
                                   "sample.wg2", "chart.wg2"]
    assert list(by_name["kind"]) == ["worksheet", "not a file", "not a Lotus file",
                                     "not a Lotus file", "worksheet", "chart"]
    assert list(by_name["status"]) == ["partial", "unreadable", "failed", "failed", "complete",
                                       "complete"]
    for name in ["cut.wg2", "empty.wg2", "notes.txt", "sample.wg2"]:
        data = (holding / name).read_bytes()
        assert by_name.at[name, "sha256"] == hashlib.sha256(data).hexdigest()
        assert by_name.at[name, "size"] == len(data)
    assert by_name.at["dangling.wg2", "sha256"] is None
    assert pandas.isna(by_name.at["dangling.wg2", "size"])
    assert by_name.at["sample.wg2", "sheets"] == 4
    assert by_name.at["sample.wg2", "password_protected"] == False  # noqa: E712
    assert pandas.isna(by_name.at["notes.txt", "sheets"])
    assert by_name.at["cut.wg2", "damage"]
    # The same rows as the program's CSV.
    ran = subprocess.run([program, "info", "--csv", holding], capture_output=True, text=True)
    theirs = pandas.read_csv(io.StringIO(ran.stdout), dtype=str, keep_default_na=False)
    assert list(theirs["path"]) == list(frame["path"])
    assert list(theirs["sha256"]) == [s or "" for s in frame["sha256"]]
    assert list(theirs["cells"]) == ["" if pandas.isna(c) else str(c) for c in frame["cells"]]
    assert ran.returncode == 1
