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

// Whether the rest of a cell record, after its address (both addresses for a run), has the
// layout its type gives it, reading it to the record's end.  A text is its 6 further bytes and
// its characters, a string result its length and its characters, a formula at least its value;
// the entries of a run end exactly at the record's end, the last of them on the run's last
// row.  A run entry of kind 0, whose size is not settled, ends the check of its run.
bool CellLaidOut(CharFile* f, proc* p, int type, int rest, int firstRow, int lastRow) {
    switch (type) {
    case REC_TEXT:
    case REC_STRING_RESULT: {
        const int fixed = type == REC_TEXT ? 6 : 2;
        if (rest < 2) {
            Skip(f, rest);
            return false;
        }
        const int n = GetShort(f, p) & 0xFFFF;
        Skip(f, rest - 2);
        return rest == fixed + n;
    }
    case REC_FORMULA:
    case REC_FORMULA2:
        Skip(f, rest);
        return rest >= 14;
    case REC_NUMBER_RUN: {
        static const int kTail[4] = {-1, 6, 2, 14}; // bytes after the tag, by kind
        int row = firstRow - 1;
        while (rest > 0) {
            // The entries the buffer holds whole are walked where they lie; the one it does not,
            // and one that ends the check, are taken below. An entry's size by its kind (the
            // tag and kTail's bytes, 0 for kind 0) comes from a constant rather than a load:
            // each entry's place hangs on the one before.
            uint8_t* at = f->next;
            const uint8_t* const end = at + (f->unread < rest ? f->unread : rest);
            while (at < end) {
                const unsigned tag = *at;
                const unsigned size = (0x0F030700u >> ((tag & 3) * 8)) & 0xFF;
                if (size == 0 || size > static_cast<unsigned>(end - at)) break;
                row += 1 + static_cast<int>(tag >> 3);
                at += size;
            }
            const auto walked = static_cast<int>(at - f->next);
            f->next = at;
            f->unread = static_cast<int16_t>(f->unread - walked);
            rest -= walked;
            if (rest <= 0) break;
            const int tag = xgetc(f);
            --rest;
            if (tag < 0) return false;
            const int tail = kTail[tag & 3];
            if (tail < 0 || tail > rest) {
                Skip(f, rest);
                return tail < 0;
            }
            row += 1 + (tag >> 3);
            Skip(f, tail);
            rest -= tail;
        }
        return row == lastRow;
    }
    default:
        Skip(f, rest);
        return true;
    }
}

// CellLaidOut for a record of one cell held in memory: `rest`, the bytes after the address, at
// `data`.
bool CellLaidOutAt(int type, const uint8_t* data, int rest) {
    switch (type) {
    case REC_TEXT:
    case REC_STRING_RESULT:
        return rest >= 2 && rest == (type == REC_TEXT ? 6 : 2) + (data[0] | data[1] << 8);
    case REC_FORMULA:
    case REC_FORMULA2:
        return rest >= 14;
    default:
        return true;
    }
}

// The row index as the walk of the sheet fills it: the next key to fill is row key << shift of
// column col.
struct IndexWalk {
    int col;
    int32_t key;
};

constexpr int kFirstShift = 6; // keys every 64 rows while the room lasts

void StartIndex(RowIndex& x) {
    x.sheet = -1;
    x.shift = kFirstShift;
    x.used = 0;
    x.first[0] = 0;
}

// Halves the keys: every second one of each column stays, the index of a column in turn being
// its keys 2, 4, 6, ... of the finer grid.
void CoarsenIndex(RowIndex& x, IndexWalk& w) {
    uint16_t kept = 0;
    for (int c = 0; c <= w.col; ++c) {
        const int begin = x.first[c], end = c < w.col ? x.first[c + 1] : x.used;
        x.first[c] = kept;
        for (int e = begin + 1; e < end; e += 2) x.at[kept++] = x.at[e];
    }
    x.used = kept;
    ++x.shift;
    // Keys 1 .. key - 1 were filled; of the coarser ones, those at or below half of that.
    w.key = (w.key - 1) / 2 + 1;
}

// IndexRecord for a record that reaches the next key.
void FillIndex(RowIndex& x, IndexWalk& w, CellAddr a, uint32_t start) {
    while (w.col < ROW_INDEX_COLUMNS) {
        if (w.col < a.col) {
            // The record lies past the column: its keys left fall to the column's end, where
            // the search from the column's last key finds it.
            x.first[++w.col] = x.used;
            w.key = 1;
            continue;
        }
        if (w.col > a.col || w.key << x.shift > a.row) return;
        if (x.used == ROW_INDEX_ENTRIES) {
            CoarsenIndex(x, w);
            continue;
        }
        x.at[x.used++] = start;
        ++w.key;
    }
}

// Takes a record the reading's search would consider, with the cell `a` that places it (of
// the current sheet) and its start: it fills every key not filled yet at or before that cell.
// Most records lie before the next key.
inline void IndexRecord(RowIndex& x, IndexWalk& w, CellAddr a, uint32_t start) {
    if (a.col == w.col && a.row < w.key << x.shift) return;
    FillIndex(x, w, a, start);
}

void EndIndex(RowIndex& x, IndexWalk& w, int sheet) {
    while (w.col < ROW_INDEX_COLUMNS) x.first[++w.col] = x.used;
    x.sheet = static_cast<int16_t>(sheet);
}

int32_t DefaultWidth(const proc* p) {
    return p->save.sheetDefaultWidth != -1 ? p->save.sheetDefaultWidth : p->doc.fileDefaultWidth;
}

} // namespace

namespace {

// The walk of one sheet's cells, record by record (GetColumnSpots): the column starts it finds,
// the row index it fills, the cell of the record before, the next column without a start, the
// largest row, and whether it met damage.
struct SheetWalk {
    int16_t sheet;
    uint32_t* spots;
    RowIndex* index;
    IndexWalk keys;
    CellAddr before;
    int j;
    int maxRow;
    bool malformed;
};

void StartSheetWalk(SheetWalk& w, proc* p, int sheet) {
    w.sheet = static_cast<int16_t>(sheet);
    w.spots = p->doc.fileMap + FILEMAP_COLUMN;
    for (int j = 0; j < MAX_COLUMNS; ++j) w.spots[j] = FILEMAP_ABSENT;
    w.index = &p->section.rows;
    w.keys = {0, 1};
    StartIndex(*w.index);
    w.before = {w.sheet, -1, -1};
    w.j = 0;
    w.maxRow = -1;
    w.malformed = false;
}

// Walks the record at the file's position; false where the sheet's cells end: at the end of the
// data, an end or format record, or a cell record of another sheet (the file is then anywhere
// in that record).
inline bool WalkSheetRecord(SheetWalk& w, CharFile* f, proc* p) {
    uint32_t* const spots = w.spots;
    const uint32_t start = CharTell(f);
    // A record of one cell that the buffer holds whole, with an address in the sheet, is checked
    // where it lies (most records are): the same checks as below, without reading it byte by
    // byte.
    if (f->unread >= 10) {
        const uint8_t* b = f->next;
        const int type = b[0] | b[1] << 8, length = b[2] | b[3] << 8;
        const CellAddr a{static_cast<int16_t>(I16At(b, 4) - 1),
                         static_cast<int16_t>(I16At(b, 6) - 1),
                         static_cast<int16_t>(I16At(b, 8) - 1)};
        if (type != REC_NUMBER_RUN && IsCellRecord(type) && length >= 6 &&
            4 + length <= f->unread && a.sheet == w.sheet && a.col >= 0 && a.col < MAX_COLUMNS &&
            a.row >= 0) {
            const int order = CompareCells(&a, &w.before);
            if (type == REC_STRING_RESULT ? order < 0 : order <= 0) w.malformed = true;
            if (order > 0) w.before = a;
            if (!CellLaidOutAt(type, b + 10, length - 6)) w.malformed = true;
            // The row index takes the records the reading's search considers
            // (FindCellRecord): every cell record long enough for its address(es) but a
            // string result, which belongs to the formula before it.
            if (type != REC_STRING_RESULT) IndexRecord(*w.index, w.keys, a, start);
            if (a.row > w.maxRow) w.maxRow = a.row;
            for (; a.col >= w.j; ++w.j) spots[w.j] = start;
            f->next += 4 + length;
            f->unread = static_cast<int16_t>(f->unread - 4 - length);
            return true;
        }
    }
    int type, length;
    // The first format record ends the cells, as it does for the file map and the reading (what
    // follows it is checked when the document is opened).
    if (!GetRecordHead(f, p, &type, &length) || type == REC_END || type == REC_FORMATS ||
        type == REC_FORMATS2)
        return false;
    if (!IsCellRecord(type)) {
        Skip(f, length);
        return true;
    }
    const int addressBytes = type == REC_NUMBER_RUN ? 12 : 6;
    if (length < 6) {
        w.malformed = true;
        Skip(f, length);
        return true;
    }
    CellAddr a = GetCellAddr(f, p);
    if (a.sheet != w.sheet) {
        if (a.sheet < w.sheet) w.malformed = true;
        return false;
    }
    if (length >= addressBytes && type != REC_STRING_RESULT)
        IndexRecord(*w.index, w.keys, a, start);
    int used = 6;
    if (length < addressBytes || a.col < 0 || a.col >= MAX_COLUMNS || a.row < 0) {
        w.malformed = true;
    } else {
        // A run is placed by its first cell and ends at its last; a string result belongs to
        // the formula just before it.
        CellAddr first = a;
        if (type == REC_NUMBER_RUN) first = GetCellAddr(f, p), used = 12;
        int order = CompareCells(&first, &w.before);
        if (type == REC_STRING_RESULT ? order < 0 : order <= 0) w.malformed = true;
        if (type == REC_NUMBER_RUN &&
            (first.sheet != a.sheet || first.col != a.col || first.row > a.row))
            w.malformed = true;
        if (CompareCells(&a, &w.before) > 0) w.before = a;
        if (!CellLaidOut(f, p, type, length - used, first.row, a.row)) w.malformed = true;
        used = length;
    }
    if (a.row > w.maxRow) w.maxRow = a.row;
    for (; a.col >= w.j && w.j < MAX_COLUMNS; ++w.j) spots[w.j] = start;
    Skip(f, length - used);
    return true;
}

// The walk has ended: the index is closed and the sheet's last column and largest row are the
// reading's; damage is reported.
void EndSheetWalk(SheetWalk& w, proc* p) {
    EndIndex(*w.index, w.keys, w.sheet);
    if (w.malformed) HostAbort(p, ABORT_BAD_FORM);
    p->save.lastCol = static_cast<int16_t>(w.j - 1);
    if (p->doc.headerLastCol < 0) p->save.lastCol = 0;
    p->save.maxRow = static_cast<int16_t>(w.maxRow);
    p->doc.columnSpotsSheet = w.sheet;
}

} // namespace

// Finds where each column of the current sheet starts, the sheet's last column and its largest
// row.  Every sheet starts from a cleared set of column starts, so the starts of a wider sheet
// before it are never taken for its own.
//
// The walk goes through every cell record of the sheet whatever the band, so it is where the
// cells' damage is reported, once for the sheet: a record too short for its address or with an
// address outside the sheet (passed over by the reading), a record out of order (one at or
// before the cell of the record before it, whose cells the reading leaves out), or one whose
// length disagrees with what its type holds (CellLaidOut), with reason 1;
// cells that run to the end of the data, with reason 2.
void GetColumnSpots(CharFile* f, proc* p) {
    uint32_t back = VwCharTell(f);
    SheetWalk w;
    StartSheetWalk(w, p, p->save.curSheet);
    uint32_t sheetStart = p->doc.fileMap[FILEMAP_SHEET + p->save.curSheet];
    if (sheetStart != FILEMAP_ABSENT) {
        VwCharSeek(f, static_cast<int32_t>(sheetStart), VW_SEEK_SET);
        while (WalkSheetRecord(w, f, p)) {
        }
    }
    EndSheetWalk(w, p);
    VwCharSeek(f, static_cast<int32_t>(back), VW_SEEK_SET);
}

uint32_t ColumnStart(const proc* p, int col, int row) {
    const uint32_t start = p->doc.fileMap[FILEMAP_COLUMN + col];
    const RowIndex& x = p->section.rows;
    // The index is the section's, which the host keeps with it; one that is not this sheet's,
    // or does not hold together, is not used.
    if (start == FILEMAP_ABSENT || x.sheet != p->save.curSheet || x.shift > 15 ||
        row < 1 << x.shift)
        return start;
    const int begin = x.first[col], end = x.first[col + 1];
    if (begin > end || end > x.used || x.used > ROW_INDEX_ENTRIES) return start;
    // The last key at or before the row; past the column's last key, the search goes on from
    // there to the column's end.
    const int key = row >> x.shift < end - begin ? row >> x.shift : end - begin;
    return key == 0 ? start : x.at[begin + key - 1];
}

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
    if (p->doc.mapDamage != 0) {
        HostAbort(p, p->doc.mapDamage);
        p->doc.mapDamage = 0;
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
