// Opening a document: the protection check, the file map of a worksheet, the chart count, and
// the small stream entry points.
#include "chart/model/chart.h"
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "worksheet.h"

#include <cstring>

namespace {

// The initial state of a document: everything absent or zero, a sheet section first, and the
// chart font at its defaults.
void InitStructs(proc* p) {
    for (uint32_t& spot : p->doc.fileMap) spot = FILEMAP_ABSENT;
    p->save.sectionKind = SECTION_SHEET;
    p->save.currentChart = 0;
    p->doc.columnSpotsSheet = -1;
    p->doc.aheadSheet = -1;
    HostFont& font = p->doc.chartFont;
    font.fontHeight = 300;
    font.byte17 = 16;
    std::memcpy(font.fontFace, "Arial", sizeof "Arial");
}

// Finds the next record of a type from here.  A group that is missing does not hide the ones
// after it: the file goes back to where the search began.
int FindFromHere(int type, CharFile* f, proc* p) {
    uint32_t at = VwCharTell(f);
    int n = GoToNextRecordType(type, 0, f, p);
    if (n < 0) VwCharSeek(f, static_cast<int32_t>(at), VW_SEEK_SET);
    return n;
}

} // namespace

int CheckForEncryption(CharFile* f, proc* p) {
    VwCharSeek(f, 0, VW_SEEK_SET);
    int n = GoToNextRecordType(REC_HEADER, 1, f, p);
    if (n < 0) {
        HostAbort(p, ABORT_BAD_FORM);
        return 0;
    }
    // A header too short to hold the password word holds no password.
    if (n < 54) return 0;
    Skip(f, 52);
    // A file that ends before the password word is cut short, not protected.
    int lo = xgetc(f);
    int hi = lo < 0 ? -1 : xgetc(f);
    if (hi < 0) {
        HostAbort(p, ABORT_DATA_ENDED);
        return HEADER_CUT;
    }
    Skip(f, n - 54);
    return (lo | hi) != 0;
}

// Walks the chart records that follow the 801 record and counts the distinct low bytes 1..255
// of the chart numbers among the chart definitions (803 records whose first word is 5): the
// ranges and strings of a chart name it by that byte.  A definition of a chart numbered a
// multiple of 256, or with the low byte of another chart's number, is the file contradicting
// itself: that chart cannot be told apart, is left out, and is reported.  (A definition
// repeated with the same number is the same chart, and one numbered 0 names none.)  Returns
// where the walk ended: the start of the first record that is not a chart record.
uint32_t CountGraphs(CharFile* f, proc* p) {
    uint32_t start = VwCharTell(f);
    uint32_t end = start;
    uint16_t taker[256] = {}; // the chart number that took each low byte
    p->doc.chartCount = 0;
    for (int type, n; GetRecordHead(f, p, &type, &n);) {
        if (type != REC_CHART && type != REC_CHART_MORE) break;
        int used = 0;
        if (type == REC_CHART && n >= 3) {
            int kind = GetShort(f, p);
            int number = xgetc(f);
            used = 3;
            const int high = n >= 4 && number >= 0 ? xgetc(f) : 0;
            if (n >= 4) used = 4;
            if (high > 0) number |= high << 8;
            const int low = number & 0xFF;
            if (kind == 5 && number > 0 && (low == 0 || (taker[low] != 0 && taker[low] != number)))
                MapDamage(p, ABORT_CHART_NUMBER_TAKEN);
            if (kind == 5 && number > 0 && low > 0 && taker[low] == 0) {
                taker[low] = static_cast<uint16_t>(number);
                ++p->doc.chartCount;
            }
        }
        Skip(f, n - used);
        end = VwCharTell(f);
    }
    VwCharSeek(f, static_cast<int32_t>(start), VW_SEEK_SET);
    return end;
}

// Records where each group of records starts: user formats, charts, column information, the
// cells of every sheet and the format records; counts the sheets and the charts.
void GetSeekSpots(CharFile* f, proc* p) {
    uint32_t* map = p->doc.fileMap;
    VwCharSeek(f, 0, VW_SEEK_SET);
    int n = FindFromHere(REC_SHEET_INFO, f, p);
    // Without worksheet information, or one too short for its counts, the sheets are counted
    // from the cells, and no column count applies.
    p->doc.lastSheet = -1;
    p->doc.headerLastCol = MAX_COLUMNS - 1;
    if (n >= 0) {
        uint32_t end = VwCharTell(f) + static_cast<uint32_t>(n);
        if (n >= 35) {
            Skip(f, 29);
            int sheets = GetShort(f, p);
            int columns = GetShort(f, p) & 0xFFFF;
            p->doc.lastSheet =
                static_cast<int16_t>(sheets - 1 > MAX_SHEETS - 1 ? MAX_SHEETS - 1 : sheets - 1);
            p->doc.headerLastCol = columns - 1;
        }
        VwCharSeek(f, static_cast<int32_t>(end), VW_SEEK_SET);
    }

    if ((n = FindFromHere(REC_USER_FORMATS, f, p)) >= 0) {
        map[FILEMAP_USER_FORMATS] = VwCharTell(f) - 4;
        Skip(f, n);
    }
    if ((n = FindFromHere(REC_BEFORE_CHARTS, f, p)) >= 0) Skip(f, n);
    // The 802 record follows the chart records: one that comes later, after a record of
    // another type, means that the walk of the charts ended too early (the charts after that
    // record are not read), and is reported.
    uint32_t chartsEnd = FILEMAP_ABSENT;
    if ((n = FindFromHere(REC_CHARTS, f, p)) >= 0) {
        map[FILEMAP_CHARTS] = VwCharTell(f) - 4;
        Skip(f, n);
        chartsEnd = CountGraphs(f, p);
    }
    if ((n = FindFromHere(REC_AFTER_CHARTS, f, p)) >= 0) {
        if (chartsEnd != FILEMAP_ABSENT && VwCharTell(f) - 4 != chartsEnd)
            MapDamage(p, ABORT_BAD_FORM);
        Skip(f, n);
        int type, length;
        bool whole = GetRecordHead(f, p, &type, &length);
        if (whole && type == REC_AFTER_CHARTS2)
            Skip(f, length);
        else if (whole)
            VwCharSeek(f, -4, VW_SEEK_CUR);
    }
    if ((n = FindFromHere(REC_COLUMNS, f, p)) >= 0) {
        map[FILEMAP_COLUMNS] = VwCharTell(f) - 4;
        Skip(f, n);
    }
    MapCells(f, p);
}

int32_t VwStreamOpen(CharFile* file, int16_t filterId, void* /*ignored*/, VwOpenInfo* info,
                     proc* p) {
    std::memset(p, 0, VW_STATE_SIZE);
    InitStructs(p);
    p->doc.extensions = HostExtensions(p, VW_EXT_CELL_FLAGS);
    p->doc.filterId = filterId;
    p->doc.file = file;
    if (filterId == VW_FILTER_WORKSHEET) {
        int locked = CheckForEncryption(file, p);
        if (locked == HEADER_CUT) return VW_FAIL;
        if (locked) return VW_PROTECTED;
        GetSeekSpots(file, p);
        SelectChartReader(p, true);
    } else {
        SelectChartReader(p, false);
        p->save.sectionKind = SECTION_DRAWING;
        p->doc.chartCount = 1;
    }
    if (info != nullptr) info->opened = 1;
    return 0;
}

int32_t VwStreamTell(CharFile* /*file*/, void* /*ignored*/) {
    return 0;
}

int32_t VwStreamSeek(CharFile* file, const uint32_t* offset) {
    return VwCharSeek(file, static_cast<int32_t>(*offset), VW_SEEK_SET) == 0 ? 0 : -1;
}

void VwStreamClose(CharFile* /*file*/, proc* /*p*/) {}
