// Calls into the host's output routines, each through its own type and followed by the two
// user words.  An id the host left unset holds SODummy and is not called at all; HostBreak and
// HostQuery then count as answering 0.
#pragma once

#include "proc.h"

// Wraps each host output routine in a typed call, so that callers need neither the table layout
// nor the user words. A wrapper has HostRoutine look up its id and cast the untyped entry, then
// calls the result only if it is not null. The routine tables must already hold SODummy or real
// routines, as VwLocalUp and VwSetSoRtn leave them. HostAbort can also be silenced through the
// document state.
extern "C" void SODummy(void);

// The id must be 1 to 65 or 101 to 108, since nothing here checks it. Id 14 reads rtn[15] and id
// 101 reads extRtn[0]. Fn must be the type declared for that id, because the cast cannot detect a
// mismatch.
template <typename Fn> inline Fn HostRoutine(const proc* p, int id) {
    SoRtn r =
        id >= VW_EXT_ROUTINE_FIRST ? p->extRtn[id - VW_EXT_ROUTINE_FIRST] : p->rtn[SoRtnSlot(id)];
    return r == &SODummy ? nullptr : reinterpret_cast<Fn>(r);
}

// Whether the host asked for the extension `bit` (VW_EXT_*).
inline bool HostAsked(const proc* p, uint32_t bit) {
    return (p->doc.extensions & bit) != 0;
}

// The code says what has just been completed, and the host's answer says whether to stop, so
// without a routine a stop is never requested.
inline int32_t HostBreak(proc* p, int32_t code) {
    auto fn = HostRoutine<HostBreakFn>(p, SO_BREAK);
    return fn ? fn(code, 0, p->user1, p->user2) : 0;
}
inline void HostDataCell(proc* p, const DataCell* cell) {
    if (auto fn = HostRoutine<HostDataCellFn>(p, SO_DATACELL)) fn(cell, p->user1, p->user2);
}
// When the host asked for cell flags, cell must be the first member of a TextCellFlagged, with
// recordSize saying so.
inline void HostTextCell(proc* p, const TextCell* cell, int32_t length, const uint8_t* bytes,
                         int32_t more) {
    if (auto fn = HostRoutine<HostTextCellFn>(p, SO_TEXTCELL))
        fn(cell, length, bytes, more, p->user1, p->user2);
}
inline void HostMoreText(proc* p, int32_t length, const uint8_t* bytes, int32_t more) {
    if (auto fn = HostRoutine<HostMoreTextFn>(p, SO_MORETEXT))
        fn(length, bytes, more, p->user1, p->user2);
}
inline void HostColumnsBegin(proc* p) {
    if (auto fn = HostRoutine<HostColumnsBeginFn>(p, SO_COLUMNSBEGIN)) fn(p->user1, p->user2);
}
inline void HostColumnInfo(proc* p, const ColumnInfo* column) {
    if (auto fn = HostRoutine<HostColumnInfoFn>(p, SO_COLUMNINFO)) fn(column, p->user1, p->user2);
}
inline void HostColumnsEnd(proc* p) {
    if (auto fn = HostRoutine<HostColumnsEndFn>(p, SO_COLUMNSEND)) fn(p->user1, p->user2);
}
inline void HostSectionKind(proc* p, int32_t kind) {
    if (auto fn = HostRoutine<HostSectionKindFn>(p, SO_SECTIONKIND)) fn(kind, p->user1, p->user2);
}
inline void HostSectionName(proc* p, const char* name) {
    if (auto fn = HostRoutine<HostSectionNameFn>(p, SO_SECTIONNAME)) fn(name, p->user1, p->user2);
}
inline void HostDateBase(proc* p, int32_t base, int32_t second) {
    if (auto fn = HostRoutine<HostDateBaseFn>(p, SO_DATEBASE)) fn(base, second, p->user1, p->user2);
}
inline void HostAbort(proc* p, int32_t reason) {
    // Hushed damage is only noted in hushHeard, without its reason, and the host hears nothing.
    if (p->doc.hush != 0) {
        p->doc.hushHeard = 1;
        return;
    }
    if (auto fn = HostRoutine<HostAbortFn>(p, SO_ABORT)) fn(reason, p->user1, p->user2);
}
inline uint32_t HostQuery(proc* p, int32_t query) {
    // Starts at 0 so that a routine that writes no answer also counts as 0; the routine's own
    // return value is ignored.
    uint32_t answer = 0;
    if (auto fn = HostRoutine<HostQueryFn>(p, SO_QUERY)) fn(query, &answer, p->user1, p->user2);
    return answer;
}
inline void HostDrawingHeader(proc* p, const DrawingHeader* header) {
    if (auto fn = HostRoutine<HostDrawingHeaderFn>(p, SO_DRAWINGHEADER))
        fn(header, p->user1, p->user2);
}
inline void HostDrawItem(proc* p, int32_t code, int32_t size, const void* record) {
    if (auto fn = HostRoutine<HostDrawItemFn>(p, SO_DRAWITEM))
        fn(code, size, size == 0 ? nullptr : record, p->user1, p->user2);
}
inline void HostDrawAttr(proc* p, int32_t code, int32_t size, const void* record) {
    if (auto fn = HostRoutine<HostDrawAttrFn>(p, SO_DRAWATTR))
        fn(code, size, size == 0 ? nullptr : record, p->user1, p->user2);
}
inline void HostSheetInfo(proc* p, const SheetInfo* info) {
    if (auto fn = HostRoutine<HostSheetInfoFn>(p, SO_SHEETINFO)) fn(info, p->user1, p->user2);
}
// The extensions the host wants of those `offered`; none when it did not register the routine.
inline uint32_t HostExtensions(proc* p, uint32_t offered) {
    auto fn = HostRoutine<HostExtensionsFn>(p, SO_EXTENSIONS);
    // Masking drops bits that were not offered: with 1 offered, an answer of 3 becomes 1.
    return fn ? fn(offered, p->user1, p->user2) & offered : 0;
}
