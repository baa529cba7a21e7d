// The drawing state the instance record keeps for the length of one drawing call.  Nothing in
// it has to survive a stop: a resumed drawing builds its pens, brushes and points again.  The
// value cursor is kept from call to call only because it saves walks: it holds for the file.
#pragma once

#include "chart/model/chart_state.h"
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
    // Within the number run at runRecord: the bytes of its entries walked past and the row the
    // next entry counts its gap from, so that the next point down the run goes on from there.
    uint8_t runValid;
    int16_t runRow;
    uint32_t runRecord;
    int32_t runWalked;
};

static_assert(sizeof(DrawState) <= 12 + 12 + 8 + 4 * POINT_BUFFER_SIZE + 32);

// Where the records of one kind that a chart looks up by series and point (its series-data
// records, its stored data labels) lie in its stream, taken in one walk of the records, so
// that a lookup costs a look through this table instead of a walk through the records.  The
// table holds the first RECORD_INDEX_SIZE such records, in stream order.  The records after
// them (the tail: only a chart with more such records than the table holds has any) answer a
// point no indexed record holds; each series keeps the run of points from the one sought last
// that one tail record (or none) answers.  A series whose tail records come in order of their
// points, none holding a point an earlier one holds, goes on from the record its last run
// ended at, so that all its points, asked in order, cost one walk of the tail together; the
// runs of any other series are each found by a walk of the whole tail.  The table belongs to
// the stream `key` names and is taken again when another chart's stream is in force.  See
// chart/render/record_index.h.
enum { RECORD_INDEX_SIZE = 32, RECORD_INDEX_SERIES = 23 };

// A record's points [first, first + count) of `series`; what it holds for them starts at
// stream offset `at` and is `size` bytes long.
struct IndexedRecord {
    uint32_t at;
    int16_t first;
    int16_t count;
    uint8_t series;
    uint8_t reserved;
    uint16_t size;
};

// Points [from, end) of a series are answered by `record` (in the tail) when its count is not
// 0.  Otherwise they have no record; an ordered series then keeps in `record.at` where the
// record that ends the run lies (0 when the tail ended it).
struct IndexedRun {
    int16_t from;
    int16_t end; // from == end: no run yet
    IndexedRecord record;
};

struct RecordIndex {
    uint8_t valid;
    uint8_t tailChecked; // tailDisordered has been taken
    uint16_t entries;
    uint32_t key;      // the chart's first worksheet record, or 0 for a chart file
    uint32_t tailFrom; // stream offset of the first record past the table, 0 for none
    // Bit s: series s has tail records out of the order of their points, or holding a point an
    // earlier one holds.
    uint32_t tailDisordered;
    IndexedRecord entry[RECORD_INDEX_SIZE];
    IndexedRun run[RECORD_INDEX_SERIES];
    // A place the last lookup left the reader at (the start of the record the last walk of an
    // ordered series stopped at, or the value SeekInRecord went to), where the next one mostly
    // goes on from.
    ChartStreamMark stop;
};

static_assert(sizeof(IndexedRecord) == 12 && sizeof(IndexedRun) == 16);
static_assert(sizeof(RecordIndex) ==
              16 + 12 * RECORD_INDEX_SIZE + 16 * RECORD_INDEX_SERIES + sizeof(ChartStreamMark));
static_assert(RECORD_INDEX_SERIES <= 32, "a bit of tailDisordered for each series");
