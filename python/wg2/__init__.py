"""wg2: Lotus 1-2-3 OS/2 worksheet and chart files in Python.

    import wg2
    frame = wg2.read_sheet("sales.wg2", header=0)   # as pandas.read_excel reads a workbook
    frames = wg2.read_sheet("sales.wg2", sheet_name=None)   # every sheet: {name: frame}
    doc = wg2.open("sales.wg2")            # a path, bytes, or a binary file object
    frame = doc["A"].to_pandas(header=0, nrows=100)      # doc[0], len(doc), for sheet in doc
    svg = doc.charts[0].svg()
    reports = wg2.convert(["a.wg2", "b.wg2"], "csv", "out")

A sheet's frame has one column per sheet column: int64 (whole numbers within 2**53, none
missing), float64, datetime64[ns] (dates, and dates with times), object of datetime.time (times
of day: a time format and no date part), or object (texts, and mixtures, each value as it is).

Errors are wg2.Error (wg2.NotLotusError, wg2.ProtectedError, wg2.UsageError) with a message
naming the file; a file that cannot be opened raises wg2.FileNotFoundError, wg2.IsADirectoryError
or wg2.PermissionError, each also the built-in OSError of the same name (wg2.FileError for other
reasons). A damaged file opens, with Document.status == "partial" and Document.damage saying
what happened. Files are read and written with the GIL released, so threads convert in parallel.
"""

import json as _json
import os as _os
from collections.abc import Mapping as _Mapping

from . import _wg2
from ._wg2 import (Error, NotLotusError, ProtectedError, UsageError, FileError,
                   FileNotFoundError, IsADirectoryError, PermissionError, Cell)

__all__ = ["open", "read_sheet", "convert", "info", "inventory", "formats", "Document", "Sheet", "Chart",
           "Cell", "Error", "NotLotusError", "ProtectedError", "UsageError", "FileError",
           "FileNotFoundError", "IsADirectoryError", "PermissionError"]

# The largest magnitude up to which every whole number is a float64 exactly.
_EXACT_INTEGERS = 2 ** 53


def _count(value, name):
    """`value` as a count from 0 (None stays None); bools and other types are refused."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ValueError(f"{name} must be a row number from 0, or None, not {value!r}")
    return value


def _letters_to_position(letters):
    position = 0
    for ch in letters.upper():
        if not "A" <= ch <= "Z":
            raise ValueError(f"usecols: {letters!r} is no column letter")
        position = position * 26 + ord(ch) - ord("A") + 1
    return position - 1


def _column_positions(usecols, names):
    """The positions (from 0) of the columns `usecols` chooses among `names`, in sheet order:
    "A:C,E" (letters, ranges), a list of positions or of names, or a callable given each name."""
    if usecols is None:
        return None
    chosen = set()
    if isinstance(usecols, str):
        for part in usecols.replace(" ", "").split(","):
            ends = part.split(":")
            if not part or len(ends) > 2 or not all(ends):
                raise ValueError(f"usecols: {usecols!r} is not of the form \"A:C,E\"")
            low, high = (_letters_to_position(e) for e in (ends[0], ends[-1]))
            chosen.update(range(low, high + 1))
        missing = sorted(p for p in chosen if p >= len(names))
        if missing:
            raise ValueError(f"usecols: {usecols!r} goes past the last used column "
                             f"({_column_letters(len(names) - 1) if names else 'none'})")
    elif callable(usecols):
        chosen = {i for i, n in enumerate(names) if usecols(n)}
    elif isinstance(usecols, int) and not isinstance(usecols, bool):
        raise ValueError("usecols takes letters (\"A:C\"), a list of positions or of names, "
                         "or a callable, not an int")
    else:
        wanted = list(usecols)
        if all(isinstance(u, int) and not isinstance(u, bool) for u in wanted):
            bad = [u for u in wanted if not 0 <= u < len(names)]
            if bad:
                raise ValueError(f"usecols: no column at {bad} (the columns are 0 to "
                                 f"{len(names) - 1})")
            chosen = set(wanted)
        elif all(isinstance(u, str) for u in wanted):
            bad = [u for u in wanted if u not in names]
            if bad:
                raise ValueError(f"usecols: no column named {', '.join(map(repr, bad))} "
                                 f"(the columns: {', '.join(names)})")
            chosen = {i for i, n in enumerate(names) if n in set(wanted)}
        else:
            raise ValueError("usecols: a list of positions or a list of names, not both")
    return sorted(chosen)


def _column_letters(position):
    letters = ""
    position += 1
    while position:
        position, rest = divmod(position - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def _whole_numbers(array):
    """`array` (float64) as int64 when every value is a whole number within 2**53 and none is
    missing (NaN) or a negative zero; else None."""
    import numpy

    if len(array) == 0:
        return None
    with numpy.errstate(invalid="ignore"):
        if not (numpy.abs(array) <= _EXACT_INTEGERS).all():  # NaN and infinities fail
            return None
        if not (numpy.floor(array) == array).all():
            return None
    if ((array == 0) & numpy.signbit(array)).any():
        return None
    return array.astype(numpy.int64)


def _text(value):
    """A value as dtype=str makes it: whole numbers without ".0" (the cell's 500, not 500.0),
    missing values left missing."""
    import pandas

    if not isinstance(value, str) and pandas.isna(value):
        return value
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def _astype(frame, dtype):
    """frame.astype(dtype), where str is as read_excel's dtype=str: each value's text, missing
    values left missing."""
    targets = dict(dtype) if isinstance(dtype, _Mapping) else {n: dtype for n in frame.columns}
    missing = [n for n in targets if n not in frame.columns]
    if missing:
        raise KeyError(f"dtype: no column named {', '.join(map(repr, missing))}")
    texts = [n for n, t in targets.items() if t is str or t == "str"]
    others = {n: t for n, t in targets.items() if n not in texts}
    if others:
        frame = frame.astype(others)
    for name in texts:
        frame[name] = frame[name].map(_text).astype(object)
    return frame


class Sheet:
    """A sheet of a worksheet: its name, index, used range and column widths; its cells and its
    table are read from the file when asked for."""

    def __init__(self, sheet, document_name=""):
        self._sheet = sheet
        self._document = document_name

    name = property(lambda self: self._sheet.name, doc="the sheet's name: \"A\"")
    index = property(lambda self: self._sheet.index, doc="its place in the file, from 0")
    used_range = property(lambda self: self._sheet.used_range,
                          doc='"A1:E6", or "" for a sheet without cells')
    column_widths = property(lambda self: self._sheet.column_widths,
                             doc="the widths of the columns the file describes, in characters")
    formula_count = property(lambda self: self._sheet.formula_count,
                             doc="how many of the cells hold a formula's value (Cell.formula): "
                                 "the file keeps the value each formula had when it was saved, "
                                 "and the formulas themselves are not read")

    def cells(self):
        """The cells holding something, column by column, rows in order: each with .row and
        .column (from 0), .ref ("B3"), .kind ("number", "date", "text", "error"), .value
        (float, datetime.datetime, str or None), .display (the text it shows), .format and
        .formula (True when the value is a formula's, the formula itself not being read)."""
        return iter(self._sheet._cells())

    def to_pandas(self, values="stored", header=None, *, usecols=None, nrows=None,
                  skiprows=None, index_col=None, dtype=None):
        """The sheet as a pandas.DataFrame, with pandas.read_excel's keywords:

        header: the row (from 0, counted after skiprows) that names the columns, the rows after
            it being the frame's; None (the default): no header row, the columns are named A,
            B, ... A header past the sheet's rows raises ValueError.
        usecols: the columns read: letters ("A:C,E"), a list of positions (0 is A) or of names,
            or a callable given each name; None: every column up to the last used one.
        nrows: how many rows to read after the header; None: all.
        skiprows: a number of rows to skip at the start, a list of rows (from 0) to skip, or a
            callable given each row number that says whether to skip it.
        index_col: a column (position among the columns read, or name), or a list of them,
            made the frame's index.
        dtype: a type for every column, or a dict of column name to type (DataFrame.astype;
            str gives each value's text, missing values left missing, as read_excel's).
        values: "stored" (numbers, dates and texts as the file holds them) or "displayed"
            (the texts the cells show: object columns).

        The rows skipped or not read are not read from the file where it allows (the rows
        between the first and the last row wanted are read, and the header's); as read_excel's,
        such a frame's columns end with the last one used in those rows, and its rows with the
        last used one among them.

        A column of only whole numbers within 2**53 and no empty cell is int64, of other numbers
        float64, of dates (also with a time) datetime64[ns], of times of day (a time format
        without a date part) datetime.time objects, anything else object (times of day among
        its values as datetime.time too); empty cells are NaN, NaT or None.

        Cells holding a formula's value are in it like any other; formula_count says how many
        there are and formula_refs() where."""
        import pandas

        header = _count(header, "header")
        nrows = _count(nrows, "nrows")
        where = f"{self._document}: sheet {self.name!r}" if self._document else \
            f"sheet {self.name!r}"
        select = None
        if skiprows is None or (isinstance(skiprows, int) and not isinstance(skiprows, bool)):
            skip = _count(skiprows, "skiprows") or 0
            header_row = None if header is None else skip + header
            first = skip if header_row is None else header_row + 1
            # Without skiprows and nrows the whole table (which needs the sheet's outline);
            # else a table of those rows only.
            rows, names, arrays = self._sheet._table(
                values, header_row, first if skip or nrows is not None else None, nrows)
            used = None
        else:
            if callable(skiprows):
                skipped = skiprows
            else:
                rows_skipped = {_count(r, "skiprows") for r in skiprows}
                skipped = rows_skipped.__contains__
            used = self._sheet._rows
            wanted = None if nrows is None else (header or 0) + (header is not None) + nrows
            kept_rows = []
            for r in range(used):
                if wanted is not None and len(kept_rows) >= wanted:
                    break
                if not skipped(r):
                    kept_rows.append(r)
            header_row = None if header is None or header >= len(kept_rows) else \
                kept_rows[header]
            data = kept_rows[0 if header is None else header + 1:]
            if nrows is not None:
                data = data[:nrows]
            first = data[0] if data else used
            count = data[-1] - data[0] + 1 if data else 0
            rows, names, arrays = self._sheet._table(values, header_row, first, count)
            # the rows wanted among those read (the table ends with its last used row)
            select = [r - first for r in data if r - first < rows]
        if header is not None and rows == 0:
            # No rows: the header may be past the sheet's rows.
            used = self._sheet._rows if used is None else used
            kept = max(0, used - skip) if select is None else len(kept_rows)
            if header >= kept and used > 0:
                described = f"{used} rows (0 to {used - 1})" if skiprows is None else \
                    f"{used} rows, {kept} of them after those skiprows skips,"
                raise ValueError(f"{where} has {described}: there is no row {header} for the "
                                 f"header")
        if select is not None and select != list(range(rows)):
            arrays = [a[select] for a in arrays]
            rows = len(select)
        positions = _column_positions(usecols, names)
        if positions is not None:
            names = [names[i] for i in positions]
            arrays = [arrays[i] for i in positions]
        for i, array in enumerate(arrays):
            if array.dtype.kind == "f":
                whole = _whole_numbers(array)
                if whole is not None:
                    arrays[i] = whole
        frame = pandas.DataFrame(dict(enumerate(arrays)), index=pandas.RangeIndex(rows),
                                 copy=False)
        frame.columns = names
        if dtype is not None:
            frame = _astype(frame, dtype)
        if index_col is not None:
            keys = index_col if isinstance(index_col, (list, tuple)) else [index_col]
            columns = []
            for k in keys:
                if isinstance(k, int) and not isinstance(k, bool):
                    if not 0 <= k < len(names):
                        raise ValueError(f"index_col: no column at {k} (the columns read are "
                                         f"0 to {len(names) - 1})")
                    columns.append(frame.columns[k])
                else:
                    columns.append(k)
            frame = frame.set_index(columns)
        return frame

    def formula_refs(self):
        """The cells holding a formula's value, as references ("B3"), column by column."""
        if self.formula_count == 0:
            return []
        return [c.ref for c in self.cells() if c.formula]

    def __repr__(self):
        return f"<wg2.Sheet {self.name!r} {self.used_range or 'empty'}>"


class Chart:
    """A chart: its name, its picture as SVG and its drawing operations."""

    def __init__(self, chart):
        self._chart = chart

    name = property(lambda self: self._chart.name, doc='the chart\'s name: "Chart 1"')
    index = property(lambda self: self._chart.index, doc="its place among the charts, from 0")

    def svg(self):
        """The picture, as `wg2 convert -f svg` writes it."""
        return self._chart.svg()

    def operations(self):
        """The drawing as a list of dicts, as in the JSON output."""
        return _json.loads(self._chart._operations())

    def __repr__(self):
        return f"<wg2.Chart {self.name!r}>"


def _counted(n, what):
    return f"{n} {what}" + ("" if n == 1 else "s")


class Document:
    """A worksheet or chart file, read once when opened (wg2.open). A worksheet's sheets are
    its items: len(doc), `for sheet in doc`, doc[0] (by place, from 0; -1 the last) and
    doc["A"] (by name); doc.sheets and doc.charts list them."""

    def __init__(self, document):
        self._doc = document
        self.sheets = [Sheet(s, document.name) for s in document._sheets]
        self.charts = [Chart(c) for c in document._charts]

    name = property(lambda self: self._doc.name, doc="the path, or the name given to bytes")
    type = property(lambda self: self._doc.type, doc='"worksheet" or "chart"')
    status = property(lambda self: self._doc.status, doc='"complete", or "partial" when damaged')
    damage = property(lambda self: self._doc.damage,
                      doc="what the reading met, each distinct event once: dicts of section, "
                          "reason, what, count and text (the words of wg2's messages)")
    formula_count = property(lambda self: self._doc.formula_count,
                             doc="how many cells of all sheets hold a formula's value")

    def _holds(self):
        """What the file holds, for messages: "it holds 4 sheets (0 to 3: A, B, C, D)"."""
        if not self.sheets:
            kind = "a chart file" if self.type == "chart" else "a worksheet"
            return f"it is {kind}: no sheets, {_counted(len(self.charts), 'chart')}"
        names = ", ".join(s.name for s in self.sheets)
        places = "0" if len(self.sheets) == 1 else f"0 to {len(self.sheets) - 1}"
        return f"it holds {_counted(len(self.sheets), 'sheet')} ({places}: {names})"

    def sheet(self, name):
        """The sheet called `name`; KeyError when there is none."""
        for s in self.sheets:
            if s.name == name:
                return s
        raise KeyError(f"{self.name}: no sheet named {name!r} "
                       f"(its sheets: {', '.join(s.name for s in self.sheets) or 'none'})")

    def __len__(self):
        """The number of sheets."""
        return len(self.sheets)

    def __iter__(self):
        """The sheets, in the file's order."""
        return iter(self.sheets)

    def __getitem__(self, key):
        """The sheet of a name (KeyError when there is none) or of a place from 0 (IndexError
        when there is none; negative counts from the last)."""
        if isinstance(key, str):
            return self.sheet(key)
        if isinstance(key, bool) or not isinstance(key, int):
            raise TypeError(f"a sheet is chosen by its name or its place (an int), not "
                            f"{type(key).__name__}")
        if -len(self.sheets) <= key < len(self.sheets):
            return self.sheets[key]
        raise IndexError(f"{self.name}: has no sheet {key}: {self._holds()}")

    def info(self):
        """The same dict as `wg2 info --json`."""
        return _json.loads(self._doc._info())

    def __repr__(self):
        return (f"<wg2.Document {self.name!r} {self.type} {self.status}: "
                f"{len(self.sheets)} sheets, {len(self.charts)} charts>")


def open(source, type="auto"):
    """Reads a worksheet or chart file and returns its Document.

    source: a path (str or os.PathLike); the file's bytes (bytes, bytearray, memoryview: read
        from memory, no file is written); or a binary file object (anything with .read(),
        read to its end).
    type: "auto" (decided from the content), "worksheet" or "chart".

    Raises wg2.NotLotusError (not such a file), wg2.ProtectedError (password-protected),
    wg2.FileNotFoundError, wg2.IsADirectoryError, wg2.PermissionError (also the built-in
    OSErrors; wg2.FileError for other reasons it cannot be read), each a wg2.Error."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Document(_wg2.open_bytes(source, type))
    if hasattr(source, "read") and not isinstance(source, (str, _os.PathLike)):
        content = source.read()
        if not isinstance(content, (bytes, bytearray, memoryview)):
            raise TypeError("the file object gives text: open it in binary mode (\"rb\")")
        name = getattr(source, "name", None)
        return Document(_wg2.open_bytes(content, type,
                                        name if isinstance(name, str) else "<file>"))
    path = _os.fspath(source)
    try:
        return Document(_wg2.open_path(path, type))
    except FileError as e:
        e.filename = path
        raise


def read_sheet(source, sheet_name=0, *, header=None, usecols=None, nrows=None, skiprows=None,
               index_col=None, dtype=None, values="stored"):
    """Reads sheets of a worksheet as pandas.DataFrames, as pandas.read_excel reads a workbook.

    source: a path, bytes, or a binary file object (as wg2.open takes).
    sheet_name: the sheet's place (from 0) or name: one frame; a list of them: a dict of a frame
        for each, keyed as given; None: a dict of every sheet's frame, keyed by name.
    header, usecols, nrows, skiprows, index_col, dtype, values: as Sheet.to_pandas takes them
        (header=None by default: the columns are named A, B, ...; header=0 as read_excel's
        default names them from the first row).

    Raises as wg2.open does; a sheet that is not there raises IndexError (a place) or KeyError
    (a name) saying what the file holds."""
    document = open(source)
    options = {"header": header, "usecols": usecols, "nrows": nrows, "skiprows": skiprows,
               "index_col": index_col, "dtype": dtype}
    if sheet_name is None:
        return {s.name: s.to_pandas(values, **options) for s in document}
    if isinstance(sheet_name, (list, tuple)):
        return {k: document[k].to_pandas(values, **options) for k in sheet_name}
    return document[sheet_name].to_pandas(values, **options)


def convert(inputs, format, output, *, sheet=None, values="stored", jobs=None,
            skip_unsuitable=False):
    """Converts as `wg2 convert` does and returns the reports (the --report entries, dicts).

    inputs: one input (a path) to the file `output` (or a name template with %s and %n), or
        several (a list of paths, folders among them) into the folder `output`.
    format: one of wg2.formats() ("csv", "json", "xlsx", "html", "svg").
    sheet: write only the sheet (or chart) of this name.
    values: "stored" or "displayed" (CSV: the values the file holds, or the texts shown).
    jobs: the documents converted at once (None: one per core).
    skip_unsuitable: of several inputs, a file that is not a Lotus 1-2-3 OS/2 file, or has
        nothing for the format, is "skipped" (its "skipReason" says why); True treats one input
        so too.

    Raises wg2.UsageError for a request that cannot be carried out; each input's own failure
    is in its report."""
    if isinstance(inputs, (str, bytes, _os.PathLike)):
        inputs = [inputs]
    inputs = [_os.fspath(i) for i in inputs]
    return [_json.loads(r) for r in
            _wg2.convert(inputs, format, _os.fspath(output), sheet, values, jobs,
                         "auto", skip_unsuitable)]


def info(path, type="auto"):
    """The same dict as `wg2 info --json` prints for the file at `path`; raises as open()
    does. `type` is "auto", "worksheet" or "chart"."""
    return open(path, type).info()


_INVENTORY_COLUMNS = ["path", "size", "sha256", "kind", "status", "sheets", "cells", "charts",
                      "password_protected", "damage", "message"]


def inventory(paths, *, jobs=None, type="auto"):
    """One row per file of `paths` (a path, or a list of them; folders are walked as
    `wg2 convert` walks them), as `wg2 info --csv` gives it, as a pandas.DataFrame: path, size,
    sha256 (None when the file could not be read), kind ("worksheet", "chart", "not a Lotus
    file", "not a file", "unreadable"), status ("complete", "partial", "failed", "broken",
    "unreadable"), sheets, cells and charts (nullable integers; missing where nothing was
    decoded), password_protected (nullable boolean), damage (a list of texts) and message.
    Nothing is converted; `jobs` files are read at once (None: one per core)."""
    import pandas
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    rows = _wg2.inventory([_os.fspath(p) for p in paths], jobs, type)
    frame = pandas.DataFrame(rows, columns=_INVENTORY_COLUMNS)
    for column in ("size", "sheets", "cells", "charts"):
        frame[column] = frame[column].astype("Int64")
    frame["password_protected"] = frame["password_protected"].astype("boolean")
    return frame


def formats():
    """The output formats this build writes: ["csv", "json", ...]."""
    return _wg2.formats()


Error.__doc__ = "Base of every wg2 failure; the message is one line naming the file."
NotLotusError.__doc__ = ("The input is not a Lotus 1-2-3 OS/2 worksheet or chart file (or not "
                         "of the type asked for).")
ProtectedError.__doc__ = "The worksheet is password-protected; nothing of it was decoded."
UsageError.__doc__ = "A request that cannot be carried out as given (an unknown format, ...)."
for _type in (Error, NotLotusError, ProtectedError, UsageError, FileError, FileNotFoundError,
              IsADirectoryError, PermissionError, Cell):
    _type.__module__ = __name__
