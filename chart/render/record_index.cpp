#include "record_index.h"

#include "chart/model/chart_reader.h"

#include <cstdint>

namespace {

// To stream offset `to`: from `mark` when it lies at or before it, else as gxseekTo goes.
void SeekFromMark(const ChartStreamMark& mark, uint32_t to, CharFile* f, proc* p) {
    if (mark.at != 0 && mark.at <= to) {
        gxseekMark(f, mark, p);
        if (to > mark.at) gxseek(f, static_cast<int32_t>(to - mark.at), VW_SEEK_CUR, p);
    } else {
        gxseekTo(f, to, p);
    }
}

// One walk of the chart records from `from` (a stream offset of a record), calling take(r)
// for every record of the kind that holds something, in stream order, until take returns
// false or the records end.  With `marks`, the walk goes there from marks->at when that lies
// at or before `from`, and a walk that take stops marks the start of the record it stopped at.
template <class Take>
void WalkRecords(IndexedKind kind, uint32_t from, CharFile* f, proc* p, Take take,
                 ChartStreamMark* marks = nullptr) {
    const int wanted = kind == IndexedKind::seriesData ? CREC_SERIES_DATA : CREC_DATA_LABEL;
    if (marks != nullptr)
        SeekFromMark(*marks, from, f, p);
    else
        gxseek(f, static_cast<int32_t>(from), VW_SEEK_SET, p);
    for (uint32_t at = from;;) {
        const ChartStreamMark here = marks != nullptr ? gxmark(f, p) : ChartStreamMark{};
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
            if (r.count > 0 && !take(r)) {
                if (marks != nullptr && here.at == at) *marks = here;
                return;
            }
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

// One walk of the tail, marking each series whose records there are not in the order of their
// points or hold a point an earlier record of the series holds.
uint32_t DisorderedSeries(const RecordIndex& x, IndexedKind kind, CharFile* f, proc* p) {
    int32_t ends[RECORD_INDEX_SERIES];
    for (int32_t& e : ends) e = INT32_MIN;
    uint32_t disordered = 0;
    WalkRecords(kind, x.tailFrom, f, p, [&](const IndexedRecord& r) {
        if (r.series >= RECORD_INDEX_SERIES) return true;
        if (r.first < ends[r.series]) disordered |= 1u << r.series;
        ends[r.series] = int32_t{r.first} + r.count;
        return true;
    });
    return disordered;
}

// TailRun for a series whose tail records are in order: the first record of the series from
// `from` on that ends after the point either holds it or begins the next run, and none after
// it holds the point.  Every record of the series before `from` ends at or before the point.
IndexedRun OrderedTailRun(RecordIndex& x, uint32_t from, IndexedKind kind, int series, int point,
                          CharFile* f, proc* p) {
    IndexedRun run{static_cast<int16_t>(point), INT16_MAX, {}};
    WalkRecords(
        kind, from, f, p,
        [&](const IndexedRecord& r) {
            if (r.series != series || r.first + r.count <= point) return true;
            if (r.first > point) {
                run.end = r.first;
                run.record.at = r.at;
            } else {
                const int end = r.first + r.count;
                if (end < run.end) run.end = static_cast<int16_t>(end);
                run.record = r;
            }
            return false;
        },
        &x.stop);
    return run;
}

} // namespace

void SeekInRecord(RecordIndex& x, uint32_t offset, CharFile* f, proc* p) {
    SeekFromMark(x.stop, offset, f, p);
    x.stop = gxmark(f, p);
}

// A chart costs one walk of its records for the index plus a look through at most
// RECORD_INDEX_SIZE entries per lookup.  Past the index, one more walk of the records there
// tells the series whose records come in order; such a series asked for its points in order
// (as a drawing asks) walks the records there once, the walk of each run going on from where
// the last one ended (in a worksheet chart from the reader's state where the last walk of any
// series stopped, not through the continuation records from the first).  Not linear for the
// others: each run of points one record answers (or none does) costs a walk of the records
// after the index, and a series has at most twice as many runs as it has records there plus
// one, so such a series costs up to (2 x records past the index + 1) walks of them, whatever
// its number of points.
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
    if (point < run.from || point >= run.end) {
        if (!x.tailChecked) {
            x.tailDisordered = DisorderedSeries(x, kind, f, p);
            x.tailChecked = 1;
        }
        if (x.tailDisordered & 1u << series) {
            run = TailRun(x, kind, series, point, f, p);
        } else {
            // Every record of the series before the one the last run ended at ends at or before
            // that run's first point: a later point walks on from that record, an earlier one
            // from the start of the tail.
            const bool onwards = run.from < run.end && point >= run.from && run.record.at != 0;
            run = OrderedTailRun(x, onwards ? run.record.at - 9 : x.tailFrom, kind, series, point,
                                 f, p);
        }
    }
    *found = run.record;
    return run.record.count > 0;
}
