// The walks of the cells: the file map's, which finds where each sheet's cells start, and a
// sheet's, which finds where each of its columns starts, fills its row index and checks its
// records.
#include "interface/hostcalls.h"
#include "worksheet.h"

namespace {

// The bytes of a run entry with its tag, by the tag's kind: 7, 3 or 15, and 0 for kind 0, whose
// size is not settled. From a constant rather than a table: each entry's place hangs on the
// one before.
inline unsigned RunEntryBytes(unsigned tag) {
    return (0x0F030700u >> ((tag & 3) * 8)) & 0xFF;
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
        int row = firstRow - 1;
        while (rest > 0) {
            // The entries the buffer holds whole are walked where they lie; the one it does not,
            // and one that ends the check, are taken below.
            uint8_t* at = f->next;
            const uint8_t* const end = at + (f->unread < rest ? f->unread : rest);
            while (at < end) {
                const unsigned tag = *at;
                const unsigned size = RunEntryBytes(tag);
                const auto left = static_cast<unsigned>(end - at);
                if (size == 0 || size > left) break;
                // The entries of a run are mostly of one kind: when the next three are of this
                // entry's kind and lie in the buffer too, the four are taken at once, their
                // places no longer hanging one on another.
                if (4 * size <= left && ((at[size] ^ tag) & 3) == 0 &&
                    ((at[2 * size] ^ tag) & 3) == 0 && ((at[3 * size] ^ tag) & 3) == 0) {
                    row += 4 + static_cast<int>((tag >> 3) + (at[size] >> 3u) +
                                                (at[2 * size] >> 3u) + (at[3 * size] >> 3u));
                    at += 4 * size;
                    continue;
                }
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
            const int tail = static_cast<int>(RunEntryBytes(static_cast<unsigned>(tag))) - 1;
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

// Nothing of the worksheet follows its end record.  The records after it are walked once, so
// that a cell record among them, which the reading never delivers, is reported; a record of
// another type is allowed, as is data that ends inside one.  Entered with the file just after
// the header of the end record of the given length; the file goes back there.
void CheckAfterTheEnd(int length, CharFile* f, proc* p) {
    const uint32_t back = VwCharTell(f);
    Skip(f, length);
    for (int type, n; ReadRecordHead(f, &type, &n); Skip(f, n)) {
        if (IsCellRecord(type)) {
            MapDamage(p, ABORT_CELLS_AFTER_END);
            break;
        }
    }
    VwCharSeek(f, static_cast<int32_t>(back), VW_SEEK_SET);
}

// The first format record ends the cells.  The records from there to the end record are
// walked once, so that a cell record among them, which the reading never delivers, is
// reported, as is data that ends before the end record; so are the records after the end
// record (CheckAfterTheEnd).  Entered with the file just after the header of the format record
// of the given length.
void CheckAfterTheCells(int length, CharFile* f, proc* p) {
    uint32_t back = VwCharTell(f) - 4;
    Skip(f, length);
    for (int type, n; GetRecordHead(f, p, &type, &n);) {
        if (type == REC_END) {
            CheckAfterTheEnd(n, f, p);
            break;
        }
        if (IsCellRecord(type)) {
            MapDamage(p, ABORT_BAD_FORM);
            break;
        }
        Skip(f, n);
    }
    VwCharSeek(f, static_cast<int32_t>(back), VW_SEEK_SET);
}

// The walk of one sheet's cells, record by record (GetColumnSpots): the column starts it finds,
// the row index it fills, the cell of the record before, the next column without a start, the
// largest row, the last column of a cell placed in the sheet, whether it met damage, and the
// formula whose string result the next record must be, and whether one was not.
struct SheetWalk {
    int16_t sheet;
    uint32_t* spots;
    RowIndex* index;
    IndexWalk keys;
    CellAddr before;
    int j;
    int maxRow;
    int lastPlaced;
    bool malformed;
    bool awaitingResult;
    CellAddr resultOf;
    bool resultMissing;
};

// Takes the next record of the walk: whether it is a string result, and its cell. After a
// formula whose value is the string-result marker it must be that formula's string result;
// otherwise the formula says what the file belies, and the reading delivers it empty.
inline void TakeResult(SheetWalk& w, bool result, CellAddr a) {
    if (!w.awaitingResult) return;
    w.awaitingResult = false;
    if (!result || CompareCells(&a, &w.resultOf) != 0) w.resultMissing = true;
}

// After a formula record whose value, at `value`, is the string-result marker, the next
// record must be its string result.
inline void AwaitResult(SheetWalk& w, const uint8_t* value, CellAddr a) {
    if (!IsStringResultMarker(value)) return;
    w.awaitingResult = true;
    w.resultOf = a;
}

// Whether a formula of the walk, the last one included, had no string result of its own.
inline bool ResultMissing(const SheetWalk& w) {
    return w.resultMissing || w.awaitingResult;
}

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
    w.lastPlaced = -1;
    w.malformed = false;
    w.awaitingResult = false;
    w.resultOf = {};
    w.resultMissing = false;
}

// A record of one cell held whole in memory at `b` (its header first), which starts at
// `start`, with an address in the sheet: the same checks as WalkSheetRecord's, without reading
// it byte by byte, and nothing reported. False, with nothing done, for any other record.
inline bool WalkWholeCell(SheetWalk& w, const uint8_t* b, int type, int length, uint32_t start) {
    if (type == REC_NUMBER_RUN || !IsCellRecord(type) || length < 6) return false;
    const CellAddr a{static_cast<int16_t>(I16At(b, 4) - 1), static_cast<int16_t>(I16At(b, 6) - 1),
                     static_cast<int16_t>(I16At(b, 8) - 1)};
    if (a.sheet != w.sheet || a.col < 0 || a.col >= MAX_COLUMNS || a.row < 0) return false;
    TakeResult(w, type == REC_STRING_RESULT, a);
    if ((type == REC_FORMULA || type == REC_FORMULA2) && length >= 20) AwaitResult(w, b + 14, a);
    const int order = CompareCells(&a, &w.before);
    if (type == REC_STRING_RESULT ? order < 0 : order <= 0) w.malformed = true;
    if (order > 0) w.before = a;
    if (!CellLaidOutAt(type, b + 10, length - 6)) w.malformed = true;
    // The row index takes the records the reading's search considers (FindCellRecord): every
    // cell record long enough for its address(es) but a string result, which belongs to the
    // formula before it.
    if (type != REC_STRING_RESULT) IndexRecord(*w.index, w.keys, a, start);
    if (a.row > w.maxRow) w.maxRow = a.row;
    if (a.col > w.lastPlaced) w.lastPlaced = a.col;
    for (; a.col >= w.j; ++w.j) w.spots[w.j] = start;
    return true;
}

// Walks the record at the file's position; false where the sheet's cells end: at the end of the
// data, an end or format record, or a cell record of another sheet (the file is then anywhere
// in that record).
inline bool WalkSheetRecord(SheetWalk& w, CharFile* f, proc* p) {
    uint32_t* const spots = w.spots;
    const uint32_t start = CharTell(f);
    // A record of one cell that the buffer holds whole is checked where it lies (most records
    // are).
    if (f->unread >= 10) {
        const uint8_t* b = f->next;
        const int type = b[0] | b[1] << 8, length = b[2] | b[3] << 8;
        if (4 + length <= f->unread && WalkWholeCell(w, b, type, length, start)) {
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
    if (!IsCellRecord(type) || length < 6) {
        TakeResult(w, false, {});
        if (IsCellRecord(type)) w.malformed = true;
        Skip(f, length);
        return true;
    }
    const int addressBytes = type == REC_NUMBER_RUN ? 12 : 6;
    CellAddr a = GetCellAddr(f, p);
    if (a.sheet != w.sheet) {
        if (a.sheet < w.sheet) w.malformed = true;
        return false;
    }
    TakeResult(w, type == REC_STRING_RESULT, a);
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
        if ((type == REC_FORMULA || type == REC_FORMULA2) && length >= 20) {
            // Its format reference and its value; the rest is its formula.
            uint8_t head[14];
            ReadBytes(f, head, sizeof head);
            Skip(f, length - 20);
            AwaitResult(w, head + 4, a);
        } else if (!CellLaidOut(f, p, type, length - used, first.row, a.row)) {
            w.malformed = true;
        }
        used = length;
        if (a.col > w.lastPlaced) w.lastPlaced = a.col;
    }
    if (a.row > w.maxRow) w.maxRow = a.row;
    for (; a.col >= w.j && w.j < MAX_COLUMNS; ++w.j) spots[w.j] = start;
    Skip(f, length - used);
    return true;
}

// The sheet's last column, as the reading takes it: the last column its cells fill, whatever
// the worksheet information's count says (CheckColumnCount reports a count they pass).
int16_t LastColumn(const SheetWalk& w) {
    return static_cast<int16_t>(w.j - 1);
}

// A sheet whose cells fill more columns than the worksheet information's count is the file
// contradicting itself. The cells are the file's content, and the count only a summary of
// them (one flipped bit makes a count of 0): every cell is delivered, and the contradiction
// is reported. A count above the columns filled hides nothing and is not reported; nor is a
// cell outside the sheet, which is damage of its own.
void CheckColumnCount(proc* p, int lastPlaced) {
    if (lastPlaced > p->doc.headerLastCol) HostAbort(p, ABORT_COLUMN_COUNT);
}

// The walk has ended: the index is closed and the sheet's last column and largest row are the
// reading's; damage is reported.
void EndSheetWalk(SheetWalk& w, proc* p) {
    EndIndex(*w.index, w.keys, w.sheet);
    if (w.malformed) HostAbort(p, ABORT_BAD_FORM);
    if (ResultMissing(w)) HostAbort(p, ABORT_STRING_RESULT_MISSING);
    CheckColumnCount(p, w.lastPlaced);
    p->save.lastCol = LastColumn(w);
    p->save.maxRow = static_cast<int16_t>(w.maxRow);
    p->doc.columnSpotsSheet = w.sheet;
}

// A step of the walk of sheet 0 beside the file map's, whose reports are held back: false
// where the sheet's cells end.
bool WalkAhead(SheetWalk& w, CharFile* f, proc* p) {
    p->doc.hush = 1;
    const bool more = WalkSheetRecord(w, f, p);
    p->doc.hush = 0;
    return more;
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
// cells that run to the end of the data, with reason 2; cells in more columns than the
// worksheet information gives, with ABORT_COLUMN_COUNT.
void GetColumnSpots(CharFile* f, proc* p) {
    // Sheet 0's walk done when the document was opened is taken up once, by its section.
    const int ahead = p->doc.aheadSheet;
    p->doc.aheadSheet = -1;
    if (ahead >= 0 && ahead == p->save.curSheet) {
        p->save.lastCol = p->doc.aheadLastCol;
        p->save.maxRow = p->doc.aheadMaxRow;
        p->doc.columnSpotsSheet = static_cast<int16_t>(ahead);
        // A walk taken up met no damage: every column it found holds a cell of the sheet.
        CheckColumnCount(p, p->save.lastCol);
        return;
    }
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

namespace {

// The file map's step for a record the buffer does not hold whole (or one that ends the cells),
// from its start; false where the cells end.
bool MapRecordSlowly(CharFile* f, proc* p, uint32_t start, int& s) {
    uint32_t* map = p->doc.fileMap;
    int type, length;
    if (!GetRecordHead(f, p, &type, &length)) return false;
    if (type == REC_FORMATS || type == REC_FORMATS2) {
        if (map[FILEMAP_FORMATS] == FILEMAP_ABSENT) map[FILEMAP_FORMATS] = start;
        CheckAfterTheCells(length, f, p);
        return false;
    }
    if (type == REC_END) {
        CheckAfterTheEnd(length, f, p);
        return false;
    }
    if (IsCellRecord(type)) {
        int used = 0;
        if (type == REC_NUMBER_RUN && length >= 6) Skip(f, 6), used = 6;
        int sheet = GetShort(f, p) - 1;
        used += 2;
        // The map holds 256 sheets; the cells of later sheets are not read.
        if (sheet >= MAX_SHEETS) {
            MapDamage(p, ABORT_BAD_FORM);
            return false;
        }
        // A cell of an earlier sheet after a later sheet's cells is out of order.
        if (sheet < 0 || sheet < s - 1) MapDamage(p, ABORT_BAD_FORM);
        for (; s <= sheet; ++s) map[FILEMAP_SHEET + s] = start;
        Skip(f, length - used);
    } else {
        Skip(f, length);
    }
    return true;
}

} // namespace

// Maps where the cells of every sheet start: each sheet starts at the first record at or after
// its cells, the cells being sorted by sheet. Entered with the file where the cells begin.
//
// Sheet 0's walk (GetColumnSpots) goes along, from the record that gives the sheet its start,
// so that its section takes up what it found instead of walking the cells a second time. Its
// reports are held back; a walk that met any (or damage of its own) is not taken up, and the
// section walks the sheet as ever, reporting what it meets.
void MapCells(CharFile* f, proc* p) {
    uint32_t* map = p->doc.fileMap;
    // A sheet without cells between sheets with cells starts where the next one does.
    int s = 0;
    map[FILEMAP_SHEET] = VwCharTell(f);
    SheetWalk sheet0;
    enum : uint8_t { notYet, walking, done } ahead = notYet;
    uint32_t aloneFrom = 0; // where sheet 0's walk goes on alone
    for (;;) {
        // While sheet 0's walk goes along and the map has placed sheet 0 only, a record of one
        // cell of sheet 0 gives the map nothing to note (most records are such): only the walk
        // takes it, where it lies, until a record that is not such or that the walk does not
        // take.
        if (ahead == walking && s == 1) {
            uint8_t* b = f->next;
            int unread = f->unread;
            uint32_t at = CharTell(f);
            while (unread >= 10) {
                const int type = b[0] | b[1] << 8, length = b[2] | b[3] << 8;
                if (4 + length > unread || type == REC_NUMBER_RUN || I16At(b, 4) != 1 ||
                    !WalkWholeCell(sheet0, b, type, length, at))
                    break;
                b += 4 + length;
                unread -= 4 + length;
                at += static_cast<uint32_t>(4 + length);
            }
            f->next = b;
            f->unread = static_cast<int16_t>(unread);
        }
        const uint32_t start = CharTell(f);
        // A record the buffer holds whole is placed where it lies (most records are): the same
        // steps as MapRecordSlowly, without reading it byte by byte.
        if (f->unread >= 4) {
            uint8_t* const b = f->next;
            const int unread = f->unread;
            const int type = b[0] | b[1] << 8, length = b[2] | b[3] << 8;
            const bool whole = 4 + length <= unread, cell = IsCellRecord(type);
            const int at = type == REC_NUMBER_RUN && length >= 6 ? 6 : 0; // the sheet's place
            const int sheet = cell && length >= at + 2 && whole ? I16At(b, 4 + at) - 1 : MAX_SHEETS;
            const bool passed =
                !cell && whole && type != REC_END && type != REC_FORMATS && type != REC_FORMATS2;
            if (sheet < MAX_SHEETS || passed) {
                if (sheet < MAX_SHEETS) {
                    if (sheet < 0 || sheet < s - 1) MapDamage(p, ABORT_BAD_FORM);
                    if (s == 0 && sheet >= 0 && ahead == notYet) {
                        StartSheetWalk(sheet0, p, 0);
                        ahead = walking;
                    }
                    for (; s <= sheet; ++s) map[FILEMAP_SHEET + s] = start;
                }
                // The walk reads nothing outside the record, which the buffer holds; a record of
                // one cell of the sheet, which it checks where it lies, it need not read again.
                if (ahead == walking && !WalkWholeCell(sheet0, b, type, length, start) &&
                    !WalkAhead(sheet0, f, p))
                    ahead = done;
                f->next = b + 4 + length;
                f->unread = static_cast<int16_t>(unread - 4 - length);
                continue;
            }
        }
        const int before = s;
        const bool more = MapRecordSlowly(f, p, start, s);
        if (ahead == notYet && before == 0 && s > 0) {
            StartSheetWalk(sheet0, p, 0);
            ahead = walking;
        }
        if (ahead == walking) {
            if (!more) {
                aloneFrom = start;
                break;
            }
            const uint32_t end = CharTell(f);
            VwCharSeek(f, static_cast<int32_t>(start), VW_SEEK_SET);
            if (!WalkAhead(sheet0, f, p)) ahead = done;
            VwCharSeek(f, static_cast<int32_t>(end), VW_SEEK_SET);
        }
        if (!more) break;
    }
    // Sheets after the last sheet with cells do not exist for the reader, also when the data
    // ends without an end record.
    p->doc.lastSheet = static_cast<int16_t>(s - 1);

    if (ahead == walking) {
        const uint32_t end = CharTell(f);
        VwCharSeek(f, static_cast<int32_t>(aloneFrom), VW_SEEK_SET);
        while (WalkAhead(sheet0, f, p)) {
        }
        ahead = done;
        VwCharSeek(f, static_cast<int32_t>(end), VW_SEEK_SET);
    }
    if (ahead == done && p->doc.hushHeard == 0 && !sheet0.malformed && !ResultMissing(sheet0)) {
        EndIndex(*sheet0.index, sheet0.keys, 0);
        p->doc.aheadSheet = 0;
        p->doc.aheadLastCol = LastColumn(sheet0);
        p->doc.aheadMaxRow = static_cast<int16_t>(sheet0.maxRow);
    }
    p->doc.hushHeard = 0;
}
