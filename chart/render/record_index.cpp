#include "record_index.h"

#include "chart/model/chart_reader.h"

#include <cstdint>

namespace {

// One walk of the chart records from `from` (a stream offset of a record), calling take(r)
// for every record of the kind that holds something, in stream order, until take returns
// false or the records end.
template <class Take>
void WalkRecords(IndexedKind kind, uint32_t from, CharFile* f, proc* p, Take take) {
    const int wanted = kind == IndexedKind::seriesData ? CREC_SERIES_DATA : CREC_DATA_LABEL;
    gxseek(f, static_cast<int32_t>(from), VW_SEEK_SET, p);
    for (uint32_t at = from;;) {
        int type, length;
        if (!gGetRecordHead(f, p, &type, &length) || type == CREC_END || ChartDataEnded(p)) return;
        if (type == wanted && length >= 5) {
            const int s = gxgetc(f, p);
            const int a = gGetShort(f, p);
            const int b = gGetShort(f, p);
            if (ChartDataEnded(p)) return;
            IndexedRecord r{
                at + 9, 0, 1, static_cast<uint8_t>(s), 0, static_cast<uint16_t>(length - 5)};
            if (kind == IndexedKind::seriesData) {
                const int room = (length - 5) / 8;
                r.first = static_cast<int16_t>(b);
                r.count = static_cast<int16_t>(a < room ? a : room);
            } else {
                r.first = static_cast<int16_t>(a);
            }
            if (r.count > 0 && !take(r)) return;
            gxseek(f, length - 5, VW_SEEK_CUR, p);
        } else {
            gxseek(f, length, VW_SEEK_CUR, p);
        }
        at += 4 + static_cast<uint32_t>(length);
    }
}

bool Holds(const IndexedRecord& r, int series, int point) {
    const int64_t index = int64_t{point} - r.first;
    return r.series == series && index >= 0 && index < r.count;
}

void TakeIndex(RecordIndex& x, IndexedKind kind, CharFile* f, proc* p) {
    const ChartReaderState& r = p->doc.chartReader;
    const uint32_t key = r.embedded ? r.graphRecordTop : 0;
    if (x.valid && x.key == key) return;
    x = RecordIndex{};
    x.valid = 1;
    x.key = key;
    WalkRecords(kind, 0, f, p, [&](const IndexedRecord& record) {
        if (x.entries == RECORD_INDEX_SIZE) {
            x.tailFrom = record.at - 9;
            return false;
        }
        x.entry[x.entries++] = record;
        return true;
    });
}

// Walks the records past the index for `point` of `series`.  The earliest record holding the
// point answers it and every later point it holds, up to the first point of any record of
// the series met before it (that record holds those points and comes earlier).  With no
// record holding the point, the points up to the nearest later first point have none.
IndexedRun TailRun(const RecordIndex& x, IndexedKind kind, int series, int point, CharFile* f,
                   proc* p) {
    IndexedRun run{static_cast<int16_t>(point), INT16_MAX, {}};
    WalkRecords(kind, x.tailFrom, f, p, [&](const IndexedRecord& r) {
        if (r.series != series) return true;
        if (r.first > point) {
            if (r.first < run.end) run.end = r.first;
            return true;
        }
        if (!Holds(r, series, point)) return true;
        const int end = r.first + r.count;
        if (end < run.end) run.end = static_cast<int16_t>(end);
        run.record = r;
        return false;
    });
    return run;
}

} // namespace

// A chart costs one walk of its records for the index plus a look through at most
// RECORD_INDEX_SIZE entries per lookup.  Not linear: past the index, each run of points one
// record answers (or none does) costs a walk of the records after the index, and a series has
// at most twice as many runs as it has records there plus one, so such a chart costs up to
// (2 x records past the index + 23) walks of them, whatever its number of points.
bool FindIndexedRecord(RecordIndex& x, IndexedKind kind, int series, int point, CharFile* f,
                       proc* p, IndexedRecord* found) {
    TakeIndex(x, kind, f, p);
    for (int i = 0; i < x.entries; ++i) {
        if (Holds(x.entry[i], series, point)) {
            *found = x.entry[i];
            return true;
        }
    }
    if (x.tailFrom == 0 || series < 0 || series >= RECORD_INDEX_SERIES || point < 0 ||
        point >= INT16_MAX)
        return false;
    IndexedRun& run = x.run[series];
    if (point < run.from || point >= run.end) run = TailRun(x, kind, series, point, f, p);
    *found = run.record;
    return run.record.at != 0;
}
