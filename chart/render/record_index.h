// Lookups of chart records by series and point through a RecordIndex (draw_state.h): the
// series-data records, which hold a run of points' values, and the stored data labels, which
// hold one point's text.  A record earlier in the stream wins over a later one for the points
// both hold.
#pragma once

#include "interface/proc.h"

enum class IndexedKind {
    seriesData, // 0x2009: u8 series, i16 count n, i16 first point, n doubles
    dataLabel,  // 0x200A: u8 series, i16 point, 2 bytes, the text
};

// The record that holds `point` of `series`, or false when none does.  The index is taken on
// first use for the chart stream in force.
bool FindIndexedRecord(RecordIndex& index, IndexedKind kind, int series, int point, CharFile* f,
                       proc* p, IndexedRecord* found);
// To stream offset `offset` within a record the index found: from the index's mark when that
// lies at or before it (in a worksheet chart, without the walk through the continuation records
// before the mark), and the place is marked for the next seek.
void SeekInRecord(RecordIndex& index, uint32_t offset, CharFile* f, proc* p);
