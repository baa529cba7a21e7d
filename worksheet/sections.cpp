// Starting a section: a sheet's kind, name, date base, column starts, widths and size, or a
// chart's drawing set-up.
#include "chart/model/chart.h"
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "worksheet.h"

#include <cstring>

namespace {

// A width in thousandths of a character, scaled by 2/3 when its flag is 0.
int32_t ScaledWidth(int32_t w, int flag) {
    return flag == 0 ? static_cast<int32_t>(int64_t{w} * 2 / 3) : w;
}

void ReportColumn(proc* p, int col, int32_t thousandths) {
    ColumnInfo info{};
    info.recordSize = sizeof(ColumnInfo);
    // A negative width is damage; it shows as no width rather than as four billion characters.
    int64_t chars = (int64_t{thousandths} + 500) / 1000;
    info.width = chars < 0 ? 0u : static_cast<uint32_t>(chars);
    NumberToLetters(col, info.name);
    HostColumnInfo(p, &info);
}

int32_t DefaultWidth(const proc* p) {
    return p->save.sheetDefaultWidth != -1 ? p->save.sheetDefaultWidth : p->doc.fileDefaultWidth;
}

} // namespace

// Reports the columns of the current sheet with their widths and names, then the sheet's size.
// The column records form one group before the cells; the scan ends at the first cell or
// format record, so a sheet costs no walk through the cells of the file.  Every sheet walks
// the whole group again: at most 256 walks of the column records per document.
void GetColumnInfo(CharFile* f, proc* p) {
    uint32_t back = VwCharTell(f);
    p->doc.fileDefaultWidth = 8000;
    p->save.sheetDefaultWidth = -1;
    const int lastCol = p->save.lastCol;
    int j = 0;
    VwCharSeek(f, static_cast<int32_t>(p->doc.fileMap[FILEMAP_COLUMNS]), VW_SEEK_SET);
    HostColumnsBegin(p);
    uint8_t data[44];
    for (;;) {
        int type, length;
        if (!GetRecordHead(f, p, &type, &length) || type == REC_END || IsCellRecord(type) ||
            type == REC_FORMATS || type == REC_FORMATS2)
            break;
        if (type != REC_COLUMNS) {
            Skip(f, length);
            continue;
        }
        int kind = length > 0 ? xgetc(f) : -1;
        if (kind == -1) {
            HostAbort(p, ABORT_DATA_ENDED);
            break;
        }
        // The fields are read from a copy of the record's first bytes; a record too short for
        // its kind's fields is passed over.
        int have = length < static_cast<int>(sizeof data) ? length : static_cast<int>(sizeof data);
        data[0] = static_cast<uint8_t>(kind);
        int got = 1;
        for (int c; got < have && (c = xgetc(f)) >= 0; ++got) data[got] = static_cast<uint8_t>(c);
        Skip(f, length - got);
        if (kind == 11 && got >= 34) {
            p->doc.fileDefaultWidth = ScaledWidth(I32At(data, 25), data[33]);
        } else if (kind == 8 && got >= 44 && I16At(data, 9) - 1 == p->save.curSheet) {
            p->save.sheetDefaultWidth = ScaledWidth(I32At(data, 35), data[43]);
        } else if (kind == 1 && got >= 21 && I16At(data, 9) - 1 == p->save.curSheet) {
            int k = I16At(data, 11) - 1;
            for (; j < k && j <= lastCol; ++j) ReportColumn(p, j, DefaultWidth(p));
            if (k == j && j <= lastCol) {
                int32_t w = I32At(data, 15);
                if (w < 0) w = DefaultWidth(p);
                ReportColumn(p, j, ScaledWidth(w, data[20]));
                ++j;
            }
        }
    }
    // Columns after the last column record take the default width too, as the ones between
    // column records do.
    for (; j <= lastCol; ++j) ReportColumn(p, j, DefaultWidth(p));
    HostColumnsEnd(p);
    SheetInfo info{};
    info.recordSize = sizeof(SheetInfo);
    info.rows = static_cast<uint32_t>(p->save.maxRow + 1);
    info.third = 1;
    HostSheetInfo(p, &info);
    VwCharSeek(f, static_cast<int32_t>(back), VW_SEEK_SET);
}

int32_t VwStreamSection(CharFile* file, proc* p) {
    p->doc.file = file;
    HostSectionKind(p, p->save.sectionKind);
    if (p->save.sectionKind == SECTION_DRAWING) {
        p->save.chartDone = 0;
        for (;;) {
            DoVectorSection(p);
            if (p->section.chart.categoryCount != 0) break;
            if (++p->save.currentChart >= p->doc.chartCount) break;
        }
        if (p->section.sectionName[0] != '\0') HostSectionName(p, p->section.sectionName);
        return 0;
    }
    SheetNumberToName(p);
    HostSectionName(p, p->section.sectionName);
    HostDateBase(p, DATE_BASE_1899, 0);
    for (int reason = 0; p->doc.mapDamage != 0; ++reason) {
        const auto bit = static_cast<uint16_t>(1u << reason);
        if ((p->doc.mapDamage & bit) == 0) continue;
        p->doc.mapDamage = static_cast<uint16_t>(p->doc.mapDamage & ~bit);
        HostAbort(p, reason);
    }
    GetColumnSpots(file, p);
    if (p->doc.fileMap[FILEMAP_COLUMNS] != FILEMAP_ABSENT) GetColumnInfo(file, p);
    p->save.curCol = 0;
    p->save.curRow = -1;
    p->save.pendingValid = 0;
    p->save.curPos = p->doc.fileMap[FILEMAP_SHEET + p->save.curSheet];
    VwCharSeek(file, static_cast<int32_t>(p->save.curPos), VW_SEEK_SET);
    return 0;
}
