// Small readers the chart code uses on worksheet records: a record's extent, cell addresses,
// and moves that stay inside a record or go to its end.  Every walk built on them moves
// forward through the file: a record is left by seeking to its end, never by a skip that a
// damaged length could turn backwards.
#pragma once

#include "chart/model/chart_state.h"
#include "interface/proc.h"
#include "worksheet/records.h"

#include <cstdint>

struct SheetRecord {
    int type;
    int length;         // data bytes, never negative
    uint32_t dataStart; // file offset of the first data byte
};

// Reads the header of the record at the file position (GetRecordHead).  False at the end of
// the data; the file is then at an undefined place inside the data.
bool ReadSheetRecord(CharFile* f, proc* p, SheetRecord* r);
// GoToNextRecordType with the record's extent; false when no such record comes first.
bool FindSheetRecord(int type, bool rewind, CharFile* f, proc* p, SheetRecord* r);

inline uint32_t RecordEnd(const SheetRecord& r) {
    return r.dataStart + static_cast<uint32_t>(r.length);
}
// Data bytes of the record after the file position (negative once a read went past its end).
int32_t RecordBytesLeft(const CharFile* f, const SheetRecord& r);
void SkipToRecordEnd(CharFile* f, const SheetRecord& r);

// A stored address (sheet + 1, column + 1, row + 1) as counted from 0.
ChartCell ReadCellAddress(CharFile* f, proc* p);

inline CellAddr AsCellAddr(const ChartCell& c) {
    return CellAddr{c.sheet, c.col, c.row};
}
int CompareChartCells(const ChartCell& a, const ChartCell& b);
// True when each component of `a` lies between those of `start` and `end`.
bool CellInRange(const ChartCell& a, const ChartCell& start, const ChartCell& end);
bool ChartRangesIntersect(const ChartCell& startA, const ChartCell& endA, const ChartCell& startB,
                          const ChartCell& endB);

// Number of cells of a range: the product of its three spans, 0 for a range whose end lies
// before its start in any component, and at most 32767 (it becomes a 16-bit count).
int16_t RangeCellCount(const ChartCell& start, const ChartCell& end);

// Copies up to `count` text bytes from the file into a field of `size` bytes, as many as fit
// before the zero byte that ends it; the caller skips the rest.  Returns the bytes copied.
int ReadTextInto(CharFile* f, char* field, int size, int count);
