// Series data of worksheet charts: the hidden range names a chart uses for its category
// range, its series' data ranges and its legend cells, the ranges they name, and one pass over
// the worksheet's cells for the value extremes and the category labels.
//
// Range-name record (778): a list of entries
//   u8 kind, u16 a, u16 range id, u16 name length n, u16, u16 p, p bytes, n name bytes
// Range record (775): a list of 28-byte entries
//   14 bytes, u16 range id, start address, end address (each sheet + 1, column + 1, row + 1)
// A chart's names are four bytes: 0x19, the low byte of its number, 'G' and a code byte.
#pragma once

#include "interface/proc.h"

#include <cstdint>

enum {
    RANGE_CODE_CATEGORY = '?',
    RANGE_CODE_FIRST_SERIES = 0x39, // series 0..5: 0x39 + s
    RANGE_CODE_LATER_SERIES = 0x54, // series 6 and more: 0x54 + s
    RANGE_CODE_LEGEND = 'F'         // legend cell of series s: 'F' + s
};

// One entry of a range-name record, as the walk hands it over; `name` holds the name when it is
// four bytes long.
struct RangeNameEntry {
    int kind;
    int second;
    uint16_t rangeId;
    int nameLength;
    uint8_t name[4];
};

// Calls `visit` for every name entry of every range-name record, in file order, until it
// returns true.  Entries that overrun their record end that record's walk.  Returns true when
// `visit` stopped the walk.  The file is left anywhere.
bool WalkRangeNames(CharFile* f, proc* p, bool (*visit)(const RangeNameEntry& e, void* context),
                    void* context);
// The range with this id from the range records; false when there is none.
bool FindRangeById(uint16_t id, ChartCell* start, ChartCell* end, CharFile* f, proc* p);
// What is wrong with the range names and ranges the current chart's data come from, as a
// HostAbort reason, or 0 for nothing.  ABORT_BAD_FORM where they are not laid out as they must
// be: the entries of every range-name record end exactly at its end, every range record holds
// whole 28-byte entries, and every range name of the chart names a range the file holds, whose
// start is not above its end.  ABORT_RANGE_NAMES_MISSING where the file holds ranges and no
// range-name record, which alone ties ranges to the chart.  Either way the chart draws less
// than the file meant.  The file position is the same on return.
int ChartRangesDamage(CharFile* f, proc* p);

void ChartRangeName(const proc* p, uint8_t code, uint8_t name[4]);
uint8_t SeriesRangeCode(int series);

// The range that a four-byte name names.  Without one, start and end are sheet 0, column 0,
// row 0 and the result is false.  The file position is the same before and after.
bool FindRangeByName(const uint8_t name[4], ChartCell* start, ChartCell* end, CharFile* f, proc* p);
// Sets `seriesCount` from the chart's data range names, and `categoryCount`, when it is still
// 0, from the data range of series 0.
void CountSeries(CharFile* f, proc* p);
// Looks up the data range of a series into its `rangeStart` and `rangeEnd` (and `hasRange`)
// and widens `seriesExtent`.
void FindExtSeriesData(int series, ChartCell* rangeStart, ChartCell* rangeEnd, CharFile* f,
                       proc* p);
// Reads the cells of the sheets from `firstSheet` to `lastSheet` once: the extremes of each
// series and of the chart, and the category labels.
void ScanExternalData(int firstSheet, int lastSheet, CharFile* f, proc* p);
