// Cell formats: the format entry a cell names, found through a small cache, and its
// translation into the host's format fields, including dates, times and user formats.
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "worksheet.h"

namespace {

int CompareRef(int groupA, int indexA, int groupB, int indexB) {
    if (groupA != groupB) return groupA < groupB ? -1 : 1;
    if (indexA != indexB) return indexA < indexB ? -1 : 1;
    return 0;
}

// GetShort without a report.  Format lookups are made for the cells of the band only, so
// they report nothing: the file's damage is reported by the walks that depend on the file
// alone, whatever the band.
int QuietShort(CharFile* f) {
    int lo = xgetc(f);
    int hi = xgetc(f);
    return static_cast<int16_t>(
        static_cast<uint16_t>((lo < 0 ? 0xFF : lo) | (hi < 0 ? 0xFF : hi) << 8));
}

enum {
    ENTRY_SIZE = 66,
    ENTRIES_PER_RECORD = 30,
    ENTRY_FORMAT_CODE = 8,
    ENTRY_USER_FORMAT = 14,
    ENTRY_TEXT_ALIGN = 16,
    ENTRY_VALUE_ALIGN = 17,
    ENTRY_ATTRIBUTES = 61
};

// Reads the entry a reference names from the format records: 30 entries to a record, the
// records of a group in file order.  False when the group's records run out first, or the
// entry would lie outside its record.
bool ReadFormatEntry(int group, int index, FormatEntry* out, CharFile* f, proc* p) {
    // Without format records there is nothing to look up (and no data to run out of).
    if (p->doc.fileMap[FILEMAP_FORMATS] == FILEMAP_ABSENT) return false;
    SeekTo(f, p->doc.fileMap[FILEMAP_FORMATS]);
    for (;;) {
        int type, length;
        if (!ReadRecordHead(f, &type, &length)) return false;
        if ((type != REC_FORMATS && type != REC_FORMATS2) || length < 2) return false;
        xgetc(f);
        int recordGroup = xgetc(f);
        if (recordGroup < 0) return false;
        if (recordGroup != group || index >= ENTRIES_PER_RECORD) {
            if (recordGroup == group) index -= ENTRIES_PER_RECORD;
            Skip(f, length - 2);
            continue;
        }
        int entryStart = 3 + ENTRY_SIZE * index;
        if (entryStart + ENTRY_SIZE > length) return false;
        Skip(f, entryStart - 2 + ENTRY_FORMAT_CODE);
        out->formatCode = static_cast<uint16_t>(QuietShort(f));
        Skip(f, ENTRY_USER_FORMAT - ENTRY_FORMAT_CODE - 2);
        out->userFormatId = static_cast<uint16_t>(QuietShort(f));
        out->textAlignCode = static_cast<uint8_t>(xgetc(f));
        out->valueAlign = static_cast<uint8_t>(xgetc(f));
        Skip(f, ENTRY_ATTRIBUTES - ENTRY_VALUE_ALIGN - 1);
        out->attributeBits = static_cast<uint8_t>(xgetc(f));
        return true;
    }
}

// An alignment code 1..5 of a format entry as the host's alignment value; -1 for any other
// code.
int MapAlignment(uint8_t code) {
    switch (code) {
    case 1:
    case 5:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return -1;
    }
}

// Attribute bits of a format entry in the host's terms; 255 means none.
uint16_t MapAttributes(uint8_t bits) {
    if (bits == 255) return 0;
    uint16_t a = 0;
    if (bits & 1) a |= 2;
    if (bits & 2) a |= 4;
    if (bits & 16) a |= 8;
    if (bits & 32) a |= 1;
    return a;
}

} // namespace

// The cache is kept ordered by (group, index), so a probe from the middle with halving steps
// finds any reference it holds in at most five comparisons.  A miss reads the entry from the
// file and puts it in place of the least recently used slot.
//
// Work: a miss walks the format records from the first one, and a reference the file does not
// hold is not remembered, so cells that name missing formats, or more formats than the cache
// holds in turn, cost a walk of the format records each: cells x format records.  This is where
// reading a sheet is not linear in the size of the file.
const FormatEntry* GetCellFormat(int formatGroup, int formatIndex, CharFile* f, proc* p) {
    FormatCache& cache = p->doc.formats;
    auto hit = [&](int slot) {
        cache.lastValid = 1;
        cache.lastSlot = static_cast<uint8_t>(slot);
        cache.lastGroup = static_cast<int16_t>(formatGroup);
        cache.lastIndex = static_cast<int16_t>(formatIndex);
        cache.slot[slot].useStamp = ++cache.formatUseCounter;
        return &cache.slot[slot];
    };
    // The slot found last is the one used last: its stamp is already the newest.
    if (cache.lastValid && cache.lastGroup == formatGroup && cache.lastIndex == formatIndex)
        return &cache.slot[cache.lastSlot];
    int slot = 15;
    for (int step = 8;; step /= 2) {
        const FormatEntry& e = cache.slot[slot];
        int c = CompareRef(formatGroup, formatIndex, e.formatGroup, e.formatIndex);
        if (c == 0) return hit(slot);
        if (step == 0) break;
        slot += c > 0 ? step : -step;
    }

    uint32_t back = VwCharTell(f);
    FormatEntry fresh{};
    bool found = ReadFormatEntry(formatGroup, formatIndex, &fresh, f, p);
    SeekTo(f, back);
    if (!found) return nullptr;
    cache.lastValid = 0; // the slots move

    int victim = 0;
    for (int i = 1; i < FORMAT_CACHE_SLOTS; ++i)
        if (cache.slot[i].useStamp < cache.slot[victim].useStamp) victim = i;
    for (int i = victim; i + 1 < FORMAT_CACHE_SLOTS; ++i) cache.slot[i] = cache.slot[i + 1];
    int at = 0;
    while (at < FORMAT_CACHE_SLOTS - 1 &&
           CompareRef(cache.slot[at].formatGroup, cache.slot[at].formatIndex, formatGroup,
                      formatIndex) < 0)
        ++at;
    for (int i = FORMAT_CACHE_SLOTS - 1; i > at; --i) cache.slot[i] = cache.slot[i - 1];
    fresh.formatGroup = static_cast<int16_t>(formatGroup);
    fresh.formatIndex = static_cast<int16_t>(formatIndex);
    cache.slot[at] = fresh;
    return hit(at);
}

// Format codes come in windows of 64; the window gives the number style, the offset from its
// base the detail (decimal places for the fixed styles).
void GetDataCellFormat(const FormatEntry* entry, DataCell* cell, proc* p) {
    cell->recordSize = sizeof(DataCell);
    cell->formatKind = 0;
    cell->formatDetail = 0;
    unsigned code = entry->formatCode;
    auto detail = [&](unsigned base) { cell->formatDetail = static_cast<uint16_t>(code - base); };
    if (code == 65533) {
        GetUserFormat(entry, cell, p->doc.file, p);
    } else {
        switch (code & 0xFFC0) {
        case 0:
            if (code != 0) cell->formatKind = 4, detail(1);
            break;
        case 64:
            cell->formatKind = 3, detail(101);
            break;
        case 192:
            cell->formatKind = 4, cell->formatFlags |= 9, detail(201);
            break;
        case 256:
            cell->formatKind = 1, cell->formatFlags |= 9, detail(301);
            break;
        case 384:
            cell->formatKind = 2, detail(401);
            break;
        case 576:
            GetDateTimeFormat(entry, cell, p);
            break;
        default:
            break;
        }
    }
    // Codes outside the table keep the caller's alignment.
    if (int a = MapAlignment(entry->valueAlign); a >= 0) cell->alignment = static_cast<uint16_t>(a);
    cell->attributes = MapAttributes(entry->attributeBits);
}

void GetTextCellFormat(const FormatEntry* entry, TextCell* cell, proc* /*p*/) {
    cell->recordSize = TEXTCELL_SIZE;
    // Texts are left-aligned for codes outside the table.
    int a = MapAlignment(entry->textAlignCode);
    cell->alignment = static_cast<uint16_t>(a > 0 ? a : 0);
    cell->attributes = MapAttributes(entry->attributeBits);
}

// formatDetail gives each shown component its place in 3-bit fields: month at bit 3, day at
// bit 6, year at bit 9, time of day at bit 12.
void GetDateTimeFormat(const FormatEntry* entry, DataCell* cell, proc* /*p*/) {
    struct DateTime {
        uint16_t kind;
        uint32_t flags;
        uint16_t detail;
    };
    static constexpr DateTime TABLE[9] = {
        {6, 0x212200, 0x650}, // 601 day, month, year
        {6, 0x202200, 0x50},  // 602 day, month
        {6, 0x12200, 0x408},  // 603 month, year
        {6, 0x214100, 0x688}, // 604 month, day, year
        {6, 0x204100, 0x88},  // 605 month, day
        {7, 0xC0000, 0x1000}, // 606 time of day
        {7, 0xA0000, 0x1000}, // 607
        {7, 0x40000, 0x1000}, // 608
        {7, 0x20000, 0x1000}, // 609
    };
    if (entry->formatCode < 601 || entry->formatCode > 609) return;
    const DateTime& d = TABLE[entry->formatCode - 601];
    cell->formatKind = d.kind;
    cell->formatFlags |= d.flags;
    cell->formatDetail = d.detail;
}

// A user format record (794) holds the format's class, "P" for a general number or "Q" for a
// date or time pattern whose codes name the components in display order.
//
// Work: the translation is not cached, so every cell with a user format walks the user-format
// group again up to its record: cells x user-format records.
void GetUserFormat(const FormatEntry* entry, DataCell* cell, CharFile* f, proc* p) {
    if (p->doc.fileMap[FILEMAP_USER_FORMATS] == FILEMAP_ABSENT) return;
    uint32_t back = VwCharTell(f);
    SeekTo(f, p->doc.fileMap[FILEMAP_USER_FORMATS]);
    for (;;) {
        // The user formats form one group after the 795 record; the search ends with the
        // group, at the first record of the groups that follow it, so that a cell naming a
        // format that is not there costs no walk through the rest of the file.
        int type, length;
        if (!ReadRecordHead(f, &type, &length) || type == REC_END || type == REC_CHART_END ||
            type == REC_BEFORE_CHARTS || type == REC_CHARTS || type == REC_COLUMNS ||
            type == REC_FORMATS || type == REC_FORMATS2 || IsCellRecord(type))
            break;
        if (type != REC_USER_FORMAT || length < 2) {
            Skip(f, length);
            continue;
        }
        if (static_cast<uint16_t>(QuietShort(f)) != entry->userFormatId) {
            Skip(f, length - 2);
            continue;
        }
        if (length < 8) break;
        Skip(f, 4);
        int n = QuietShort(f);
        int classAt = 18 + 14 * n;
        // The class byte must lie inside the record.
        if (n < 0 || classAt >= length) break;
        Skip(f, classAt - 8);
        int formatClass = xgetc(f);
        if (formatClass == 'P') {
            cell->formatKind = 0;
        } else if (formatClass == 'Q') {
            enum { YEAR, MONTH, DAY, TIME };
            int place[4] = {};
            int order = 0;
            // The pattern ends with 0x0C or 0x00, and at the end of the record at the latest.
            for (int left = length - classAt - 1; left > 0; --left) {
                int c = xgetc(f);
                if (c <= 0 || c == 0x0C) break;
                int component = c >= 0x10 && c <= 0x15                               ? TIME
                                : c == 0x16 || c == 0x17                             ? DAY
                                : c == 0x18 || c == 0x19 || (c >= 0x1C && c <= 0x21) ? MONTH
                                : c == 0x1A || c == 0x1B                             ? YEAR
                                                                                     : -1;
                if (component >= 0 && place[component] == 0) place[component] = ++order;
            }
            if (place[YEAR] == 0 && place[MONTH] == 0 && place[DAY] == 0) {
                cell->formatKind = 7;
                cell->formatFlags |= 0xC0000;
            } else {
                if (place[YEAR]) cell->formatFlags |= 0x10000;
                if (place[MONTH]) cell->formatFlags |= 0x4000;
                if (place[DAY]) cell->formatFlags |= 0x200000;
                cell->formatFlags |= 0x100;
                if (place[TIME]) {
                    cell->formatKind = 5;
                    cell->formatFlags |= 0xC0000;
                } else {
                    cell->formatKind = 6;
                }
            }
            cell->formatDetail = static_cast<uint16_t>(cell->formatDetail + place[YEAR] * 0x200 +
                                                       place[MONTH] * 0x8 + place[DAY] * 0x40 +
                                                       place[TIME] * 0x1000);
        }
        break;
    }
    SeekTo(f, back);
}
