"""wg2: Lotus 1-2-3 OS/2 worksheet and chart files in Python.

    import wg2
    doc = wg2.open("sales.wg2")            # a path, or bytes / bytearray / memoryview
    frame = doc.sheets[0].to_pandas()      # float64, datetime64[ns] or object columns
    svg = doc.charts[0].svg()
    reports = wg2.convert(["a.wg2", "b.wg2"], "csv", "out")

Errors are wg2.Error (wg2.NotLotusError, wg2.ProtectedError) with a message naming the file.
A damaged file opens, with Document.status == "partial" and Document.damage saying what
happened. Files are read and written with the GIL released, so threads convert in parallel.
"""

import json as _json
import os as _os

from . import _wg2
from ._wg2 import Error, NotLotusError, ProtectedError, UsageError, Cell

__all__ = ["open", "convert", "info", "formats", "Document", "Sheet", "Chart", "Cell",
           "Error", "NotLotusError", "ProtectedError", "UsageError"]


class Sheet:
    """A sheet of a worksheet: its name, index, used range and column widths; its cells and its
    table are read from the file when asked for."""

    def __init__(self, sheet):
        self._sheet = sheet

    name = property(lambda self: self._sheet.name)
    index = property(lambda self: self._sheet.index)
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

    def to_pandas(self, values="stored", header=None):
        """The sheet as a pandas.DataFrame: one column per sheet column up to the last used one,
        named A, B, ... or from row `header` (from 0; the rows after it are the frame's). A
        column of only numbers is float64, of only dates or times (by their format)
        datetime64[ns], anything else object; empty cells are NaN, NaT or None.
        values="displayed" gives the texts the cells show. Cells holding a formula's value are
        in it like any other; formula_count says how many there are and formula_refs() where."""
        import pandas

        if header is not None and (not isinstance(header, int) or header < 0):
            raise ValueError("header must be a row number from 0, or None")
        rows, names, arrays = self._sheet._table(values, header)
        frame = pandas.DataFrame(dict(enumerate(arrays)), index=pandas.RangeIndex(rows),
                                 copy=False)
        frame.columns = names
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

    name = property(lambda self: self._chart.name)
    index = property(lambda self: self._chart.index)

    def svg(self):
        """The picture, as `wg2 convert -f svg` writes it."""
        return self._chart.svg()

    def operations(self):
        """The drawing as a list of dicts, as in the JSON output."""
        return _json.loads(self._chart._operations())

    def __repr__(self):
        return f"<wg2.Chart {self.name!r}>"


class Document:
    """A worksheet or chart file, read once when opened."""

    def __init__(self, document):
        self._doc = document
        self.sheets = [Sheet(s) for s in document._sheets]
        self.charts = [Chart(c) for c in document._charts]

    name = property(lambda self: self._doc.name)
    type = property(lambda self: self._doc.type, doc='"worksheet" or "chart"')
    status = property(lambda self: self._doc.status, doc='"complete", or "partial" when damaged')
    damage = property(lambda self: self._doc.damage,
                      doc="what the reading met, each distinct event once: dicts of section, "
                          "reason, what, count and text (the words of wg2's messages)")
    formula_count = property(lambda self: self._doc.formula_count,
                             doc="how many cells of all sheets hold a formula's value")

    def sheet(self, name):
        """The sheet called `name`; KeyError when there is none."""
        for s in self.sheets:
            if s.name == name:
                return s
        raise KeyError(f"{self.name}: no sheet named {name!r} "
                       f"(its sheets: {', '.join(s.name for s in self.sheets) or 'none'})")

    def info(self):
        """The same dict as `wg2 info --json`."""
        return _json.loads(self._doc._info())

    def __repr__(self):
        return (f"<wg2.Document {self.name!r} {self.type} {self.status}: "
                f"{len(self.sheets)} sheets, {len(self.charts)} charts>")


def open(source, type="auto"):
    """Reads a worksheet or chart file: `source` is a path or the file's bytes (bytes,
    bytearray, memoryview: read from memory, no file is written). `type` is "auto" (from the
    content), "worksheet" or "chart"."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Document(_wg2.open_bytes(source, type))
    return Document(_wg2.open_path(_os.fspath(source), type))


def convert(inputs, format, output, *, sheet=None, values="stored", jobs=None,
            skip_unsuitable=False):
    """Converts as `wg2 convert` does and returns the reports (the --report entries): one input
    (a path) to the file `output` (or a name template with %s and %n), or several inputs (a list
    of paths, folders among them) into the folder `output`. Of several inputs, a file that is not
    a Lotus 1-2-3 OS/2 file, or has nothing for the format, is "skipped" (its "skipReason" says
    why); skip_unsuitable=True treats one input so too."""
    if isinstance(inputs, (str, bytes, _os.PathLike)):
        inputs = [inputs]
    inputs = [_os.fspath(i) for i in inputs]
    return [_json.loads(r) for r in
            _wg2.convert(inputs, format, _os.fspath(output), sheet, values, jobs,
                         "auto", skip_unsuitable)]


def info(path, type="auto"):
    """The same dict as `wg2 info --json`; raises as open() does."""
    return open(path, type).info()


def formats():
    """The output formats this build writes."""
    return _wg2.formats()


for _type in (Error, NotLotusError, ProtectedError, UsageError, Cell):
    _type.__module__ = __name__
