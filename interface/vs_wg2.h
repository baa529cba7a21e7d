/* vs_wg2: the interface between the filter module and the host that loads it.
 *
 * Everything a host needs is here: the entry table, the block-file record the host supplies,
 * the host output routine ids with their call forms, and every record the filter hands to the
 * host.  All records are in the platform's byte order with natural alignment; the layouts are
 * fixed and checked below, so a slip fails the build.
 *
 * The header is valid C and C++. */
#ifndef VS_WG2_H
#define VS_WG2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VW_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define VW_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ---- Filter ids, sizes, status results ---------------------------------------------------- */

enum {
    VW_FILTER_WORKSHEET = 1430, /* "Lotus 1-2-3 OS/2 Release 2" */
    VW_FILTER_CHART = 1431,     /* "Lotus 1-2-3 OS/2 Chart" */

    VW_SAVE_DATA_SIZE = 1072,    /* checkpointed reading position and drawing progress */
    VW_SECTION_DATA_SIZE = 8632, /* checkpointed chart description and section name */
    VW_STATE_SIZE = 14304,       /* save data + section data + document state */
    VW_INIT_SIZE = 486,          /* size of Wg2Init */
    VW_OVERLAY_SIZE = 88,        /* size of VwWg2OverlayId */
    VW_ROUTINE_COUNT = 65,       /* host output routine ids 1..65 */
    VW_HOST_VERSION = 19,        /* first host version that receives slot 19 */

    VW_OK = 0,
    VW_FAIL = -1,
    VW_PROTECTED = -4
};

/* ---- Host block I/O ----------------------------------------------------------------------- */

/* A file the host supplies.  The leading seven words are routines; each takes the handle first
 * (except open) and returns 0 for success.  Words 3 and 6 are never called by the filter.  A
 * host may keep its own data after the seven words. */
typedef struct BlockFile BlockFile;
struct BlockFile {
    int32_t (*close)(BlockFile* self);                                                /* word 1 */
    int32_t (*read)(BlockFile* self, void* dst, uint32_t count, uint32_t* got);       /* word 2 */
    void (*word3)(void);                                                              /* word 3 */
    int32_t (*seek)(BlockFile* self, uint16_t origin, int32_t offset);                /* word 4 */
    int32_t (*tell)(BlockFile* self, uint32_t* pos);                                  /* word 5 */
    void (*word6)(void);                                                              /* word 6 */
    int32_t (*open)(BlockFile** out, uint32_t kind, const void* spec, uint32_t mode); /* 7 */
};

enum {
    VW_SEEK_SET = 0,
    VW_SEEK_CUR = 1, /* only for VwCharSeek; the host seek sees 0 and 2 */
    VW_SEEK_END = 2,

    VW_OPEN_PATH = 1,   /* the name is a zero-terminated path */
    VW_OPEN_BESIDE = 9, /* the name is an OpenBesideSpec */
    VW_OPEN_MODE = 1,   /* the only mode the filter passes */

    VW_BESIDE_NAME_SIZE = 256
};

/* Asks the host to open the named file in the same place as an already open one. */
typedef struct OpenBesideSpec {
    BlockFile* file;
    char name[VW_BESIDE_NAME_SIZE]; /* zero-terminated, at most 255 characters */
} OpenBesideSpec;

/* The failure result of the block-open wrappers. */
#define VW_BAD_BLOCK ((BlockFile*)(intptr_t)-1)

/* The filter's buffered reader over a BlockFile; opaque to the host. */
typedef struct CharFile CharFile;
/* The per-document instance record; opaque to the host, allocated by VwAllocProc. */
typedef struct proc proc;

#define VW_BAD_CHAR ((CharFile*)(intptr_t)-1)

/* The open-information record handed to VwStreamOpen; the filter sets `opened` to 1. */
typedef struct VwOpenInfo {
    uint16_t reserved;
    uint16_t opened;
} VwOpenInfo;

/* ---- Host output routines ------------------------------------------------------------------ */

/* Host routines are registered by id with VwSetSoRtn and called with their own arguments
 * followed by the two user words of VwSetUser.  The table stores them untyped; the filter calls
 * each id only through its own type below, and never calls an id the host did not register. */
typedef void (*SoRtn)(void);

enum {
    SO_BREAK = 13,         /* HostBreak */
    SO_DATACELL = 14,      /* HostDataCell */
    SO_TEXTCELL = 15,      /* HostTextCell */
    SO_MORETEXT = 16,      /* HostMoreText */
    SO_COLUMNSBEGIN = 20,  /* HostColumnsBegin */
    SO_COLUMNINFO = 22,    /* HostColumnInfo */
    SO_COLUMNSEND = 24,    /* HostColumnsEnd */
    SO_SECTIONKIND = 26,   /* HostSectionKind */
    SO_SECTIONNAME = 27,   /* HostSectionName */
    SO_DATEBASE = 28,      /* HostDateBase */
    SO_ABORT = 29,         /* HostAbort */
    SO_QUERY = 32,         /* HostQuery */
    SO_DRAWINGHEADER = 51, /* HostDrawingHeader */
    SO_DRAWITEM = 52,      /* HostDrawItem */
    SO_DRAWATTR = 53,      /* HostDrawAttr */
    SO_SHEETINFO = 61      /* HostSheetInfo */
};

/* Break codes of HostBreak. */
enum {
    BREAK_LAST_SECTION_END = 2, /* the document has ended */
    BREAK_SECTION_END = 3,      /* the section has ended and another follows */
    BREAK_CELL = 4,             /* a cell is complete: answer 1 to stop */
    BREAK_DRAW_STEP = 10        /* a drawing step is complete: answer nonzero to stop */
};

/* Section kinds of HostSectionKind. */
enum { SECTION_SHEET = 1, SECTION_DRAWING = 6 };

/* Reasons of HostAbort: the file is damaged, and the reading goes on as far as it can.  From 3 on
 * the file contradicts itself: every record has its form, but one says what another belies.
 * Each reason says what of the content the reading delivers and what it leaves out.  A host
 * that does not know a reason still takes it as damage. */
enum {
    ABORT_BAD_FORM = 1,   /* a record is malformed, or out of its place */
    ABORT_DATA_ENDED = 2, /* the data ended inside a record or a value */
    /* A sheet's cells fill more columns than the worksheet information's column count: every
     * cell is delivered, in every column it fills. */
    ABORT_COLUMN_COUNT = 3,
    /* A chart takes its values from worksheet ranges, and the file holds ranges but no range
     * names for them: the chart is drawn without the values and labels of its ranges. */
    ABORT_RANGE_NAMES_MISSING = 4,
    /* A chart's number is a multiple of 256, or has the low byte of another chart's: the ranges
     * and strings of a chart name it by that byte, so that chart is left out. */
    ABORT_CHART_NUMBER_TAKEN = 5,
    /* Cell records follow the end record: they are left out. */
    ABORT_CELLS_AFTER_END = 6,
    /* A formula's value says that a string result follows it, and none of its own does: the
     * cell is delivered empty. */
    ABORT_STRING_RESULT_MISSING = 7
};

/* The row band query of HostQuery: first row in bits 0-15, last row in bits 16-31. */
enum { QUERY_ROW_BAND = 1 };

/* The date base of HostDateBase: the Julian day number of 30 December 1899. */
enum { DATE_BASE_1899 = 2415019 };

typedef struct DataCell DataCell;
typedef struct TextCell TextCell;
typedef struct ColumnInfo ColumnInfo;
typedef struct SheetInfo SheetInfo;
typedef struct DrawingHeader DrawingHeader;

typedef int32_t (*HostBreakFn)(int32_t code, int32_t zero, uint32_t u1, uint32_t u2);
typedef void (*HostDataCellFn)(const DataCell* cell, uint32_t u1, uint32_t u2);
typedef void (*HostTextCellFn)(const TextCell* cell, int32_t length, const uint8_t* bytes,
                               int32_t more, uint32_t u1, uint32_t u2);
typedef void (*HostMoreTextFn)(int32_t length, const uint8_t* bytes, int32_t more, uint32_t u1,
                               uint32_t u2);
typedef void (*HostColumnsBeginFn)(uint32_t u1, uint32_t u2);
typedef void (*HostColumnInfoFn)(const ColumnInfo* column, uint32_t u1, uint32_t u2);
typedef void (*HostColumnsEndFn)(uint32_t u1, uint32_t u2);
typedef void (*HostSectionKindFn)(int32_t kind, uint32_t u1, uint32_t u2);
typedef void (*HostSectionNameFn)(const char* name, uint32_t u1, uint32_t u2);
typedef void (*HostDateBaseFn)(int32_t base, int32_t second, uint32_t u1, uint32_t u2);
typedef void (*HostAbortFn)(int32_t reason, uint32_t u1, uint32_t u2);
typedef int32_t (*HostQueryFn)(int32_t query, uint32_t* answer, uint32_t u1, uint32_t u2);
typedef void (*HostDrawingHeaderFn)(const DrawingHeader* header, uint32_t u1, uint32_t u2);
typedef void (*HostDrawItemFn)(int32_t code, int32_t size, const void* record, uint32_t u1,
                               uint32_t u2);
typedef void (*HostDrawAttrFn)(int32_t code, int32_t size, const void* record, uint32_t u1,
                               uint32_t u2);
typedef void (*HostSheetInfoFn)(const SheetInfo* info, uint32_t u1, uint32_t u2);

/* ---- Extensions a host may ask for ------------------------------------------------------------
 *
 * What the filter can tell beyond the routines above, given only to a host that asks: a host
 * that registers none of the routines below gets exactly the calls and records it would get
 * without them.  The host asks by registering HostExtensions (VwSetSoRtn, after VwLocalUp like
 * every routine); VwStreamOpen then calls it once, after clearing the document state and before
 * reading anything, with the extensions this filter offers, and the host answers those it wants.
 * The filter gives the ones both name, until the next VwStreamOpen.  Extensions that deliver
 * through routines of their own take their ids from the range below. */
enum {
    VW_EXT_ROUTINE_FIRST = 101,
    VW_EXT_ROUTINE_COUNT = 8, /* ids 101..108 */

    SO_EXTENSIONS = 101 /* HostExtensions */
};

/* Extension bits of HostExtensions. */
enum {
    /* `cellFlags` of DataCell and of the text cells, each of which is then a TextCellFlagged
     * (recordSize TEXTCELL_FLAGGED_SIZE). */
    VW_EXT_CELL_FLAGS = 1
};

/* Offered: the VW_EXT_* bits the filter has; answered: those the host wants. */
typedef uint32_t (*HostExtensionsFn)(uint32_t offered, uint32_t u1, uint32_t u2);

/* ---- Records handed to the host ------------------------------------------------------------ */

/* Value kinds of DataCell. */
enum { VALUE_PACKED = 0, VALUE_NUMBER10 = 6, VALUE_EMPTY = 9 };

/* Bits of `cellFlags` (DataCell and TextCellFlagged), set only for a host that asked for them
 * (VW_EXT_CELL_FLAGS); zero otherwise. */
enum {
    /* The cell holds the value a formula had when the file was saved: the file keeps that value
     * beside the formula, and the formula itself is not delivered. */
    CELL_FORMULA = 1
};

/* One number, formula or empty cell.  Every byte not named is zero. */
struct DataCell {
    uint16_t recordSize; /* 32 */
    uint16_t valueKind;  /* VALUE_PACKED, VALUE_NUMBER10 or VALUE_EMPTY */
    uint16_t formatKind;
    uint16_t reserved6;
    uint32_t formatFlags; /* scale code of a packed integer, ORed with format bits */
    uint16_t formatDetail;
    uint16_t alignment;
    uint16_t attributes;
    uint16_t cellFlags; /* CELL_* bits with VW_EXT_CELL_FLAGS; else 0 */
    uint8_t value[10];  /* packed: signed 32-bit in the first 4 bytes; else the stored 10 bytes */
    uint16_t reserved30;
};

/* The sizes a TextCell states: 6 bytes, or 8 (a TextCellFlagged) for a host that asked for cell
 * flags. */
enum { TEXTCELL_SIZE = 6, TEXTCELL_FLAGGED_SIZE = 8 };

/* Goes with the first piece of a text; the pieces themselves are passed as arguments. */
struct TextCell {
    uint16_t recordSize; /* TEXTCELL_SIZE, or TEXTCELL_FLAGGED_SIZE with cell flags */
    uint16_t alignment;
    uint16_t attributes;
};

/* What HostTextCell's record is part of when its recordSize is TEXTCELL_FLAGGED_SIZE: the
 * TextCell followed by its cell flags.  A host reads `cellFlags` only then. */
typedef struct TextCellFlagged {
    TextCell cell;
    uint16_t cellFlags; /* CELL_* bits */
} TextCellFlagged;

struct ColumnInfo {
    uint16_t recordSize; /* 48 */
    uint16_t reserved2;
    uint32_t width; /* in characters */
    char name[3];   /* one or two capital letters, zero-terminated */
    uint8_t reserved11[37];
};

struct SheetInfo {
    uint32_t recordSize; /* 16 */
    uint32_t rows;       /* largest used row + 1 */
    uint32_t third;      /* 1 */
    uint32_t fourth;     /* 0 */
};

/* Left, top, right, bottom in drawing units; y grows upward, so top is the larger y. */
typedef struct VwBox {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} VwBox;

struct DrawingHeader {
    uint16_t headerSize; /* 20 */
    VwBox bounds;
    uint16_t unitsX;
    uint16_t unitsY;
    uint16_t headerCode; /* 5 */
    uint32_t backColour;
};

/* Attribute codes of HostDrawAttr and item codes of HostDrawItem. */
enum {
    ATTR_FONT = 256,        /* HostFont */
    ATTR_PEN = 257,         /* HostPen */
    ATTR_BRUSH = 258,       /* HostBrush */
    ATTR_TEXT_COLOUR = 262, /* uint32_t host colour */
    ATTR_BACK_MODE = 263,   /* uint16_t: 1 texts without background, 2 hatch gaps filled */
    ATTR_BACK_COLOUR = 264, /* uint32_t host colour */

    ITEM_ELLIPSE = 771,     /* VwBox */
    ITEM_LINE = 773,        /* HostLine */
    ITEM_POLY_BEGIN = 775,  /* HostPolyBegin */
    ITEM_POLY_END = 776,    /* no record */
    ITEM_RECTANGLE = 777,   /* VwBox */
    ITEM_TEXT = 786,        /* HostTextItem + bytes */
    ITEM_POLY_POINTS = 787, /* HostPoint[count] */
    ITEM_PIE_SLICE = 790,   /* HostPieSlice */
    ITEM_ARC_TEXT = 801     /* HostArcText + bytes */
};

enum { PEN_SOLID = 0, PEN_NONE = 5 };
enum { BRUSH_SOLID = 0, BRUSH_NONE = 1, BRUSH_HATCHED = 2 };
enum { POLY_OPEN = 1, POLY_CLOSED = 2 };

/* Text alignment: horizontal part (value & 6) and vertical part (value & 24). */
enum {
    ALIGN_LEFT = 0,
    ALIGN_RIGHT = 2,
    ALIGN_HCENTRE = 6,
    ALIGN_TOP = 0,
    ALIGN_BOTTOM = 8,
    ALIGN_BASELINE = 24
};

typedef struct HostPoint {
    int16_t x;
    int16_t y;
} HostPoint;

typedef struct HostLine {
    int16_t x1, y1, x2, y2;
} HostLine;

typedef struct HostPolyBegin {
    uint16_t kind; /* POLY_OPEN or POLY_CLOSED */
    uint16_t count;
} HostPolyBegin;

typedef struct HostPen {
    uint16_t penStyle; /* 0 solid, 1..4 broken lines, 5 no line */
    int16_t penWidth;
    int16_t penWidth2; /* equal to penWidth */
    uint16_t reserved6;
    uint32_t penColour;
} HostPen;

typedef struct HostBrush {
    uint16_t brushStyle; /* 0 solid, 1 no fill, 2 hatched */
    uint16_t reserved2;
    uint32_t brushColour;
    uint16_t hatch; /* 0..5, with style 2 */
    uint16_t reserved10;
} HostBrush;

typedef struct HostFont {
    int16_t fontHeight;
    uint16_t reserved2[4];
    uint8_t fontFlag1;
    uint8_t fontFlag2;
    uint8_t fontFlag16;
    uint8_t reserved13[4];
    uint8_t byte17; /* 16 */
    char fontFace[32];
} HostFont;

/* Followed by textLength text bytes, with no terminating zero. */
typedef struct HostTextItem {
    int16_t x;
    int16_t y;
    uint16_t textAlign;
    uint16_t textLength;
} HostTextItem;

typedef struct HostPieSlice {
    VwBox box;
    int16_t startAngle; /* tenths of a degree */
    int16_t endAngle;
} HostPieSlice;

/* Followed by textLength text bytes, with no terminating zero. */
typedef struct HostArcText {
    VwBox box;
    int16_t angle; /* tenths of a degree */
    uint16_t reserved10;
    uint16_t textAlign;
    uint16_t textLength;
} HostArcText;

/* ---- Exported data ------------------------------------------------------------------------- */

typedef struct VwOverlayEntry {
    int16_t filterId;
    uint8_t hostByte;
    char displayName[41];
} VwOverlayEntry;

typedef struct VwInitBlock {
    uint8_t fullCharMap[256];    /* character to show for each byte value */
    uint8_t reducedCharMap[128]; /* for byte values 128..255 */
    uint8_t palette[16][3];      /* red, green, blue */
    char captions[3][10];        /* "Thousands", "Millions", "Times 1E" */
    uint16_t monthLengths[12];
} VwInitBlock;

/* ---- Entry table --------------------------------------------------------------------------- */

typedef struct VwRtns {
    int32_t (*VwStreamOpen)(CharFile* file, int16_t filterId, void* ignored, VwOpenInfo* info,
                            proc* p);                                             /* 1 */
    int32_t (*VwStreamSection)(CharFile* file, proc* p);                          /* 2 */
    int32_t (*VwStreamRead)(CharFile* file, proc* p);                             /* 3 */
    int32_t (*VwStreamTell)(CharFile* file, void* ignored);                       /* 4 */
    int32_t (*VwStreamSeek)(CharFile* file, const uint32_t* offset);              /* 5 */
    int32_t (*VwGetInfo)(void* out, uint16_t id, void* ignored);                  /* 6 */
    void (*VwGetData)(void* dst, proc* p);                                        /* 7 */
    void (*VwSetData)(const void* src, proc* p);                                  /* 8 */
    void (*VwLocalUp)(BlockFile* block, CharFile** out, proc* p);                 /* 9 */
    void (*VwLocalDown)(CharFile* file, BlockFile** out, proc* p);                /* 10 */
    proc* (*VwAllocProc)(void);                                                   /* 11 */
    void (*VwFreeProc)(proc* p);                                                  /* 12 */
    void (*VwSetUser)(uint32_t u1, uint32_t u2, proc* p);                         /* 13 */
    void (*VwSetSoRtn)(int16_t id, SoRtn routine, proc* p);                       /* 14 */
    void (*VwStreamClose)(CharFile* file, proc* p);                               /* 15 */
    void (*VwGetSectionData)(void* dst, proc* p);                                 /* 16 */
    void (*VwSetSectionData)(const void* src, proc* p);                           /* 17 */
    int32_t (*VwStreamReadRecord)(void* a, void* b, void* c);                     /* 18 */
    int32_t (*VwDoSpecial)(void* a, void* b, void* c, void* d, void* e, void* f); /* 19 */
} VwRtns;

typedef void (*VwGetRtnsFn)(VwRtns* table, uint16_t hostVersion);

/* ---- Layout checks ------------------------------------------------------------------------- */

VW_STATIC_ASSERT(sizeof(BlockFile) == 7 * sizeof(void*), "BlockFile is seven words");
VW_STATIC_ASSERT(offsetof(BlockFile, open) == 6 * sizeof(void*), "open is word 7");
VW_STATIC_ASSERT(offsetof(OpenBesideSpec, name) == sizeof(void*), "name follows the handle");
VW_STATIC_ASSERT(sizeof(VwOpenInfo) == 4, "VwOpenInfo");

VW_STATIC_ASSERT(sizeof(DataCell) == 32, "DataCell is 32 bytes");
VW_STATIC_ASSERT(offsetof(DataCell, valueKind) == 2, "DataCell.valueKind");
VW_STATIC_ASSERT(offsetof(DataCell, formatKind) == 4, "DataCell.formatKind");
VW_STATIC_ASSERT(offsetof(DataCell, formatFlags) == 8, "DataCell.formatFlags");
VW_STATIC_ASSERT(offsetof(DataCell, formatDetail) == 12, "DataCell.formatDetail");
VW_STATIC_ASSERT(offsetof(DataCell, alignment) == 14, "DataCell.alignment");
VW_STATIC_ASSERT(offsetof(DataCell, attributes) == 16, "DataCell.attributes");
VW_STATIC_ASSERT(offsetof(DataCell, cellFlags) == 18, "DataCell.cellFlags");
VW_STATIC_ASSERT(offsetof(DataCell, value) == 20, "DataCell.value");

VW_STATIC_ASSERT(sizeof(TextCell) == TEXTCELL_SIZE, "TextCell is 6 bytes");
VW_STATIC_ASSERT(offsetof(TextCell, alignment) == 2, "TextCell.alignment");
VW_STATIC_ASSERT(offsetof(TextCell, attributes) == 4, "TextCell.attributes");
VW_STATIC_ASSERT(offsetof(TextCellFlagged, cellFlags) == TEXTCELL_SIZE,
                 "the cell flags follow the TextCell");
VW_STATIC_ASSERT(sizeof(TextCellFlagged) == TEXTCELL_FLAGGED_SIZE, "TextCellFlagged is 8 bytes");

VW_STATIC_ASSERT(sizeof(ColumnInfo) == 48, "ColumnInfo is 48 bytes");
VW_STATIC_ASSERT(offsetof(ColumnInfo, width) == 4, "ColumnInfo.width");
VW_STATIC_ASSERT(offsetof(ColumnInfo, name) == 8, "ColumnInfo.name");

VW_STATIC_ASSERT(sizeof(SheetInfo) == 16, "SheetInfo is the 16 bytes it states");
VW_STATIC_ASSERT(offsetof(SheetInfo, rows) == 4, "SheetInfo.rows");
VW_STATIC_ASSERT(offsetof(SheetInfo, third) == 8, "SheetInfo.third");

VW_STATIC_ASSERT(sizeof(VwBox) == 8, "VwBox");
VW_STATIC_ASSERT(sizeof(DrawingHeader) == 20, "DrawingHeader is 20 bytes");
VW_STATIC_ASSERT(offsetof(DrawingHeader, bounds) == 2, "DrawingHeader.bounds");
VW_STATIC_ASSERT(offsetof(DrawingHeader, unitsX) == 10, "DrawingHeader.unitsX");
VW_STATIC_ASSERT(offsetof(DrawingHeader, unitsY) == 12, "DrawingHeader.unitsY");
VW_STATIC_ASSERT(offsetof(DrawingHeader, headerCode) == 14, "DrawingHeader.headerCode");
VW_STATIC_ASSERT(offsetof(DrawingHeader, backColour) == 16, "DrawingHeader.backColour");

VW_STATIC_ASSERT(sizeof(HostPoint) == 4, "HostPoint");
VW_STATIC_ASSERT(sizeof(HostLine) == 8, "HostLine");
VW_STATIC_ASSERT(sizeof(HostPolyBegin) == 4, "HostPolyBegin");
VW_STATIC_ASSERT(sizeof(HostPen) == 12, "HostPen is 12 bytes");
VW_STATIC_ASSERT(offsetof(HostPen, penWidth) == 2, "HostPen.penWidth");
VW_STATIC_ASSERT(offsetof(HostPen, penWidth2) == 4, "HostPen.penWidth2");
VW_STATIC_ASSERT(offsetof(HostPen, penColour) == 8, "HostPen.penColour");
VW_STATIC_ASSERT(sizeof(HostBrush) == 12, "HostBrush is 12 bytes");
VW_STATIC_ASSERT(offsetof(HostBrush, brushColour) == 4, "HostBrush.brushColour");
VW_STATIC_ASSERT(offsetof(HostBrush, hatch) == 8, "HostBrush.hatch");
VW_STATIC_ASSERT(sizeof(HostFont) == 50, "HostFont is 50 bytes");
VW_STATIC_ASSERT(offsetof(HostFont, fontFlag1) == 10, "HostFont.fontFlag1");
VW_STATIC_ASSERT(offsetof(HostFont, fontFlag2) == 11, "HostFont.fontFlag2");
VW_STATIC_ASSERT(offsetof(HostFont, fontFlag16) == 12, "HostFont.fontFlag16");
VW_STATIC_ASSERT(offsetof(HostFont, byte17) == 17, "HostFont byte 17");
VW_STATIC_ASSERT(offsetof(HostFont, fontFace) == 18, "HostFont.fontFace");
VW_STATIC_ASSERT(sizeof(HostTextItem) == 8, "HostTextItem header is 8 bytes");
VW_STATIC_ASSERT(offsetof(HostTextItem, textAlign) == 4, "HostTextItem.textAlign");
VW_STATIC_ASSERT(offsetof(HostTextItem, textLength) == 6, "HostTextItem.textLength");
VW_STATIC_ASSERT(sizeof(HostPieSlice) == 12, "HostPieSlice is 12 bytes");
VW_STATIC_ASSERT(offsetof(HostPieSlice, startAngle) == 8, "HostPieSlice.startAngle");
VW_STATIC_ASSERT(offsetof(HostPieSlice, endAngle) == 10, "HostPieSlice.endAngle");
VW_STATIC_ASSERT(sizeof(HostArcText) == 16, "HostArcText header is 16 bytes");
VW_STATIC_ASSERT(offsetof(HostArcText, angle) == 8, "HostArcText.angle");
VW_STATIC_ASSERT(offsetof(HostArcText, textAlign) == 12, "HostArcText.textAlign");
VW_STATIC_ASSERT(offsetof(HostArcText, textLength) == 14, "HostArcText.textLength");

VW_STATIC_ASSERT(sizeof(VwOverlayEntry) == 44, "overlay entry is 44 bytes");
VW_STATIC_ASSERT(offsetof(VwOverlayEntry, hostByte) == 2, "overlay entry byte");
VW_STATIC_ASSERT(offsetof(VwOverlayEntry, displayName) == 3, "overlay entry name");
VW_STATIC_ASSERT(sizeof(VwInitBlock) == VW_INIT_SIZE, "Wg2Init is 486 bytes");
VW_STATIC_ASSERT(offsetof(VwInitBlock, reducedCharMap) == 256, "reduced map");
VW_STATIC_ASSERT(offsetof(VwInitBlock, palette) == 384, "palette");
VW_STATIC_ASSERT(offsetof(VwInitBlock, captions) == 432, "captions");
VW_STATIC_ASSERT(offsetof(VwInitBlock, monthLengths) == 462, "month lengths");

VW_STATIC_ASSERT(sizeof(VwRtns) == 19 * sizeof(void*), "entry table is 19 slots");

#ifdef __cplusplus
}
#endif

#endif
