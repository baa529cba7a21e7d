// The cell stream: every position of the host's row band, column by column, each delivered as
// the cell the file holds there or as an empty cell, each followed by a chance to stop.
//
// The reading position lives in the save data: curSheet, curCol and curRow name the cell
// delivered last, curPos the start of a record at or before the record that holds the next
// cell.  A read call always continues from there, so reading resumes exactly where it stopped
// whether or not the host wrote a checkpoint back, and wherever the host left the file.
#include "chart/model/chart.h"
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "worksheet.h"

namespace {

enum SheetResult { SHEET_STOPPED, SHEET_ENDED };

// Finds, from the file's position, the first cell record whose positioning address (for a run
// its last cell) is at or after the current position, comparing whole addresses; records of
// other types are passed over.  A string result belongs to the formula before it and is read
// with that formula, so it is passed over here too.  Where the cells of the file end (an end
// record, a format record, the end of the data) the record found has type -1.  The file is left
// after the record's address(es) and curPos names the record's start.
void FindCellRecord(CharFile* f, proc* p, CellRecord& rec) {
    const CellAddr pos{p->save.curSheet, p->save.curCol, p->save.curRow};
    for (;;) {
        uint32_t start = CharTell(f);
        int type, length;
        // The end of the data is reported by the walk of the sheet's cells at its start.
        if (!ReadRecordHead(f, &type, &length) || type == REC_END || type == REC_FORMATS ||
            type == REC_FORMATS2) {
            rec.type = -1;
            rec.start = start;
            p->save.curPos = start;
            return;
        }
        int addressBytes = type == REC_NUMBER_RUN ? 12 : 6;
        if (!IsCellRecord(type) || type == REC_STRING_RESULT || length < addressBytes) {
            Skip(f, length);
            continue;
        }
        CellAddr a = GetCellAddr(f, p);
        if (CompareCells(&a, &pos) < 0) {
            Skip(f, length - 6);
            continue;
        }
        rec.type = static_cast<int16_t>(type);
        rec.length = static_cast<uint16_t>(length);
        rec.start = start;
        rec.first = a;
        rec.lastRow = a.row;
        if (type == REC_NUMBER_RUN) rec.first.row = GetCellAddr(f, p).row;
        p->save.curPos = start;
        return;
    }
}

// Moves the position past the cell delivered last: down the column, else to the top of the
// band in the next column, whose cells are then searched from the column's start.  A position
// before the band starts the band again at the first column.  False after the last column.
bool NextPosition(int16_t firstRow, int16_t lastRow, CharFile* f, proc* p) {
    SaveData& s = p->save;
    if (s.curRow + 1 > lastRow) {
        if (++s.curCol > s.lastCol) return false;
        s.curRow = firstRow;
    } else if (s.curRow + 1 < firstRow) {
        s.curCol = 0;
        s.curRow = firstRow;
    } else {
        ++s.curRow;
        return true;
    }
    s.pendingValid = 0;
    // A column without cells (column 0 of a sheet without any) has no start: its cells, if the
    // file held any, would follow the sheet's start.
    uint32_t at = ColumnStart(p, s.curCol, s.curRow);
    if (at == FILEMAP_ABSENT) at = p->doc.fileMap[FILEMAP_SHEET + s.curSheet];
    if (at == FILEMAP_ABSENT) {
        s.pending.type = -1;
        s.pendingValid = 1;
        return true;
    }
    SeekTo(f, at);
    return true;
}

// Delivers the cells of the current sheet from the position after the cell delivered last.
SheetResult ReadCells(int16_t firstRow, int16_t lastRow, CharFile* f, proc* p) {
    SaveData& s = p->save;
    if (firstRow < 0) firstRow = 0;
    if (firstRow > lastRow) return SHEET_ENDED;
    if (p->doc.columnSpotsSheet != s.curSheet) GetColumnSpots(f, p);

    // The record found before the stop is taken up again as it was; without one the search
    // starts from curPos, a record boundary at or before the next cell's record.
    SeekTo(f, s.curPos);
    if (!NextPosition(firstRow, lastRow, f, p)) return SHEET_ENDED;

    CellRecord& rec = s.pending;
    if (s.pendingValid && rec.type != -1)
        SeekTo(f, rec.start + 4 + (rec.type == REC_NUMBER_RUN ? 12u : 6u));
    for (;;) {
        if (!s.pendingValid) {
            FindCellRecord(f, p, rec);
            s.pendingValid = 1;
            s.runResume = 0;
        }
        bool inColumn =
            rec.type != -1 && rec.first.sheet == s.curSheet && rec.first.col == s.curCol;
        if (inColumn && s.curRow > rec.lastRow) {
            // A damaged run whose first row lies after its last: nothing of it is here.
            SeekTo(f, RecordEnd(rec));
            s.pendingValid = 0;
            continue;
        }
        if (inColumn && rec.first.row <= s.curRow) {
            int r = CELLS_GO_ON;
            switch (rec.type) {
            case REC_NUMBER_RUN:
                r = PutNumberCell(lastRow, rec, f, p);
                break;
            case REC_TEXT:
                r = PutTextCell(rec, f, p);
                break;
            case REC_FORMULA:
            case REC_FORMULA2:
                r = PutFormulaCell(rec, f, p);
                break;
            default:
                PutEmptyCell(p);
                r = HostBreak(p, BREAK_CELL) == 1 ? CELLS_STOP : CELLS_GO_ON;
                SeekTo(f, RecordEnd(rec));
                break;
            }
            // A record stopped in is taken up again by the next call; one delivered is used up.
            if (r == CELLS_STOP) return SHEET_STOPPED;
            s.pendingValid = 0;
        } else {
            // Nothing here: the record found lies further on (possibly after the band, in a
            // later column or sheet) or the cells have ended.
            PutEmptyCell(p);
            if (HostBreak(p, BREAK_CELL) == 1) return SHEET_STOPPED;
        }
        if (!NextPosition(firstRow, lastRow, f, p)) return SHEET_ENDED;
    }
}

// Moves on to the next section: the next sheet, else the first chart, else the document ends.
void NextSection(proc* p) {
    SaveData& s = p->save;
    ++s.curSheet;
    if (s.curSheet <= p->doc.lastSheet) {
        s.sectionKind = SECTION_SHEET;
        s.curCol = 0;
        s.curRow = 0;
        s.curPos = p->doc.fileMap[FILEMAP_SHEET + s.curSheet];
        s.pendingValid = 0;
        HostBreak(p, BREAK_SECTION_END);
    } else if (s.currentChart < p->doc.chartCount) {
        s.sectionKind = SECTION_DRAWING;
        s.chartDone = 0;
        HostBreak(p, BREAK_SECTION_END);
    } else {
        HostBreak(p, BREAK_LAST_SECTION_END);
    }
}

} // namespace

void PutEmptyCell(proc* p) {
    DataCell cell{};
    cell.recordSize = sizeof(DataCell);
    cell.valueKind = VALUE_EMPTY;
    HostDataCell(p, &cell);
}

int32_t VwStreamRead(CharFile* file, proc* p) {
    p->doc.file = file;
    SaveData& s = p->save;
    if (s.sectionKind == SECTION_DRAWING) {
        if (s.chartDone == 0 && s.currentChart < p->doc.chartCount && ChartDone(p) != 0) return 0;
        // A section whose charts all had nothing to draw ends like a drawn one.
        bool more = s.currentChart < p->doc.chartCount;
        HostBreak(p, more && s.chartDone == 1 ? BREAK_SECTION_END : BREAK_LAST_SECTION_END);
        return 0;
    }
    uint32_t band = HostQuery(p, QUERY_ROW_BAND);
    auto firstRow = static_cast<int16_t>(band & 0xFFFF);
    auto lastRow = static_cast<int16_t>(band >> 16);
    if (ReadCells(firstRow, lastRow, file, p) == SHEET_ENDED) NextSection(p);
    return 0;
}
