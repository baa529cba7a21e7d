/*
 * Gives the chart code bounded access to worksheet records. A record's extent is fixed when its
 * header is read, and the bytes left and the jump to its end are worked out from that extent and
 * the current file position.
 */
#include "sheet_records.h"

bool ReadSheetRecord(CharFile* f, proc* p, SheetRecord* r) {
    bool whole = GetRecordHead(f, p, &r->type, &r->length);
    r->dataStart = VwCharTell(f);
    return whole;
}

// With `rewind` false the search goes on from the current position, so leave the previous record
// first. `*r` is untouched on failure.
bool FindSheetRecord(int type, bool rewind, CharFile* f, proc* p, SheetRecord* r) {
    int length = GoToNextRecordType(type, rewind ? 1 : 0, f, p);
    if (length < 0) return false;
    r->type = type;
    r->length = length;
    r->dataStart = VwCharTell(f);
    return true;
}

int32_t RecordBytesLeft(const CharFile* f, const SheetRecord& r) {
    // The unsigned difference wraps and the cast makes it negative: end 100 at position 105 gives
    // -5.
    return static_cast<int32_t>(RecordEnd(r) - VwCharTell(f));
}

void SkipToRecordEnd(CharFile* f, const SheetRecord& r) {
    VwCharSeek(f, static_cast<int32_t>(RecordEnd(r)), VW_SEEK_SET);
}

// A stored 0 becomes -1, which callers can test for.
ChartCell ReadCellAddress(CharFile* f, proc* p) {
    ChartCell c;
    c.sheet = static_cast<int16_t>(GetShort(f, p) - 1);
    c.col = static_cast<int16_t>(GetShort(f, p) - 1);
    c.row = static_cast<int16_t>(GetShort(f, p) - 1);
    return c;
}

int CompareChartCells(const ChartCell& a, const ChartCell& b) {
    CellAddr ca = AsCellAddr(a), cb = AsCellAddr(b);
    return CompareCells(&ca, &cb);
}

bool CellInRange(const ChartCell& a, const ChartCell& start, const ChartCell& end) {
    return start.sheet <= a.sheet && a.sheet <= end.sheet && start.col <= a.col &&
           a.col <= end.col && start.row <= a.row && a.row <= end.row;
}

bool ChartRangesIntersect(const ChartCell& startA, const ChartCell& endA, const ChartCell& startB,
                          const ChartCell& endB) {
    CellAddr sa = AsCellAddr(startA), ea = AsCellAddr(endA);
    CellAddr sb = AsCellAddr(startB), eb = AsCellAddr(endB);
    return RangesIntersect(&sa, &ea, &sb, &eb) != 0;
}

int16_t RangeCellCount(const ChartCell& start, const ChartCell& end) {
    // Both ends belong to the range, hence the + 1: one sheet, columns 2 to 3 and rows 0 to 9 give
    // 1 * 2 * 10 = 20.
    int64_t sheets = end.sheet - start.sheet + 1;
    int64_t cols = end.col - start.col + 1;
    int64_t rows = end.row - start.row + 1;
    if (sheets <= 0 || cols <= 0 || rows <= 0) return 0;
    int64_t count = sheets * cols * rows;
    return static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
}

// `size` must be at least 1, as the zero byte is written even when nothing is read.
int ReadTextInto(CharFile* f, char* field, int size, int count) {
    int n = 0;
    while (n < count && n < size - 1) {
        int c = xgetc(f);
        if (c < 0) break;
        field[n++] = static_cast<char>(c);
    }
    field[n] = '\0';
    return n;
}
