// The per-document instance record.  The host sees only its regions: the first 1072 bytes
// (save data) and the next 8632 (section data) are what it checkpoints; the document state
// fills the rest of the first 14304 bytes; the routine table and the user words follow.
#pragma once

#include "charfile.h"
#include "chart/model/chart_state.h"
#include "chart/render/draw_state.h"
#include "vs_wg2.h"

#include <cstddef>
#include <cstdint>

// ---- Save data: the reading position and the drawing progress -----------------------------

// A cell address inside the filter: sheet, column and row counting from 0.
struct CellAddr {
    int16_t sheet;
    int16_t col;
    int16_t row;
};

// The cell record found for the reading position: the one that holds it or lies after it.
struct CellRecord {
    int16_t type;    // record type, or -1 where the cells of the sheet end
    uint16_t length; // data length
    uint32_t start;  // file offset of the record header
    CellAddr first;  // the first cell it holds (for a run, its first row)
    int16_t lastRow; // the last row it holds
};

struct SaveData {
    uint32_t curPos;     // start of the record at which reading of the sheet continues
    uint8_t sectionKind; // SECTION_SHEET or SECTION_DRAWING
    uint8_t reserved5;
    int16_t curRow;       // row of the cell delivered last, -1 before the first
    int16_t curCol;       // column being delivered
    int16_t curSheet;     // current sheet, 0 for A
    int16_t maxRow;       // largest row used in the current sheet
    int16_t lastCol;      // last column of the current sheet
    int16_t currentChart; // index of the chart being streamed
    uint16_t chartDone;   // 1 once the current chart is drawn completely
    int16_t lastSeriesDrawn;
    int16_t lastPointDrawn;
    int16_t drawStep;
    int16_t pieAngle;
    // The chart font's height in force when the drawing last offered a stop, so that a resumed
    // drawing goes on with the height a drawing straight through would have.
    int16_t drawFontHeight;
    double pieTotal; // the sum of a pie's values, taken before its first slice
    int16_t reserved30;
    int32_t sheetDefaultWidth; // thousandths of a character, -1 when the sheet gives none
    // The record found for the position and not yet used up, kept so that reading resumed
    // after a stop reads the file exactly as reading straight through does.
    CellRecord pending;
    uint8_t pendingValid;
    // Inside a pending run, while runResume is 1: the entry a stop left off at (its offset in
    // the record's data) and the row its gap counts from, so that the run is taken up again
    // there instead of being walked from its first entry.
    uint8_t runResume;
    uint16_t runEntry;
    int16_t runRow;
};

// ---- Section data: the chart description and the section name -----------------------------

enum { ROW_INDEX_COLUMNS = 256, ROW_INDEX_ENTRIES = 1800 };

// Where a sheet's cells lie row by row, so that a reading whose band starts far down a column
// need not walk the column from its start: for every column, the start of the record the
// reading finds first for rows 1 << shift, 2 << shift, ... (the first cell record, in the
// file's order, at or after that cell). The walk of the sheet at its start fills it, as finely
// as the room allows.
struct RowIndex {
    int16_t sheet; // the sheet it describes, -1 for none
    uint8_t shift; // keys every 1 << shift rows
    uint8_t reserved3;
    uint16_t used;                         // entries filled
    uint16_t first[ROW_INDEX_COLUMNS + 1]; // column c's entries: [first[c], first[c + 1])
    uint32_t at[ROW_INDEX_ENTRIES];        // record starts, column by column, key by key
};

struct SectionData {
    char sectionName[16];
    // A chart section's description; a sheet section, which has none, holds its row index
    // there.
    union {
        ChartInfo chart;
        RowIndex rows;
    };
    RecordIndex labels; // the chart's stored data labels
};
static_assert(sizeof(RowIndex) <= sizeof(ChartInfo), "the row index takes no room of its own");

// ---- Document state ----------------------------------------------------------------------

enum {
    FILEMAP_SIZE = 520,
    FILEMAP_USER_FORMATS = 0, // the 795 record
    FILEMAP_CHARTS = 2,       // the 801 record
    FILEMAP_COLUMNS = 4,      // the first 783 record
    FILEMAP_FORMATS = 7,      // the first 781 or 782 record
    FILEMAP_SHEET = 8,        // + sheet: first record at or after the sheet's cells
    FILEMAP_COLUMN = 264,     // + column: first record at or after the column's cells
    MAX_SHEETS = 256,
    MAX_COLUMNS = 256
};
static_assert(int{ROW_INDEX_COLUMNS} == int{MAX_COLUMNS});

constexpr uint32_t FILEMAP_ABSENT = 0xFFFFFFFFu;

// One cached format entry.
struct FormatEntry {
    uint32_t useStamp; // formatUseCounter when last used, 0 for a slot never used
    int16_t formatGroup;
    int16_t formatIndex;
    uint16_t formatCode;
    uint16_t userFormatId;
    uint8_t textAlignCode;
    uint8_t valueAlign;
    uint8_t attributeBits;
    uint8_t reserved;
};

enum { FORMAT_CACHE_SLOTS = 31 };

// The most recently used format entries, ordered by (group, index).
struct FormatCache {
    FormatEntry slot[FORMAT_CACHE_SLOTS];
    uint32_t formatUseCounter;
    // The reference found last and the slot the search gave for it, valid until a miss changes
    // the slots: neighbouring cells mostly share a format.
    uint8_t lastValid;
    uint8_t lastSlot;
    int16_t lastGroup;
    int16_t lastIndex;
};

struct DocState {
    uint32_t fileMap[FILEMAP_SIZE];
    CharFile* file;   // the document's reader, refreshed by every stream entry point
    int16_t filterId; // VW_FILTER_WORKSHEET or VW_FILTER_CHART
    int16_t lastSheet;
    int16_t chartCount;
    // The worksheet information's column count less one (-1 for a count of 0, up to 65534: the
    // count is unsigned), or MAX_COLUMNS - 1 when the file gives no count.
    int32_t headerLastCol;
    int32_t fileDefaultWidth;
    int16_t columnSpotsSheet; // the sheet whose column starts the file map holds, -1 for none
    // Damage the file map met (bit r for HostAbort reason r, 0 for none), reported with the
    // first section: a report while opening would tell the host the file is not a worksheet
    // at all.
    uint16_t mapDamage;
    // Sheet 0's walk of its cells, done beside the file map's walk (MapCells) for its section
    // to take up instead of walking the cells again: the sheet it stands for (-1 for none: not
    // done, or it met damage, which the section's own walk reports), its last column and its
    // largest row.
    int16_t aheadSheet;
    int16_t aheadLastCol;
    int16_t aheadMaxRow;
    // While hush is set, HostAbort reports nothing and sets hushHeard instead.
    uint8_t hush;
    uint8_t hushHeard;
    // The VW_EXT_* extensions the host asked for at the opening (HostExtensions).
    uint32_t extensions;
    FormatCache formats;
    ChartReaderState chartReader;
    DrawState draw;
    RecordIndex seriesData; // the chart's series-data records
    HostFont chartFont;     // the font sent with every chart text
    char textScratch[514];
};

// ---- The record ----------------------------------------------------------------------------

struct proc {
    SaveData save;
    uint8_t savePad[VW_SAVE_DATA_SIZE - sizeof(SaveData)];
    SectionData section;
    uint8_t sectionPad[VW_SECTION_DATA_SIZE - sizeof(SectionData)];
    DocState doc;
    uint8_t docPad[VW_STATE_SIZE - VW_SAVE_DATA_SIZE - VW_SECTION_DATA_SIZE - sizeof(DocState)];
    SoRtn rtn[VW_ROUTINE_COUNT]; // see SoRtnSlot for the order
    uint32_t user1;
    uint32_t user2;
    // The extension routines, ids VW_EXT_ROUTINE_FIRST on; after everything the host sees, so
    // that the record's known layout stays as it is.
    SoRtn extRtn[VW_EXT_ROUTINE_COUNT];
};

static_assert(offsetof(proc, section) == VW_SAVE_DATA_SIZE, "save data is the first 1072 bytes");
static_assert(offsetof(proc, doc) == VW_SAVE_DATA_SIZE + VW_SECTION_DATA_SIZE,
              "section data is the next 8632 bytes");
static_assert(offsetof(proc, rtn) == VW_STATE_SIZE, "the routine table follows 14304 bytes");
static_assert(offsetof(proc, user1) == VW_STATE_SIZE + VW_ROUTINE_COUNT * sizeof(SoRtn),
              "the user words follow the routine table");
static_assert(offsetof(proc, user2) == offsetof(proc, user1) + 4);
static_assert(offsetof(proc, extRtn) >= offsetof(proc, user2) + 4,
              "the extension routines follow the user words");

// The table holds one routine per id in ascending order, except that ids 14, 15 and 16 sit in
// the order 15, 16, 14.
constexpr int SoRtnSlot(int id) {
    switch (id) {
    case 14:
        return 15;
    case 15:
        return 13;
    case 16:
        return 14;
    default:
        return id - 1;
    }
}

static_assert(SoRtnSlot(1) == 0 && SoRtnSlot(65) == 64);
static_assert(SoRtnSlot(15) == 13 && SoRtnSlot(16) == 14 && SoRtnSlot(14) == 15);
