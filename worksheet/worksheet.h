// The worksheet reader's internal routines: opening and the file map, sheet sections and
// columns, the cell stream and its emitters, and cell formats.
#pragma once

#include "interface/proc.h"
#include "records.h"

// ---- Opening and the file map ------------------------------------------------------------

// Nonzero when the worksheet is password-protected, HEADER_CUT (reported with HostAbort reason
// 2) when the file ends inside the header, before the password word.
enum { HEADER_CUT = -1 };
int CheckForEncryption(CharFile* f, proc* p);
void GetSeekSpots(CharFile* f, proc* p);
uint32_t CountGraphs(CharFile* f, proc* p);
// The file map's walk of the cells, from where they begin: where each sheet's cells start.
void MapCells(CharFile* f, proc* p);

// Notes damage of the file map for the first section to report, each reason once.
inline void MapDamage(proc* p, int reason) {
    p->doc.mapDamage = static_cast<uint16_t>(p->doc.mapDamage | 1u << reason);
}

// True for the record types that carry one or more cells.
inline bool IsCellRecord(int type) {
    switch (type) {
    case REC_NUMBER_RUN:
    case REC_TEXT:
    case REC_FORMULA:
    case REC_FORMULA2:
    case REC_STRING_RESULT:
    case REC_BLANK:
        return true;
    default:
        return false;
    }
}

// Whether a formula's 10-byte value is the string-result marker (exponent all ones, top
// mantissa byte 0): the value is a string, held in the string-result record right after it.
inline bool IsStringResultMarker(const uint8_t* value) {
    return value[7] == 0x00 && value[8] == 0xFF && (value[9] == 0x7F || value[9] == 0xFF);
}

// Reads a stored cell address (each component stored plus one).
inline CellAddr GetCellAddr(CharFile* f, proc* p) {
    CellAddr a;
    a.sheet = static_cast<int16_t>(GetShort(f, p) - 1);
    a.col = static_cast<int16_t>(GetShort(f, p) - 1);
    a.row = static_cast<int16_t>(GetShort(f, p) - 1);
    return a;
}

// ---- Sheet sections ------------------------------------------------------------------------

void GetColumnSpots(CharFile* f, proc* p);
void GetColumnInfo(CharFile* f, proc* p);
// Where the search for the cells of `col` of the current sheet from row `row` on may start: a
// record boundary at or before the record that search finds, from which it finds the same
// record. FILEMAP_ABSENT for a column without a start.
uint32_t ColumnStart(const proc* p, int col, int row);

// ---- The cell stream -------------------------------------------------------------------------

// The file offset just after a cell record.
inline uint32_t RecordEnd(const CellRecord& rec) {
    return rec.start + 4 + static_cast<uint32_t>(rec.length);
}

// Results of the emitters: go on, or the host asked to stop.
enum { CELLS_GO_ON = 0, CELLS_STOP = 1 };

void PutEmptyCell(proc* p);
// Each emitter is entered with the file just after the record's address(es), delivers the
// record's cells from curRow on (never past lastRow of the band), ends every cell with
// HostBreak code 4 and returns CELLS_STOP when the host answered 1.  It leaves the file at the
// end of what it consumed and, going on, curRow on the cell it delivered last: the row before
// the one it was entered with when the record held nothing for it.
int PutNumberCell(int16_t lastBandRow, const CellRecord& rec, CharFile* f, proc* p);
int PutTextCell(const CellRecord& rec, CharFile* f, proc* p);
int PutFormulaCell(const CellRecord& rec, CharFile* f, proc* p);

// ---- Cell formats ------------------------------------------------------------------------------

const FormatEntry* GetCellFormat(int formatGroup, int formatIndex, CharFile* f, proc* p);
void GetDataCellFormat(const FormatEntry* entry, DataCell* cell, proc* p);
void GetTextCellFormat(const FormatEntry* entry, TextCell* cell, proc* p);
void GetDateTimeFormat(const FormatEntry* entry, DataCell* cell, proc* p);
void GetUserFormat(const FormatEntry* entry, DataCell* cell, CharFile* f, proc* p);
