// The drawing state the instance record keeps for the length of one drawing call.  Nothing in
// it has to survive a stop: a resumed drawing builds its pens, brushes and points again.
#pragma once

#include "interface/vs_wg2.h"

#include <cstdint>

enum { POINT_BUFFER_SIZE = 128 };

struct DrawState {
    HostPen curPen;     // the pen most recently built for a shape
    HostBrush curBrush; // the brush most recently built for a shape
    double chartValue;  // the value being plotted or labelled; NumberToText writes it
    HostPoint pointBuffer[POINT_BUFFER_SIZE];
    // Where the last worksheet value was found, so that the next point of a series continues
    // from there instead of from the start of its sheet: valid while cursorWant is at or
    // before the point sought.
    uint8_t valueCursorValid;
    uint32_t valueCursorStart;
    int16_t cursorWant[3]; // sheet, column, row of the point found last
};

static_assert(sizeof(DrawState) <= 12 + 12 + 8 + 4 * POINT_BUFFER_SIZE + 16);

// Where the values of a chart's series-data records lie in its stream, taken in one walk of
// the records and used for every point, so that a point costs a look through this table
// instead of a walk through the records.  The table holds the first SERIES_INDEX_SIZE records
// with values, in stream order.  The records after them (only a chart with more records than
// the table holds has any) are walked from `tailFrom` for a point no indexed record holds;
// such a walk finds the run of points from the one sought that one record (or none) answers,
// and each series keeps its last run.  The table belongs to the stream `key` names and is
// taken again when another chart's stream is in force.
enum { SERIES_INDEX_SIZE = 40, SERIES_INDEX_SERIES = 23 };

struct SeriesDataEntry {
    uint32_t valuesAt; // stream offset of the record's first value
    int16_t first;     // its first point
    int16_t count;     // the values it holds: its count, cut to what its length leaves room for
    uint8_t series;
    uint8_t reserved[3];
};

// Points [from, end) of a series are answered by the record past the table whose values
// start at valuesAt and whose first point is `first`, or are 0 when valuesAt is 0.
struct SeriesDataRun {
    int16_t from;
    int16_t end; // from == end: no run yet
    int16_t first;
    int16_t reserved;
    uint32_t valuesAt;
};

struct SeriesDataIndex {
    uint8_t valid;
    uint8_t reserved;
    uint16_t entries;
    uint32_t key;      // the chart's first worksheet record, or 0 for a chart file
    uint32_t tailFrom; // stream offset of the first record past the table, 0 for none
    SeriesDataEntry entry[SERIES_INDEX_SIZE];
    SeriesDataRun run[SERIES_INDEX_SERIES];
};

static_assert(sizeof(SeriesDataEntry) == 12 && sizeof(SeriesDataRun) == 12);
static_assert(sizeof(SeriesDataIndex) == 12 + 12 * SERIES_INDEX_SIZE + 12 * SERIES_INDEX_SERIES);
