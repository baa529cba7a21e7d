// The two chart-record readers, the little-endian value readers on top of them, and the
// preparation of a worksheet chart's reader.
//
// In a worksheet a chart's stream starts in the payload of its 803 record of subtype 7:
//
//   u16 subtype 7, u16 chart number, u16 n, n + 4 bytes, payload to the end of the body
//
// and goes on in the payloads of the 804 records that immediately follow:
//
//   4 bytes, u16 payload size, payload (the body length less 6)
//
// The stream ends where the record after a payload is not an 804 record.
#include "chart_reader.h"

#include "chart.h"
#include "sheet_records.h"

#include <cstring>

namespace {

ChartReaderState& Reader(proc* p) {
    return p->doc.chartReader;
}

// ---- Plain reader: the stream is the file ----------------------------------------------------

int Regularxgetc(CharFile* f, proc* /*p*/) {
    return xgetc(f);
}

int Regularxseek(CharFile* f, int32_t offset, int whence, proc* /*p*/) {
    return VwCharSeek(f, offset, static_cast<int16_t>(whence));
}

int32_t Regularxtell(CharFile* f, proc* /*p*/) {
    return static_cast<int32_t>(VwCharTell(f));
}

// ---- Embedded reader -------------------------------------------------------------------------

void EndChartData(ChartReaderState& r) {
    r.graphRecordSize = -1;
    r.graphRecordPosition = 0;
}

// Two bytes, low first, 0..65535; -1 when either is missing.
int RawU16(CharFile* f) {
    int lo = xgetc(f);
    int hi = xgetc(f);
    return (lo | hi) < 0 ? -1 : lo | hi << 8;
}

// Looks at the record after the current payload.  A continuation record becomes the current
// payload, at position 0; anything else ends the chart data.  The payload's size comes from
// the record's framing (its body length less the 6 bytes before the payload), so the next
// record is always found where the framing puts it.
bool NextPayload(CharFile* f, ChartReaderState& r) {
    uint32_t header = r.payloadStart + static_cast<uint32_t>(r.graphRecordSize);
    VwCharSeek(f, static_cast<int32_t>(header), VW_SEEK_SET);
    int type = RawU16(f);
    int length = RawU16(f);
    if (type != REC_CHART_MORE || length < 6) {
        EndChartData(r);
        return false;
    }
    r.payloadStart = header + 10;
    r.payloadOffset += static_cast<uint32_t>(r.graphRecordSize);
    r.graphRecordSize = length - 6;
    r.graphRecordPosition = 0;
    return true;
}

// Brings a position at or past the end of the current payload into the continuation records
// that hold it, passing over whole payloads (also empty ones) on the way.  Every step moves to
// a later record, so the walk ends at the first record that is not a continuation at the
// latest.
void Settle(CharFile* f, ChartReaderState& r, int64_t position) {
    while (r.graphRecordSize >= 0 && position >= r.graphRecordSize) {
        position -= r.graphRecordSize;
        if (!NextPayload(f, r)) return;
    }
    if (r.graphRecordSize >= 0) r.graphRecordPosition = static_cast<int32_t>(position);
}

int graphRecordxgetc(CharFile* f, proc* p) {
    ChartReaderState& r = Reader(p);
    if (r.graphRecordSize < 0 || r.graphRecordPosition >= r.graphRecordSize) return -1;
    uint32_t at = r.payloadStart + static_cast<uint32_t>(r.graphRecordPosition);
    if (VwCharTell(f) != at) VwCharSeek(f, static_cast<int32_t>(at), VW_SEEK_SET);
    int c = xgetc(f);
    if (c < 0) {
        EndChartData(r);
        return -1;
    }
    Settle(f, r, int64_t{r.graphRecordPosition} + 1);
    return c;
}

// The payload of the chart's first record, at position 0.
void Rewind(CharFile* f, proc* p) {
    ChartReaderState& r = Reader(p);
    r.ended = 0;
    if (!r.hasChartData) {
        EndChartData(r);
        return;
    }
    VwCharSeek(f, static_cast<int32_t>(r.graphRecordTop + 2), VW_SEEK_SET);
    int length = GetShort(f, p) & 0xFFFF;
    VwCharSeek(f, 4, VW_SEEK_CUR); // subtype and chart number
    int n = GetShort(f, p) & 0xFFFF;
    int size = length - (n + 10);
    if (size < 0) {
        EndChartData(r);
        return;
    }
    r.payloadStart = r.graphRecordTop + 4 + static_cast<uint32_t>(n) + 10;
    r.payloadOffset = 0;
    r.graphRecordSize = size;
    r.graphRecordPosition = 0;
}

int graphRecordxseek(CharFile* f, int32_t offset, int whence, proc* p) {
    ChartReaderState& r = Reader(p);
    if (whence == VW_SEEK_SET) Rewind(f, p);
    if (r.graphRecordSize < 0) return 0;
    int64_t target = int64_t{r.graphRecordPosition} + offset;
    if (target < 0) {
        EndChartData(r);
        return 0;
    }
    Settle(f, r, target);
    return 0;
}

int32_t graphRecordxtell(CharFile* /*f*/, proc* p) {
    const ChartReaderState& r = Reader(p);
    return static_cast<int32_t>(r.payloadOffset + static_cast<uint32_t>(r.graphRecordPosition));
}

struct ChartReader {
    int (*getc)(CharFile* f, proc* p);
    int (*seek)(CharFile* f, int32_t offset, int whence, proc* p);
    int32_t (*tell)(CharFile* f, proc* p);
};

constexpr ChartReader kReaders[2] = {
    {Regularxgetc, Regularxseek, Regularxtell},
    {graphRecordxgetc, graphRecordxseek, graphRecordxtell},
};

const ChartReader& InForce(const proc* p) {
    return kReaders[p->doc.chartReader.embedded ? 1 : 0];
}

} // namespace

void SelectChartReader(proc* p, bool embedded) {
    ChartReaderState& r = Reader(p);
    std::memset(&r, 0, sizeof r);
    r.embedded = embedded ? 1 : 0;
    EndChartData(r);
}

int gxgetc(CharFile* f, proc* p) {
    int c = InForce(p).getc(f, p);
    if (c < 0) Reader(p).ended = 1;
    return c;
}

int gxseek(CharFile* f, int32_t offset, int whence, proc* p) {
    if (whence == VW_SEEK_SET) Reader(p).ended = 0;
    return InForce(p).seek(f, offset, whence, p);
}

int32_t gxtell(CharFile* f, proc* p) {
    return InForce(p).tell(f, p);
}

int gxseekTo(CharFile* f, uint32_t offset, proc* p) {
    const ChartReaderState& r = Reader(p);
    if (r.embedded && !r.ended && r.graphRecordSize >= 0) {
        const uint32_t here = static_cast<uint32_t>(gxtell(f, p));
        if (offset >= here) return gxseek(f, static_cast<int32_t>(offset - here), VW_SEEK_CUR, p);
    }
    return gxseek(f, static_cast<int32_t>(offset), VW_SEEK_SET, p);
}

ChartStreamMark gxmark(CharFile* f, proc* p) {
    const ChartReaderState& r = Reader(p);
    return ChartStreamMark{static_cast<uint32_t>(gxtell(f, p)), r.payloadStart, r.graphRecordSize,
                           r.graphRecordPosition};
}

// The embedded reader's state at a stream offset is the same however it got there: the payload
// that holds the offset (Settle passes over the ones that end at it), at its place in it.
void gxseekMark(CharFile* f, const ChartStreamMark& mark, proc* p) {
    ChartReaderState& r = Reader(p);
    if (!r.embedded || !r.hasChartData || mark.size < 0 || mark.position < 0 ||
        mark.position > mark.size || static_cast<uint32_t>(mark.position) > mark.at) {
        gxseek(f, static_cast<int32_t>(mark.at), VW_SEEK_SET, p);
        return;
    }
    r.ended = 0;
    r.payloadStart = mark.payloadStart;
    r.payloadOffset = mark.at - static_cast<uint32_t>(mark.position);
    r.graphRecordSize = mark.size;
    r.graphRecordPosition = mark.position;
}

bool ChartDataEnded(const proc* p) {
    return p->doc.chartReader.ended != 0;
}

int gGetShort(CharFile* f, proc* p) {
    int lo = gxgetc(f, p);
    if (lo < 0) return -1;
    int hi = gxgetc(f, p);
    if (hi < 0) hi = 0xFF;
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

bool gGetRecordHead(CharFile* f, proc* p, int* type, int* length) {
    int b[4];
    for (int& c : b) c = gxgetc(f, p);
    if ((b[0] | b[1] | b[2] | b[3]) < 0) {
        *type = -1;
        *length = 0;
        return false;
    }
    *type = b[0] | b[1] << 8;
    *length = b[2] | b[3] << 8;
    return true;
}

uint32_t gGetLong(CharFile* f, proc* p) {
    uint32_t lo = static_cast<uint16_t>(gGetShort(f, p));
    uint32_t hi = static_cast<uint16_t>(gGetShort(f, p));
    return lo | hi << 16;
}

double gGetDouble(CharFile* f, proc* p) {
    uint64_t bits = 0;
    bool complete = true;
    for (int i = 0; i < 8; ++i) {
        int c = gxgetc(f, p);
        if (c < 0) complete = false;
        bits |= static_cast<uint64_t>(c & 0xFF) << (8 * i);
    }
    if (!complete || (bits >> 52 & 0x7FF) == 0x7FF) return 0.0;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

LineAttr getLineAttribs(CharFile* f, proc* p) {
    LineAttr a{};
    a.colour = gGetLong(f, p);
    if (a.colour & 0xFF000000u) a.colour = 0;
    a.width = gGetLong(f, p);
    int style = gxgetc(f, p);
    int visible = gxgetc(f, p);
    a.style = static_cast<uint8_t>(style < 0 ? 0 : style);
    a.visible = static_cast<uint16_t>(visible < 0 ? 0 : visible);
    return a;
}

Attribs getAttribs(CharFile* f, proc* p) {
    Attribs a;
    a.line = getLineAttribs(f, p);
    a.fill = getLineAttribs(f, p);
    return a;
}

namespace {

// "Chart " and the number in decimal.
void BuildSectionName(char* name, uint16_t number) {
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number = static_cast<uint16_t>(number / 10);
    } while (number != 0);
    std::memcpy(name, "Chart ", 6);
    int at = 6;
    while (n > 0) name[at++] = digits[--n];
    name[at] = '\0';
}

static_assert(sizeof "Chart 65535" <= CHART_SECTION_NAME_SIZE);

} // namespace

int InitGraphIO(proc* p, bool forSection) {
    if (forSection) std::memset(&p->section, 0, sizeof p->section);
    ChartReaderState& r = Reader(p);
    r.hasChartData = 0;
    EndChartData(r);

    CharFile* f = p->doc.file;
    uint32_t charts = p->doc.fileMap[FILEMAP_CHARTS];
    if (f == nullptr || charts == FILEMAP_ABSENT || p->save.currentChart < 0) return -1;

    // The settings record of the chart: the one of the (currentChart + 1)-th chart number, in
    // the order of the settings records, counted as the charts were counted when the document
    // was opened (by the number's low byte, 1 to 255): a definition repeated, or one numbered
    // 0, takes no place of its own, so that no chart counted is left out for it.
    VwCharSeek(f, static_cast<int32_t>(charts), VW_SEEK_SET);
    uint8_t taken[256] = {};
    int seen = 0;
    bool found = false;
    uint16_t number = 0;
    SheetRecord rec;
    while (!found && FindSheetRecord(REC_CHART, false, f, p, &rec)) {
        if (rec.length >= 4 && GetShort(f, p) == CHART_SETTINGS) {
            const auto n = static_cast<uint16_t>(GetShort(f, p));
            const uint8_t low = n & 0xFF;
            if (low != 0 && !taken[low]) {
                taken[low] = 1;
                if (seen++ == p->save.currentChart) number = n, found = true;
            }
        }
        SkipToRecordEnd(f, rec);
    }
    if (!found) return -1;
    if (forSection) {
        p->section.chart.chartNumber = static_cast<int16_t>(number);
        BuildSectionName(p->section.sectionName, number);
    }

    // The chart's first data record.
    VwCharSeek(f, static_cast<int32_t>(charts), VW_SEEK_SET);
    while (FindSheetRecord(REC_CHART, false, f, p, &rec)) {
        if (rec.length >= 4 && GetShort(f, p) == CHART_DATA &&
            static_cast<uint16_t>(GetShort(f, p)) == number) {
            r.graphRecordTop = rec.dataStart - 4;
            r.hasChartData = 1;
            gxseek(f, 0, VW_SEEK_SET, p);
            return 0;
        }
        SkipToRecordEnd(f, rec);
    }
    return 0;
}
