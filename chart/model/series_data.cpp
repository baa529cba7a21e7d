/*
 * Ties a worksheet chart to its cells in two lookups: a four-byte name gives a range id, and the
 * id gives start and end cells. DoVectorSection calls the pieces in order: ChartRangesDamage
 * checks the records, CountSeries fixes how many series there are, FindExtSeriesData resolves each
 * range and widens the common extent, and ScanExternalData reads the cells. The scan tests cells
 * against the ranges stored before it, so it has to come last. Results gather in the section's
 * ChartInfo. All the lookups share one file position, so a function that must not disturb its
 * caller notes the position and seeks back.
 */
#include "series_data.h"

#include "chart/render/values.h"
#include "sheet_records.h"

#include <cstring>

namespace {

// The sizes follow from the layouts: a range entry is 14 + 2 + 6 + 6 = 28 bytes, and the fixed
// part of a name entry is one byte and five 16-bit numbers, 1 + 5 * 2 = 11.
enum { REC_RANGE_NAMES = 778, REC_RANGES = 775, RANGE_ENTRY_SIZE = 28, NAME_ENTRY_HEADER = 11 };

} // namespace

bool WalkRangeNames(CharFile* f, proc* p, bool (*visit)(const RangeNameEntry& e, void* context),
                    void* context) {
    SheetRecord rec;
    bool first = true;
    while (FindSheetRecord(REC_RANGE_NAMES, first, f, p, &rec)) {
        first = false;
        while (RecordBytesLeft(f, rec) >= NAME_ENTRY_HEADER) {
            uint32_t before = VwCharTell(f);
            RangeNameEntry e{};
            e.kind = xgetc(f);
            e.second = GetShort(f, p);
            e.rangeId = static_cast<uint16_t>(GetShort(f, p));
            e.nameLength = static_cast<uint16_t>(GetShort(f, p));
            GetShort(f, p);
            int block = static_cast<uint16_t>(GetShort(f, p));
            // An entry the data ended in, or one that overruns its record, ends the record.
            if (VwCharTell(f) != before + NAME_ENTRY_HEADER) return false;
            // Leaving only the inner loop lets the walk go on with the next name record, whereas
            // data that ended early stops the whole walk with false.
            if (RecordBytesLeft(f, rec) < block + e.nameLength) break;
            VwCharSeek(f, block, VW_SEEK_CUR);
            // A name of another length is passed over and `e.name` stays all zero, so a visitor
            // has to check `nameLength` before it compares the bytes.
            if (e.nameLength == 4) {
                for (uint8_t& b : e.name) b = static_cast<uint8_t>(xgetc(f));
            } else {
                VwCharSeek(f, e.nameLength, VW_SEEK_CUR);
            }
            // Checked before `visit`, so a name cut short by the end of the data is not handed
            // over.
            if (VwCharTell(f) != before + NAME_ENTRY_HEADER + block + e.nameLength) return false;
            if (visit(e, context)) return true;
        }
        SkipToRecordEnd(f, rec);
    }
    return false;
}

// Takes the first entry with the id and writes the outputs only on a hit. FindRangeByName relies
// on this: the zero cells it sets beforehand survive a failed search.
bool FindRangeById(uint16_t id, ChartCell* start, ChartCell* end, CharFile* f, proc* p) {
    SheetRecord rec;
    bool first = true;
    while (FindSheetRecord(REC_RANGES, first, f, p, &rec)) {
        first = false;
        while (RecordBytesLeft(f, rec) >= RANGE_ENTRY_SIZE) {
            uint32_t before = VwCharTell(f);
            VwCharSeek(f, 14, VW_SEEK_CUR);
            uint16_t entryId = static_cast<uint16_t>(GetShort(f, p));
            ChartCell s = ReadCellAddress(f, p);
            ChartCell e = ReadCellAddress(f, p);
            // A short read would leave false numbers in the id and the cells, so this test has to
            // stand before the id is compared.
            if (VwCharTell(f) != before + RANGE_ENTRY_SIZE) return false; // the data ended
            if (entryId == id) {
                *start = s;
                *end = e;
                return true;
            }
        }
        SkipToRecordEnd(f, rec);
    }
    return false;
}

// Runs two passes, first over the range records and then over the name records, and `ok` ends both
// at the first damage. It parses the name entries itself because WalkRangeNames tolerates
// leftovers and overruns that must count as damage here.
int ChartRangesDamage(CharFile* f, proc* p) {
    const uint32_t noted = VwCharTell(f);
    const uint8_t number = static_cast<uint8_t>(p->section.chart.chartNumber & 0xFF);
    bool ok = true, ranges = false, names = false;
    SheetRecord rec;
    for (bool first = true; ok && FindSheetRecord(REC_RANGES, first, f, p, &rec); first = false) {
        // A record of 56 bytes holds two entries and passes; one of 60 leaves 4 bytes over and
        // fails. An empty record passes but does not count as holding ranges.
        ok = rec.length % RANGE_ENTRY_SIZE == 0;
        ranges = ranges || rec.length > 0;
        SkipToRecordEnd(f, rec);
    }
    for (bool first = true; ok && FindSheetRecord(REC_RANGE_NAMES, first, f, p, &rec);
         first = false) {
        // Set for an empty name record too, since the missing-names result is about there being no
        // such record at all.
        names = true;
        while (ok && RecordBytesLeft(f, rec) > 0) {
            // One to ten bytes left over cannot be an entry; WalkRangeNames would just skip them.
            if (RecordBytesLeft(f, rec) < NAME_ENTRY_HEADER) {
                ok = false;
                break;
            }
            Skip(f, 3); // the kind and the second code
            const uint16_t id = static_cast<uint16_t>(GetShort(f, p));
            const int length = static_cast<uint16_t>(GetShort(f, p));
            GetShort(f, p);
            const int block = static_cast<uint16_t>(GetShort(f, p));
            if (RecordBytesLeft(f, rec) < block + length) {
                ok = false;
                break;
            }
            Skip(f, block);
            uint8_t name[4] = {};
            if (length == 4)
                ReadBytes(f, name, sizeof name);
            else
                Skip(f, length);
            // Names of other charts are not followed up. The code byte is left out of the test, so
            // category and legend names are checked as well as series names.
            if (length != 4 || name[0] != 0x19 || name[1] != number || name[2] != 'G') continue;
            // FindRangeById moves the file to the range records, so the place behind this entry is
            // kept for the next one.
            const uint32_t here = VwCharTell(f);
            ChartCell start, end;
            // The lookup must come first in this chain: `start` and `end` have no value until it
            // succeeds.
            ok = FindRangeById(id, &start, &end, f, p) && start.sheet >= 0 && start.col >= 0 &&
                 start.row >= 0 && start.sheet <= end.sheet && start.col <= end.col &&
                 start.row <= end.row;
            VwCharSeek(f, static_cast<int32_t>(here), VW_SEEK_SET);
        }
        SkipToRecordEnd(f, rec);
    }
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
    if (!ok) return ABORT_BAD_FORM;
    return ranges && !names ? ABORT_RANGE_NAMES_MISSING : 0;
}

// Builds the name that FindRangeByName compares byte for byte. Only the low byte of the number
// goes in, so chart 258 gives 0x19, 2, 'G' and the code.
void ChartRangeName(const proc* p, uint8_t code, uint8_t name[4]) {
    name[0] = 0x19;
    name[1] = static_cast<uint8_t>(p->section.chart.chartNumber & 0xFF);
    name[2] = 'G';
    name[3] = code;
}

// Series 5 gets 0x39 + 5 = 0x3E. The next code, 0x3F, is '?', the category range, so series 6
// continues elsewhere, at 0x54 + 6 = 0x5A. CountSeriesName reverses this mapping.
uint8_t SeriesRangeCode(int series) {
    return static_cast<uint8_t>(series < 6 ? RANGE_CODE_FIRST_SERIES + series
                                           : RANGE_CODE_LATER_SERIES + series);
}

namespace {

struct NameSearch {
    const uint8_t* name;
    uint16_t rangeId;
};

// Stops the walk at the first equal name and leaves its range id in the context.
bool MatchName(const RangeNameEntry& e, void* context) {
    auto* s = static_cast<NameSearch*>(context);
    if (e.nameLength != 4 || std::memcmp(e.name, s->name, 4) != 0) return false;
    s->rangeId = e.rangeId;
    return true;
}

} // namespace

bool FindRangeByName(const uint8_t name[4], ChartCell* start, ChartCell* end, CharFile* f,
                     proc* p) {
    uint32_t noted = VwCharTell(f);
    *start = ChartCell{};
    *end = ChartCell{};
    NameSearch search{name, 0};
    bool found =
        WalkRangeNames(f, p, MatchName, &search) && FindRangeById(search.rangeId, start, end, f, p);
    // Reached on failure as well, so callers can look up names in the middle of their own reading.
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
    return found;
}

namespace {

struct SeriesCountSearch {
    uint8_t number;
    int count;
};

// Turns a data range's code back into a count, the series index plus one: 0x3E gives 6 and 0x5A
// gives 7. The category code 0x3F falls between the two branches and changes nothing.
bool CountSeriesName(const RangeNameEntry& e, void* context) {
    auto* s = static_cast<SeriesCountSearch*>(context);
    if (e.kind != 1 || e.second != 1 || e.nameLength != 4) return false;
    if (e.name[0] != 0x19 || e.name[1] != s->number || e.name[2] != 'G') return false;
    int k = e.name[3];
    if (k >= RANGE_CODE_FIRST_SERIES && k <= RANGE_CODE_FIRST_SERIES + 5)
        s->count = k - (RANGE_CODE_FIRST_SERIES - 1);
    else if (k >= RANGE_CODE_LATER_SERIES)
        s->count = k - (RANGE_CODE_LATER_SERIES - 1);
    return false; // the last name that sets the count wins
}

} // namespace

void CountSeries(CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    uint32_t noted = VwCharTell(f);
    // The search starts from the count already in the description, which therefore stands when no
    // name of this chart matches.
    SeriesCountSearch search{static_cast<uint8_t>(c.chartNumber & 0xFF), c.seriesCount};
    WalkRangeNames(f, p, CountSeriesName, &search);
    // The count later bounds indexes into `series`, and a code byte can give far more than fits:
    // 0xFF yields 255 - 0x53 = 172, cut to 23 here.
    if (search.count > CHART_MAX_SERIES) search.count = CHART_MAX_SERIES;
    if (search.count < 0) search.count = 0;
    c.seriesCount = static_cast<int16_t>(search.count);
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);

    if (c.seriesCount != 0 && c.categoryCount == 0) {
        uint8_t name[4];
        ChartRangeName(p, SeriesRangeCode(0), name);
        ChartCell start, end;
        FindRangeByName(name, &start, &end, f, p);
        c.categoryCount = RangeCellCount(start, end);
    }
}

void FindExtSeriesData(int series, ChartCell* rangeStart, ChartCell* rangeEnd, CharFile* f,
                       proc* p) {
    if (series < 0 || series >= CHART_MAX_SERIES) return;
    ChartInfo& c = p->section.chart;
    uint8_t name[4];
    ChartRangeName(p, SeriesRangeCode(series), name);
    bool found = FindRangeByName(name, rangeStart, rangeEnd, f, p);
    c.series[series].hasRange = found ? 1 : 0;
    // Without a range both cells are zero; going on would pull `minStart` to the first sheet and
    // make the later scan start too early.
    if (!found) return;
    SeriesExtent& x = c.seriesExtent;
    if (CompareChartCells(*rangeStart, x.minStart) < 0) x.minStart = *rangeStart;
    if (CompareChartCells(*rangeEnd, x.maxEnd) > 0) x.maxEnd = *rangeEnd;
}

namespace {

// What one scan needs at each cell. `seriesCount` is a copy held within the series array, and the
// category cells mean something only when `hasCategories` is set.
struct Scan {
    proc* p;
    ChartInfo* c;
    int seriesCount;
    bool hasCategories;
    ChartCell catStart;
    ChartCell catEnd;
};

// `hasRange` has to be tested because a series without a range holds zero cells, which would
// otherwise claim the first cell of the first sheet.
bool InAnySeries(const Scan& s, const ChartCell& start, const ChartCell& end) {
    for (int i = 0; i < s.seriesCount; ++i) {
        const SeriesInfo& si = s.c->series[i];
        if (si.hasRange && ChartRangesIntersect(start, end, si.rangeStart, si.rangeEnd))
            return true;
    }
    return false;
}

bool InCategories(const Scan& s, const ChartCell& start, const ChartCell& end) {
    return s.hasCategories && ChartRangesIntersect(start, end, s.catStart, s.catEnd);
}

// The category label of a cell of the category range, or null for a position past the labels.
char* CategoryLabel(const Scan& s, const ChartCell& a) {
    int64_t cols = s.catEnd.col - s.catStart.col + 1;
    int64_t rows = s.catEnd.row - s.catStart.row + 1;
    int64_t dS = a.sheet - s.catStart.sheet, dC = a.col - s.catStart.col,
            dR = a.row - s.catStart.row;
    // With 2 columns and 5 rows, the cell one column and two rows in is label 1 * 5 + 2 = 7 down
    // the columns, or 2 * 2 + 1 = 5 along the rows. Each further sheet adds 10.
    int64_t i = dS * cols * rows + (s.c->categoryOrder ? dR * cols + dC : dC * rows + dR);
    return i >= 0 && i < CHART_MAX_LABELS ? s.c->categoryLabels[i] : nullptr;
}

// Credits a value to the first series whose range holds the cell, so overlapping ranges do not
// count it twice. The category test is separate: one cell can feed both a series and a label.
void HandleValue(const Scan& s, const ChartCell& a, double v) {
    for (int i = 0; i < s.seriesCount; ++i) {
        SeriesInfo& si = s.c->series[i];
        if (!si.hasRange || !CellInRange(a, si.rangeStart, si.rangeEnd)) continue;
        if (v > si.valueMax) si.valueMax = v;
        if (v < si.valueMin) si.valueMin = v;
        if (v > s.c->dataMax) s.c->dataMax = v;
        if (v < s.c->dataMin) s.c->dataMin = v;
        break;
    }
    if (s.hasCategories && CellInRange(a, s.catStart, s.catEnd)) {
        if (char* label = CategoryLabel(s, a)) {
            // NumberToText is given no number, so the value has to be in the drawing state before
            // the call.
            s.p->doc.draw.chartValue = v;
            NumberToText(label, CHART_LABEL_SIZE, s.p);
        }
    }
}

// Expects the file just behind the run's two addresses. A run goes down one column: the column
// stays that of `start` while the row advances, also past cells whose kind gives no value.
void ScanNumberRun(const Scan& s, const SheetRecord& rec, const ChartCell& start, CharFile* f) {
    int32_t remaining = RecordBytesLeft(f, rec);
    int row = start.row;
    RunCell cell;
    while (ReadRunCell(f, s.p, &remaining, &row, &cell)) {
        if (cell.kind == 1 || cell.kind == 3)
            HandleValue(s, ChartCell{start.sheet, start.col, static_cast<int16_t>(cell.row)},
                        cell.value);
        ++row;
    }
}

} // namespace

void ScanExternalData(int firstSheet, int lastSheet, CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    uint32_t noted = VwCharTell(f);
    Scan s{p, &c, c.seriesCount < 0 ? 0 : c.seriesCount, false, {}, {}};
    if (s.seriesCount > CHART_MAX_SERIES) s.seriesCount = CHART_MAX_SERIES;
    uint8_t name[4];
    ChartRangeName(p, RANGE_CODE_CATEGORY, name);
    s.hasCategories = FindRangeByName(name, &s.catStart, &s.catEnd, f, p);
    // The category cells may lie on sheets the series do not reach.
    if (s.hasCategories) {
        // If the series lie on sheets 2 to 3 and the categories on sheet 0, the scan covers 0 to
        // 3.
        if (s.catStart.sheet < firstSheet) firstSheet = s.catStart.sheet;
        if (s.catEnd.sheet > lastSheet) lastSheet = s.catEnd.sheet;
    }
    if (firstSheet < 0) firstSheet = 0;
    // The bound is tested before the map is indexed. A sheet with no place in the map means no
    // scan, and extremes and labels stay as they were.
    uint32_t at =
        firstSheet < MAX_SHEETS ? p->doc.fileMap[FILEMAP_SHEET + firstSheet] : FILEMAP_ABSENT;
    if (at != FILEMAP_ABSENT) {
        VwCharSeek(f, static_cast<int32_t>(at), VW_SEEK_SET);
        SheetRecord rec;
        while (ReadSheetRecord(f, p, &rec) && rec.type != REC_END) {
            int current = firstSheet;
            bool sheetKnown = true;
            switch (rec.type) {
            case REC_NUMBER_RUN: {
                ChartCell end = ReadCellAddress(f, p);
                ChartCell start = ReadCellAddress(f, p);
                current = end.sheet;
                // A run is decoded only if its rectangle meets a wanted range; HandleValue then
                // tests each cell by itself.
                if (InAnySeries(s, start, end) || InCategories(s, start, end))
                    ScanNumberRun(s, rec, start, f);
                break;
            }
            case REC_FORMULA:
            case REC_FORMULA2: {
                ChartCell a = ReadCellAddress(f, p);
                current = a.sheet;
                // The 14 bytes are the 4 passed over and the 10 of the number.
                if ((InAnySeries(s, a, a) || InCategories(s, a, a)) &&
                    RecordBytesLeft(f, rec) >= 14) {
                    VwCharSeek(f, 4, VW_SEEK_CUR);
                    HandleValue(s, a, GetNumber10(f));
                }
                break;
            }
            case REC_TEXT:
            case REC_STRING_RESULT: {
                ChartCell a = ReadCellAddress(f, p);
                current = a.sheet;
                // Text has no part in the extremes, so it matters only inside the category range.
                // This `break` leaves the switch, and the record is still skipped below.
                if (!s.hasCategories || !CellInRange(a, s.catStart, s.catEnd)) break;
                char* label = CategoryLabel(s, a);
                int skip = rec.type == REC_TEXT ? 6 : 2;
                if (label == nullptr || RecordBytesLeft(f, rec) < skip) break;
                VwCharSeek(f, skip, VW_SEEK_CUR);
                ReadTextInto(f, label, CHART_LABEL_SIZE, RecordBytesLeft(f, rec));
                break;
            }
            default:
                // Such a record gives no cell address, so it must not decide whether the last
                // sheet has been passed.
                sheetKnown = false;
                break;
            }
            // Brings the file to the next record however much of this one was read.
            SkipToRecordEnd(f, rec);
            // Ends the scan at the first cell record beyond the last wanted sheet, which counts on
            // the sheets following one another in ascending order.
            if (sheetKnown && current > lastSheet) break;
        }
    }
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
}
