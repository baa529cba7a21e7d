// A stand-in filter module for the driver's tests.  Its document: one sheet whose band of rows
// holds a number cell (row 0), a text cell with the file's first record body (row 1) and empty
// cells, each followed by break 4; then, in the chart modes, one drawing of three steps, each
// followed by break 10.  Like the real filter it moves one position on at the start of every
// read call and again after a stop, so reading on after a stop without restoring the save data
// skips a cell.
//
// Built also as broken modules for the loading errors: FAKE_WITHOUT_ENTRY exports no
// VwGetRtns, FAKE_WITHOUT_TABLES neither VwWg2OverlayId nor Wg2Init, FAKE_EMPTY_SLOT leaves
// VwStreamRead empty in the entry table.
#include "interface/vs_wg2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Mode {
    kSheet = 0,     // one sheet, then break 2
    kChart = 1,     // the sheet, break 3, a drawing, break 2
    kRefuse = 2,    // VwStreamOpen gives -4
    kIdle = 3,      // VwStreamRead returns at once, never ending the section
    kEndless = 4,   // VwStreamRead delivers empty cells without end
    kNoProc = 5,    // VwAllocProc gives null
    kBareSteps = 6, // a drawing whose read calls only offer a stop, without end
    kSections = 7,  // sheet after sheet, each ended with break 3, without end
};

int gMode = -1;
int gLive = 0;  // instance records and character files not yet released
int gSeeks = 0; // VwStreamSeek calls to offset 0

int mode() {
    if (gMode < 0) {
        const char* env = std::getenv("WG2_FAKE_MODE");
        gMode = env != nullptr ? std::atoi(env) : kSheet;
    }
    return gMode;
}

constexpr int kSteps = 3;

} // namespace

struct CharFile {
    BlockFile* block;
};

struct proc {
    // save data
    std::int32_t cur; // row of the cell delivered last, -1 before the first
    std::int32_t drawStep;
    std::int32_t kind; // 1 sheet, 6 drawing
    std::uint8_t savePad[VW_SAVE_DATA_SIZE - 12];
    // section data
    std::uint8_t text[16]; // the text cell's bytes
    std::int32_t textLength;
    std::uint8_t sectionPad[VW_SECTION_DATA_SIZE - 20];
    // document state
    std::int32_t opened;
    std::int32_t inSection;
    std::uint8_t statePad[VW_STATE_SIZE - VW_SAVE_DATA_SIZE - VW_SECTION_DATA_SIZE - 8];
    SoRtn routines[VW_ROUTINE_COUNT + 1];
    std::uint32_t u1, u2;
};
static_assert(offsetof(proc, text) == VW_SAVE_DATA_SIZE);
static_assert(offsetof(proc, opened) == VW_SAVE_DATA_SIZE + VW_SECTION_DATA_SIZE);
static_assert(offsetof(proc, routines) >= VW_STATE_SIZE);

namespace {

void dummy() {}

template <class Fn> Fn routine(proc* p, int id) {
    return reinterpret_cast<Fn>(p->routines[id]);
}

std::int32_t hostBreak(proc* p, std::int32_t code) {
    return routine<HostBreakFn>(p, SO_BREAK)(code, 0, p->u1, p->u2);
}

void hostAbort(proc* p, std::int32_t reason) {
    routine<HostAbortFn>(p, SO_ABORT)(reason, p->u1, p->u2);
}

// The first record's body, through the host's block routines.
void readText(CharFile* file, proc* p) {
    BlockFile* b = file->block;
    std::uint8_t header[4] = {};
    std::uint32_t got = 0;
    p->textLength = 0;
    if (b->seek(b, VW_SEEK_SET, 0) != 0 || b->read(b, header, 4, &got) != 0 || got != 4) return;
    std::uint32_t length = header[2] | header[3] << 8;
    if (length > sizeof p->text) length = sizeof p->text;
    if (b->read(b, p->text, length, &got) == 0) p->textLength = static_cast<std::int32_t>(got);
}

void deliverCell(proc* p, std::int32_t row) {
    DataCell cell{};
    cell.recordSize = 32;
    if (row == 1) {
        const TextCell text{6, 1, 0};
        routine<HostTextCellFn>(p, SO_TEXTCELL)(&text, p->textLength, p->text, 0, p->u1, p->u2);
        return;
    }
    if (row == 0) { // 1.0 as a 10-byte number
        cell.valueKind = VALUE_NUMBER10;
        cell.value[7] = 0x80;
        cell.value[8] = 0xFF;
        cell.value[9] = 0x3F;
    } else {
        cell.valueKind = VALUE_EMPTY;
    }
    routine<HostDataCellFn>(p, SO_DATACELL)(&cell, p->u1, p->u2);
}

void drawStep(proc* p, std::int32_t step) {
    const std::uint32_t u1 = p->u1, u2 = p->u2;
    auto item = routine<HostDrawItemFn>(p, SO_DRAWITEM);
    if (step == 0) {
        const VwBox box{0, 100, 200, 0};
        item(ITEM_RECTANGLE, sizeof box, &box, u1, u2);
    } else if (step == 1) {
        std::uint8_t record[sizeof(HostTextItem) + 2] = {};
        const HostTextItem text{10, 20, ALIGN_LEFT, 2};
        std::memcpy(record, &text, sizeof text);
        std::memcpy(record + sizeof text, "ok", 2);
        item(ITEM_TEXT, sizeof record, record, u1, u2);
    } else {
        const HostPoint points[2] = {{1, 2}, {3, 4}};
        item(ITEM_POLY_POINTS, sizeof points, points, u1, u2);
    }
}

std::int32_t fakeOpen(CharFile* file, std::int16_t filterId, void*, VwOpenInfo* info, proc* p) {
    std::memset(p, 0, VW_STATE_SIZE);
    if (mode() == kRefuse) return VW_PROTECTED;
    p->kind = filterId == VW_FILTER_CHART ? SECTION_DRAWING : SECTION_SHEET;
    p->opened = 1;
    readText(file, p);
    info->opened = 1;
    return VW_OK;
}

std::int32_t fakeSection(CharFile*, proc* p) {
    if (p->opened == 0) hostAbort(p, 91);
    p->inSection = 1;
    const std::uint32_t u1 = p->u1, u2 = p->u2;
    routine<HostSectionKindFn>(p, SO_SECTIONKIND)(p->kind, u1, u2);
    if (p->kind == SECTION_DRAWING) {
        p->drawStep = 0;
        const DrawingHeader header{20, {0, 100, 200, 0}, 1440, 1440, 5, 0xFFFFFF};
        routine<HostDrawingHeaderFn>(p, SO_DRAWINGHEADER)(&header, u1, u2);
        return VW_OK;
    }
    p->cur = -1;
    routine<HostSectionNameFn>(p, SO_SECTIONNAME)("A", u1, u2);
    routine<HostDateBaseFn>(p, SO_DATEBASE)(DATE_BASE_1899, 0, u1, u2);
    routine<HostColumnsBeginFn>(p, SO_COLUMNSBEGIN)(u1, u2);
    const ColumnInfo column{48, 0, 9, {'A', 0, 0}, {}};
    routine<HostColumnInfoFn>(p, SO_COLUMNINFO)(&column, u1, u2);
    routine<HostColumnsEndFn>(p, SO_COLUMNSEND)(u1, u2);
    const SheetInfo info{16, 2, 1, 0};
    routine<HostSheetInfoFn>(p, SO_SHEETINFO)(&info, u1, u2);
    return VW_OK;
}

std::int32_t readDrawing(proc* p) {
    if (mode() == kBareSteps) {
        hostBreak(p, BREAK_DRAW_STEP);
        return VW_OK;
    }
    const HostFont font{300, {}, 0, 0, 0, {}, 16, "Arial"};
    routine<HostDrawAttrFn>(p, SO_DRAWATTR)(ATTR_FONT, sizeof font, &font, p->u1, p->u2);
    while (p->drawStep < kSteps) {
        drawStep(p, p->drawStep);
        ++p->drawStep;
        if (hostBreak(p, BREAK_DRAW_STEP) != 0) return VW_OK;
    }
    hostBreak(p, BREAK_LAST_SECTION_END);
    return VW_OK;
}

std::int32_t fakeRead(CharFile*, proc* p) {
    if (p->inSection == 0) hostAbort(p, 90);
    if (mode() == kIdle) return VW_OK;
    if (p->kind == SECTION_DRAWING) return readDrawing(p);

    std::uint32_t answer = 0;
    routine<HostQueryFn>(p, SO_QUERY)(QUERY_ROW_BAND, &answer, p->u1, p->u2);
    const auto first = static_cast<std::int16_t>(answer & 0xFFFF);
    const auto last = static_cast<std::int16_t>(answer >> 16);

    if (p->cur < first) p->cur = first - 1;
    ++p->cur;
    while (mode() == kEndless || p->cur <= last) {
        deliverCell(p, p->cur);
        const std::int32_t stop = hostBreak(p, BREAK_CELL);
        ++p->cur;
        if (stop == 1) return VW_OK;
    }
    if (mode() == kChart) {
        p->kind = SECTION_DRAWING;
        hostBreak(p, BREAK_SECTION_END);
    } else if (mode() == kSections) {
        hostBreak(p, BREAK_SECTION_END);
    } else {
        hostBreak(p, BREAK_LAST_SECTION_END);
    }
    return VW_OK;
}

std::int32_t fakeTell(CharFile*, void*) {
    return 0;
}

std::int32_t fakeSeek(CharFile* file, const std::uint32_t* offset) {
    if (*offset == 0) ++gSeeks;
    return file->block->seek(file->block, VW_SEEK_SET, static_cast<std::int32_t>(*offset));
}

std::int32_t fakeInfo(void*, std::uint16_t, void*) {
    return 0;
}
void fakeGetData(void* dst, proc* p) {
    std::memcpy(dst, p, VW_SAVE_DATA_SIZE);
}
void fakeSetData(const void* src, proc* p) {
    std::memcpy(p, src, VW_SAVE_DATA_SIZE);
}
void fakeGetSectionData(void* dst, proc* p) {
    std::memcpy(dst, reinterpret_cast<std::uint8_t*>(p) + VW_SAVE_DATA_SIZE, VW_SECTION_DATA_SIZE);
}
void fakeSetSectionData(const void* src, proc* p) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(p) + VW_SAVE_DATA_SIZE, src, VW_SECTION_DATA_SIZE);
}

void fakeLocalUp(BlockFile* block, CharFile** out, proc* p) {
    *out = new CharFile{block};
    ++gLive;
    for (SoRtn& r : p->routines) r = dummy;
}

void fakeLocalDown(CharFile* file, BlockFile** out, proc*) {
    *out = file->block;
    delete file;
    --gLive;
}

proc* fakeAllocProc() {
    if (mode() == kNoProc) return nullptr;
    ++gLive;
    return static_cast<proc*>(std::calloc(1, sizeof(proc)));
}

void fakeFreeProc(proc* p) {
    if (p == nullptr) return;
    --gLive;
    std::free(p);
}

void fakeSetUser(std::uint32_t u1, std::uint32_t u2, proc* p) {
    p->u1 = u1;
    p->u2 = u2;
}

void fakeSetSoRtn(std::int16_t id, SoRtn r, proc* p) {
    if (id >= 1 && id <= VW_ROUTINE_COUNT) p->routines[id] = r != nullptr ? r : dummy;
}

void fakeClose(CharFile*, proc*) {}
std::int32_t fakeReadRecord(void*, void*, void*) {
    return 0;
}

} // namespace

#ifndef FAKE_WITHOUT_TABLES
FAKE_EXPORT const VwOverlayEntry VwWg2OverlayId[2] = {{VW_FILTER_WORKSHEET, 121, "fake sheet"},
                                                      {VW_FILTER_CHART, 6, "fake chart"}};
FAKE_EXPORT const VwInitBlock Wg2Init = {};
#endif

// Without the entry point its table is still there, under another name.
#ifdef FAKE_WITHOUT_ENTRY
#define FAKE_GET_RTNS FakeGetRtns
#else
#define FAKE_GET_RTNS VwGetRtns
#endif
FAKE_EXPORT void FAKE_GET_RTNS(VwRtns* t, std::uint16_t) {
    *t = VwRtns{fakeOpen,           fakeSection,        fakeRead,       fakeTell,     fakeSeek,
                fakeInfo,           fakeGetData,        fakeSetData,    fakeLocalUp,  fakeLocalDown,
                fakeAllocProc,      fakeFreeProc,       fakeSetUser,    fakeSetSoRtn, fakeClose,
                fakeGetSectionData, fakeSetSectionData, fakeReadRecord, nullptr};
#ifdef FAKE_EMPTY_SLOT
    t->VwStreamRead = nullptr;
#endif
}

FAKE_EXPORT void FakeSetMode(int m) {
    gMode = m;
    gSeeks = 0;
}
FAKE_EXPORT int FakeLive() {
    return gLive;
}
FAKE_EXPORT int FakeSeeks() {
    return gSeeks;
}
