// Worksheet cell records read for chart values (addresses stored as sheet + 1, column + 1,
// row + 1):
//   772 number run   last cell, first cell, then the cells of one column from the first row
//   776, 777 formula address, 4 bytes, the current value as a 10-byte number
//   773 text         address, u16 text length, 4 bytes, the text
//   791 text result  address, u16 text length, the text
// Chart series-data record 0x2009: u8 series, i16 count n, i16 first point f, n doubles.
#include "values.h"

#include "chart/model/chart_reader.h"
#include "chart/model/series_data.h"
#include "chart/model/sheet_records.h"
#include "record_index.h"
#include "worksheet/worksheet.h"

#include <cfloat>

double PackedNumberValue(int word) {
    int w = static_cast<int16_t>(word);
    if ((w & 1) == 0) return w >> 1;
    static constexpr double kMultipliers[8] = {5000,   500,     0.05,   0.005,
                                               0.0005, 0.00005, 0.0625, 0.015625};
    return (w >> 4) * kMultipliers[(w >> 1) & 7];
}

bool ReadRunCell(CharFile* f, proc* p, int32_t* remaining, int* row, RunCell* cell) {
    if (*remaining < 3) return false;
    int header = xgetc(f);
    if (header < 0) return false;
    int kind = header & 3;
    int size = kind == 1 ? 7 : kind == 3 ? 15 : 3;
    if (*remaining < size) return false;
    *row += header >> 3;
    cell->kind = kind;
    cell->row = *row;
    cell->value = 0;
    VwCharSeek(f, 2, VW_SEEK_CUR); // the format reference
    if (kind == 1) {
        VwCharSeek(f, 2, VW_SEEK_CUR);
        cell->value = PackedNumberValue(GetShort(f, p));
    } else if (kind == 3) {
        VwCharSeek(f, 2, VW_SEEK_CUR);
        cell->value = GetNumber10(f);
    }
    *remaining -= size;
    return true;
}

// ---- Number text ---------------------------------------------------------------------------

namespace {

// Characters go into the field while it has room; `n` counts them all, so a caller can tell
// what a form would take.
struct TextOut {
    char* text;
    int room;
    int n;
    void Put(char c) {
        if (n < room) text[n] = c;
        ++n;
    }
};

// The character of the integer part of a quotient that should lie in 0..9.
char Digit(double q) {
    int d = q >= 9 ? 9 : q > 0 ? static_cast<int>(q) : 0;
    return static_cast<char>('0' + d);
}

void PutExponent(TextOut& o, int k) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + k % 10);
        k /= 10;
    } while (k > 0);
    while (n > 0) o.Put(digits[--n]);
}

// d.dd and the exponent: "e" and k with v = d.dd * 10^k.
void PutScientific(TextOut& o, double v) {
    double pw = 1;
    int k = 0;
    while (v / pw >= 10) pw *= 10, ++k;
    o.Put(Digit(v / pw));
    o.Put('.');
    for (int i = 0; i < 2; ++i) {
        v -= pw * myfloor(v / pw);
        pw /= 10;
        o.Put(Digit(v / pw));
    }
    o.Put('e');
    PutExponent(o, k);
}

// d.dd and "e-" and k with v = d.dd * 10^-k.
void PutNegativeScientific(TextOut& o, double v) {
    double pw = 1;
    int k = 0;
    while (v * pw < 1 && pw <= DBL_MAX / 10) pw *= 10, ++k;
    o.Put(Digit(v * pw));
    o.Put('.');
    for (int i = 0; i < 2; ++i) {
        v -= myfloor(v * pw) / pw;
        pw *= 10;
        o.Put(Digit(v * pw));
    }
    o.Put('e');
    o.Put('-');
    PutExponent(o, k);
}

// Integer digits, then two decimals while fewer than three characters are written.  A number
// whose form would not fit the field is written in the scientific form.
void PutFixed(TextOut& o, double v) {
    double pw = 1;
    int k = 1;
    while (v / pw >= 10) pw *= 10, ++k;
    int length = o.n + k + (o.n + k < 3 ? 3 : 0);
    if (length > o.room) {
        PutScientific(o, v);
        return;
    }
    for (int i = 0; i < k; ++i) {
        o.Put(Digit(v / pw));
        v -= pw * myfloor(v / pw);
        pw /= 10;
    }
    if (o.n < 3) {
        double hundredths = v * 100;
        int d = hundredths >= 99 ? 99 : hundredths > 0 ? static_cast<int>(hundredths) : 0;
        o.Put('.');
        o.Put(static_cast<char>('0' + d / 10));
        o.Put(static_cast<char>('0' + d % 10));
    }
}

} // namespace

int16_t NumberToText(char* text, int size, proc* p) {
    if (text == nullptr || size < 1) return 0;
    TextOut o{text, size - 1, 0};
    double v = p->doc.draw.chartValue;
    const int e = p->section.chart.axisScaleExp;
    if (v == 0 || v != v) {
        o.Put('0');
    } else {
        if (v < 0) {
            o.Put('-');
            v = -v;
        }
        if (v > DBL_MAX) v = DBL_MAX;
        if (e >= 8)
            PutScientific(o, v);
        else if (e <= -3)
            PutNegativeScientific(o, v);
        else
            PutFixed(o, v);
    }
    int written = o.n < o.room ? o.n : o.room;
    text[written] = '\0';
    return static_cast<int16_t>(written);
}

// ---- Values --------------------------------------------------------------------------------

double GetNumberValueFrom(int32_t remaining, int targetRow, RunPlace* place, CharFile* f, proc* p) {
    int row = place->row;
    RunCell cell;
    for (;;) {
        const int32_t before = remaining;
        if (!ReadRunCell(f, p, &remaining, &row, &cell) || cell.row > targetRow) return 0;
        place->walked += before - remaining;
        place->row = ++row;
        if (cell.row == targetRow) return cell.kind == 1 || cell.kind == 3 ? cell.value : 0;
    }
}

double GetNumberValue(int32_t remaining, int targetRow, int startRow, CharFile* f, proc* p) {
    RunPlace place{0, startRow};
    return GetNumberValueFrom(remaining, targetRow, &place, f, p);
}

namespace {

// The 10-byte value of a formula record whose address has been read.
double ReadFormulaValue(CharFile* f, const SheetRecord& rec) {
    if (RecordBytesLeft(f, rec) < 14) return 0;
    VwCharSeek(f, 4, VW_SEEK_CUR);
    return GetNumber10(f);
}

bool SeekSheetStart(CharFile* f, int sheet, const proc* p) {
    if (sheet < 0 || sheet >= MAX_SHEETS) return false;
    uint32_t at = p->doc.fileMap[FILEMAP_SHEET + sheet];
    if (at == FILEMAP_ABSENT) return false;
    VwCharSeek(f, static_cast<int32_t>(at), VW_SEEK_SET);
    return true;
}

// The cell of a point: the sheet advances by whole sheets of the range, the remainder is
// placed along each row or down each column; a point past the range reads the range's end.
ChartCell PointCell(const SeriesInfo& s, int point, bool alongRows) {
    int64_t cols = s.rangeEnd.col - s.rangeStart.col + 1;
    int64_t rows = s.rangeEnd.row - s.rangeStart.row + 1;
    if (cols < 1) cols = 1;
    if (rows < 1) rows = 1;
    int64_t q = point % (cols * rows);
    int64_t at[3] = {s.rangeStart.sheet + point / (cols * rows),
                     s.rangeStart.col + (alongRows ? q % cols : q / rows),
                     s.rangeStart.row + (alongRows ? q / cols : q % rows)};
    const int64_t end[3] = {s.rangeEnd.sheet, s.rangeEnd.col, s.rangeEnd.row};
    for (int i = 0; i < 3; ++i) {
        if (at[i] > end[i]) return s.rangeEnd;
        if (at[i] < end[i]) break;
    }
    return ChartCell{static_cast<int16_t>(at[0]), static_cast<int16_t>(at[1]),
                     static_cast<int16_t>(at[2])};
}

} // namespace

double GetCellValue(int series, int point, CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    if (c.valuesInWorksheet == 0) return GetInternalValue(series, point, f, p);
    if (series < 0 || series >= CHART_MAX_SERIES || point < 0) return 0;
    const SeriesInfo& s = c.series[series];
    if (!s.hasRange) return 0;
    ChartCell want = PointCell(s, point, c.valueOrder != 0);
    // The cells are sorted, so a search for a cell at or after the one found last may start at
    // the record where that search ended: every record before it lies before both cells.  That
    // holds for the file whatever is being drawn, so the place is kept from call to call (a
    // drawing taken up again after a stop goes on from it too).  The points of a series mostly
    // come in order, which keeps a series' values one walk through its sheet rather than a walk
    // per point.  Not linear: a stacked chart asks category by category across its series, so
    // each category walks again from the start of the sheet (categories x records before the
    // series' cells; at most 4095 walks).
    DrawState& d = p->doc.draw;
    const ChartCell last{d.cursorWant[0], d.cursorWant[1], d.cursorWant[2]};
    if (d.valueCursorValid && want.sheet == last.sheet && CompareChartCells(want, last) >= 0) {
        VwCharSeek(f, static_cast<int32_t>(d.valueCursorStart), VW_SEEK_SET);
    } else if (!SeekSheetStart(f, want.sheet, p)) {
        return 0;
    }
    auto found = [&](uint32_t at) {
        d.valueCursorValid = 1;
        d.valueCursorStart = at;
        d.cursorWant[0] = want.sheet, d.cursorWant[1] = want.col, d.cursorWant[2] = want.row;
    };
    SheetRecord rec;
    uint32_t at = VwCharTell(f);
    for (; ReadSheetRecord(f, p, &rec) && rec.type != REC_END; at = VwCharTell(f)) {
        if (rec.type == REC_NUMBER_RUN) {
            ChartCell end = ReadCellAddress(f, p);
            if (CompareChartCells(end, want) >= 0) {
                found(at);
                ChartCell start = ReadCellAddress(f, p);
                if (CompareChartCells(start, want) > 0) return 0;
                // The points of a series go down a run in order: a later row goes on from
                // where the run's walk for the last one ended, not from its first entry.
                const int32_t left = RecordBytesLeft(f, rec);
                RunPlace place{0, start.row};
                if (d.runValid && d.runRecord == at && d.runRow <= want.row &&
                    d.runWalked <= left) {
                    place = {d.runWalked, d.runRow};
                    VwCharSeek(f, place.walked, VW_SEEK_CUR);
                }
                const double v = GetNumberValueFrom(left - place.walked, want.row, &place, f, p);
                d.runValid = 1;
                d.runRecord = at;
                d.runWalked = place.walked;
                d.runRow = static_cast<int16_t>(place.row);
                return v;
            }
        } else if (rec.type == REC_FORMULA || rec.type == REC_FORMULA2) {
            ChartCell a = ReadCellAddress(f, p);
            int order = CompareChartCells(a, want);
            if (order >= 0) found(at);
            if (order > 0) return 0;
            if (order == 0) return ReadFormulaValue(f, rec);
        } else if (IsCellRecord(rec.type)) {
            // A cell of any other kind after the one sought: it holds no number.
            if (CompareChartCells(ReadCellAddress(f, p), want) > 0) {
                found(at);
                return 0;
            }
        } else if (rec.type == REC_FORMATS || rec.type == REC_FORMATS2) {
            found(at); // the cells have ended
            return 0;
        }
        SkipToRecordEnd(f, rec);
    }
    // No cell at or after the one sought: a later point's search starts where this one ended.
    found(at);
    return 0;
}

// The first series-data record of the series whose points include the one sought gives its
// value; the records are found through the chart's index of them.
double GetInternalValue(int series, int point, CharFile* f, proc* p) {
    IndexedRecord r;
    if (!FindIndexedRecord(p->doc.seriesData, IndexedKind::seriesData, series, point, f, p, &r))
        return 0;
    SeekInRecord(p->doc.seriesData, r.at + 8u * static_cast<uint32_t>(point - r.first), f, p);
    return gGetDouble(f, p);
}

void GetSeriesName(int series, proc* p) {
    if (p->doc.filterId != VW_FILTER_WORKSHEET || series < 0 || series >= CHART_MAX_SERIES) return;
    CharFile* f = p->doc.file;
    char* legend = p->section.chart.series[series].legendText;
    uint32_t noted = VwCharTell(f);
    uint8_t name[4];
    ChartRangeName(p, static_cast<uint8_t>(RANGE_CODE_LEGEND + series), name);
    ChartCell want, unused;
    if (!FindRangeByName(name, &want, &unused, f, p)) return;
    if (!SeekSheetStart(f, want.sheet, p)) return;

    SheetRecord rec;
    while (ReadSheetRecord(f, p, &rec) && rec.type != REC_END) {
        int type = rec.type;
        if (type == REC_NUMBER_RUN || type == REC_TEXT || type == REC_FORMULA ||
            type == REC_FORMULA2 || type == REC_STRING_RESULT) {
            ChartCell t = ReadCellAddress(f, p);
            int order = CompareChartCells(want, t);
            if (type == REC_NUMBER_RUN && order <= 0) {
                ChartCell start = ReadCellAddress(f, p);
                if (CompareChartCells(want, start) >= 0) {
                    p->doc.draw.chartValue =
                        GetNumberValue(RecordBytesLeft(f, rec), want.row, start.row, f, p);
                    NumberToText(legend, CHART_LABEL_SIZE, p);
                    return;
                }
            } else if (order == 0 && (type == REC_FORMULA || type == REC_FORMULA2)) {
                p->doc.draw.chartValue = ReadFormulaValue(f, rec);
                NumberToText(legend, CHART_LABEL_SIZE, p);
                return;
            } else if (order == 0) {
                int n = GetShort(f, p);
                if (type == REC_TEXT) VwCharSeek(f, 4, VW_SEEK_CUR);
                int left = RecordBytesLeft(f, rec);
                ReadTextInto(f, legend, CHART_LABEL_SIZE, n < 0 ? 0 : n < left ? n : left);
                return;
            }
        }
        SkipToRecordEnd(f, rec);
    }
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
}
