// The cell emitters: number runs, texts and formula results, each cell handed to the host in a
// fresh record with its format and followed by HostBreak code 4.
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "worksheet.h"

#include <cstring>

namespace {

enum { TEXT_PIECE = 128 };

int Stopped(int32_t answer) {
    return answer == 1 ? CELLS_STOP : CELLS_GO_ON;
}

int EmptyCellAndBreak(proc* p) {
    PutEmptyCell(p);
    return Stopped(HostBreak(p, BREAK_CELL));
}

// Reads up to n bytes into a piece buffer; fewer where the data ends.
int ReadPiece(CharFile* f, uint8_t* piece, int n) {
    // A piece the buffer holds is copied at once (most texts are short).
    if (n <= f->unread) {
        ReadBytes(f, piece, n);
        return n;
    }
    int got = 0;
    for (int c; got < n && (c = xgetc(f)) >= 0; ++got) piece[got] = static_cast<uint8_t>(c);
    return got;
}

// Hands n text bytes to the host in pieces of at most 128: the first with HostTextCell, the
// rest with HostMoreText, each flagged with whether more follows.  A piece is read before the
// one ahead of it is sent, so the flag is right also where the data ends early.
void DeliverText(const TextCellFlagged& text, int n, CharFile* f, proc* p) {
    const TextCell& cell = text.cell;
    uint8_t pieces[2][TEXT_PIECE];
    int current = 0;
    int length = ReadPiece(f, pieces[0], n < TEXT_PIECE ? n : TEXT_PIECE);
    int left = n - length;
    bool first = true;
    for (;;) {
        int ahead = 0;
        if (left > 0 && length == TEXT_PIECE) {
            ahead = ReadPiece(f, pieces[1 - current], left < TEXT_PIECE ? left : TEXT_PIECE);
            left = ahead < TEXT_PIECE ? 0 : left - ahead;
        }
        int more = ahead > 0 ? 1 : 0;
        if (first)
            HostTextCell(p, &cell, length, pieces[current], more);
        else
            HostMoreText(p, length, pieces[current], more);
        if (!more) return;
        first = false;
        current = 1 - current;
        length = ahead;
    }
}

void ApplyDataFormat(int group, int index, DataCell* cell, CharFile* f, proc* p) {
    cell->alignment = 1;
    if (const FormatEntry* entry = GetCellFormat(group, index, f, p))
        GetDataCellFormat(entry, cell, p);
}

// A text's record is always a TextCellFlagged: a host that asked for cell flags gets the whole
// of it with every text, any other the TextCell at its start.
void ApplyTextFormat(int group, int index, TextCellFlagged* text, CharFile* f, proc* p) {
    TextCell* cell = &text->cell;
    cell->recordSize = TEXTCELL_SIZE;
    cell->alignment = 0;
    if (const FormatEntry* entry = GetCellFormat(group, index, f, p))
        GetTextCellFormat(entry, cell, p);
    if (HostAsked(p, VW_EXT_CELL_FLAGS)) cell->recordSize = TEXTCELL_FLAGGED_SIZE;
}

// Marks a cell delivered by its formula's value, for a host that asked for cell flags.
template <class Record> void MarkFormula(Record* cell, proc* p) {
    if (HostAsked(p, VW_EXT_CELL_FLAGS)) cell->cellFlags |= CELL_FORMULA;
}

// Notes where a run is taken up again after a stop: the entry at data offset `entry`, whose
// gap counts from row `row`.
void KeepPlace(SaveData& s, int entry, int row) {
    s.runResume = 1;
    s.runEntry = static_cast<uint16_t>(entry);
    s.runRow = static_cast<int16_t>(row);
}

// The scale codes of packed integers, by k.
constexpr uint32_t SCALE_CODE[8] = {32, 48, 64, 80, 96, 112, 128, 144};

} // namespace

// A run of number cells in one column.  Each entry begins with a tag byte: bits 0-1 the kind,
// bits 3-7 the rows skipped before it.  Kind 1 holds a packed 16-bit number, kind 3 a 10-byte
// number, kind 2 an empty cell; kind 0 is taken as an empty cell of the same size as kind 2.
//
// Before each chance to stop it notes in the save data the entry that a stop leaves off at,
// so that a run taken up again after a stop goes on from there: a run costs one walk through
// its entries however often the host stops in it.
int PutNumberCell(int16_t lastBandRow, const CellRecord& rec, CharFile* f, proc* p) {
    SaveData& s = p->save;
    int last = rec.lastRow < lastBandRow ? rec.lastRow : lastBandRow;
    int remaining = rec.length - 12;
    int r = rec.first.row;
    if (s.runResume && s.runEntry >= 12 && s.runEntry <= rec.length) {
        SeekTo(f, rec.start + 4 + s.runEntry);
        remaining = rec.length - s.runEntry;
        r = s.runRow;
    }
    while (remaining > 0) {
        const int entry = rec.length - remaining;
        const int base = r;
        int tag = xgetc(f);
        if (tag < 0) break;
        --remaining;
        int kind = tag & 3;
        int size = kind == 1 ? 6 : kind == 3 ? 14 : 2;
        if (size > remaining) break; // an entry that overruns its record ends the run
        r += tag >> 3;
        if (r < s.curRow) {
            Skip(f, size);
            remaining -= size;
            ++r;
            continue;
        }
        while (r > s.curRow) {
            KeepPlace(s, entry, base); // a stop among the empty rows reads this entry again
            if (EmptyCellAndBreak(p) == CELLS_STOP) return CELLS_STOP;
            if (s.curRow + 1 > last) {
                SeekTo(f, RecordEnd(rec));
                return CELLS_GO_ON;
            }
            ++s.curRow;
        }
        DataCell cell{};
        cell.recordSize = sizeof(DataCell);
        int group = xgetc(f);
        int index = xgetc(f);
        if (kind == 1 || kind == 3) Skip(f, 2);
        remaining -= size;
        if (kind == 1) {
            auto w = static_cast<int16_t>(GetShort(f, p));
            int32_t value;
            if ((w & 1) == 0) {
                value = w >> 1;
            } else {
                value = w >> 4;
                cell.formatFlags = SCALE_CODE[(w >> 1) & 7];
            }
            cell.valueKind = VALUE_PACKED;
            std::memcpy(cell.value, &value, sizeof value);
        } else if (kind == 3) {
            cell.valueKind = VALUE_NUMBER10;
            ReadBytes(f, cell.value, sizeof cell.value);
        } else {
            cell.valueKind = VALUE_EMPTY;
        }
        if (kind == 1 || kind == 3) ApplyDataFormat(group, index, &cell, f, p);
        HostDataCell(p, &cell);
        KeepPlace(s, rec.length - remaining, r + 1); // a stop here goes on with the next entry
        if (Stopped(HostBreak(p, BREAK_CELL)) == CELLS_STOP) return CELLS_STOP;
        if (s.curRow + 1 > last) {
            SeekTo(f, RecordEnd(rec));
            return CELLS_GO_ON;
        }
        ++s.curRow;
        ++r;
    }
    SeekTo(f, RecordEnd(rec));
    // Entries ran out before the run's last row: the rows left, from curRow on, are the loop's
    // to fill.  The loop moves on from the cell delivered last, which is the row before.
    --s.curRow;
    return CELLS_GO_ON;
}

// A text cell: its length (unsigned, as record lengths are), format reference, two unused
// bytes and the text.
int PutTextCell(const CellRecord& rec, CharFile* f, proc* p) {
    int n = rec.length >= 12 ? static_cast<uint16_t>(GetShort(f, p)) : 0;
    // A length that overruns the record is cut to it.
    if (n > rec.length - 12) n = rec.length - 12;
    if (n <= 0) {
        SeekTo(f, RecordEnd(rec));
        return EmptyCellAndBreak(p);
    }
    int group = xgetc(f);
    int index = xgetc(f);
    Skip(f, 2);
    TextCellFlagged cell{};
    ApplyTextFormat(group, index, &cell, f, p);
    DeliverText(cell, n, f, p);
    SeekTo(f, RecordEnd(rec));
    return Stopped(HostBreak(p, BREAK_CELL));
}

// A formula cell by its current value: a number, or a string held in the string-result record
// that follows it.
int PutFormulaCell(const CellRecord& rec, CharFile* f, proc* p) {
    if (rec.length < 20) {
        SeekTo(f, RecordEnd(rec));
        return EmptyCellAndBreak(p);
    }
    Skip(f, 2);
    int group = xgetc(f);
    int index = xgetc(f);
    DataCell cell{};
    cell.recordSize = sizeof(DataCell);
    cell.valueKind = VALUE_NUMBER10;
    ReadBytes(f, cell.value, sizeof cell.value);
    SeekTo(f, RecordEnd(rec));
    if (!IsStringResultMarker(cell.value)) {
        ApplyDataFormat(group, index, &cell, f, p);
        MarkFormula(&cell, p);
        HostDataCell(p, &cell);
        return Stopped(HostBreak(p, BREAK_CELL));
    }
    int type, length;
    bool whole = ReadRecordHead(f, &type, &length);
    // (A result record of length 10 holds a two-byte text, which is delivered like any other.)
    if (!whole || type != REC_STRING_RESULT || length < 8) {
        SeekTo(f, RecordEnd(rec));
        return EmptyCellAndBreak(p);
    }
    CellAddr at = GetCellAddr(f, p);
    if (at.sheet != p->save.curSheet || at.col != p->save.curCol || at.row != p->save.curRow) {
        SeekTo(f, RecordEnd(rec));
        return EmptyCellAndBreak(p);
    }
    uint32_t resultEnd = RecordEnd(rec) + 4 + static_cast<uint32_t>(length);
    int n = static_cast<uint16_t>(GetShort(f, p));
    if (n > length - 8) n = length - 8;
    if (n <= 0) {
        // An empty string shows as an empty cell, as an empty text cell does.
        SeekTo(f, resultEnd);
        return EmptyCellAndBreak(p);
    }
    TextCellFlagged text{};
    ApplyTextFormat(group, index, &text, f, p);
    MarkFormula(&text, p);
    DeliverText(text, n, f, p);
    SeekTo(f, resultEnd);
    return Stopped(HostBreak(p, BREAK_CELL));
}
