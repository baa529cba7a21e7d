// The format cache and the translation of format entries, reached directly.
#include "exports.h"
#include "fixture.h"
#include "memblock.h"
#include "worksheet/worksheet.h"

#include <gtest/gtest.h>

namespace {

// An opened worksheet whose format records are given; no host routine is registered.
struct Opened {
    // Declared before p and f, so the bytes exist before the constructor body opens a file over
    // them and are destroyed only after the destructor body has closed it.
    MemBlock block;
    proc* p = VwAllocProc();
    CharFile* f = nullptr;
    explicit Opened(const wg2fix::Worksheet& w) : block(w.build()) {
        VwLocalUp(block.block(), &f, p);
        VwOpenInfo info{};
        // A constructor cannot hold ASSERT_EQ, which returns from the function, so a failed open
        // is reported and the test carries on with the object.
        EXPECT_EQ(VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p), 0);
    }
    // VwLocalDown still takes p, so the file has to be closed before the state is freed.
    ~Opened() {
        BlockFile* b = nullptr;
        VwLocalDown(f, &b, p);
        VwFreeProc(p);
    }
    // Host calls made by the lookup, from the start of a file whose format records lie more
    // than a buffer's length away: none unless the lookup reads the format records.
    int lookupCalls(int group, int index, const FormatEntry** out = nullptr) {
        // Reading one byte and seeking back loads the buffer with the start of the file before
        // counting begins. Without this, the buffer could still hold the format records from an
        // earlier lookup, and a cache miss might then show no host call.
        VwCharSeek(f, 0, VW_SEEK_SET);
        xgetc(f);
        VwCharSeek(f, 0, VW_SEEK_SET);
        int before = block.calls();
        const FormatEntry* e = GetCellFormat(group, index, f, p);
        if (out) *out = e;
        return block.calls() - before;
    }
};

wg2fix::FormatEntry Code(uint16_t code) {
    return {.code = code};
}

TEST(FormatCache, UnusedSlotsAnswerGroupZeroIndexZeroWithoutTheFile) {
    wg2fix::Worksheet w;
    // The file gives group 0 index 0 the code 5, so the 0 expected below cannot have come from the
    // record: a never-filled slot, all zero, matches a request for group 0 index 0.
    w.formatGroup(0, {Code(5)}).text({0, 0, 0}, std::string(3000, 't'));
    Opened o(w);
    const FormatEntry* e = nullptr;
    EXPECT_EQ(o.lookupCalls(0, 0, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->formatCode, 0);
}

TEST(FormatCache, IndexesBeyondTheFirstRecordOfAGroup) {
    std::vector<wg2fix::FormatEntry> entries(70);
    // The code carries the index, so a wrong entry shows which one was returned: index 65 must
    // give 1065.
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = Code(static_cast<uint16_t>(1000 + i));
    wg2fix::Worksheet w;
    // A record stands for 30 indexes even when it holds a single entry, and records of other
    // groups in between do not count. Index 65 of group 3 is therefore entry 5 of that group's
    // third record (65 - 60).
    w.formatGroup(2, {Code(7)}).formatGroup(3, entries).formatGroup(2, {Code(8)});
    Opened o(w);
    for (int index : {0, 29, 30, 65, 69}) {
        const FormatEntry* e = GetCellFormat(3, index, o.f, o.p);
        ASSERT_NE(e, nullptr) << index;
        EXPECT_EQ(e->formatCode, 1000 + index);
    }
    // The second record of group 2 holds its indexes 30 and on.
    const FormatEntry* e = GetCellFormat(2, 30, o.f, o.p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->formatCode, 8);
    // An index past the group's 70 entries and a group without any record both give null.
    EXPECT_EQ(GetCellFormat(3, 90, o.f, o.p), nullptr);
    EXPECT_EQ(GetCellFormat(9, 1, o.f, o.p), nullptr);
}

TEST(FormatCache, HitsCostNothingAndTheLeastRecentlyUsedGoes) {
    std::vector<wg2fix::FormatEntry> entries(40);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = Code(static_cast<uint16_t>(i + 1));
    wg2fix::Worksheet w;
    w.formatGroup(1, entries).text({0, 0, 0}, std::string(3000, 't'));
    Opened o(w);
    for (int i = 0; i < 31; ++i) EXPECT_GT(o.lookupCalls(1, i), 0) << i;
    // All 31 are held now, in any order of asking.
    for (int i : {30, 0, 15, 7, 22, 1}) EXPECT_EQ(o.lookupCalls(1, i), 0) << i;
    // The 32nd reference evicts the least recently used one, index 2.
    EXPECT_GT(o.lookupCalls(1, 31), 0);
    // Reading index 2 again evicts index 3, by now the oldest, so the seven indexes asked for most
    // recently must all still be hits.
    EXPECT_GT(o.lookupCalls(1, 2), 0);
    for (int i : {31, 30, 0, 15, 7, 22, 1}) EXPECT_EQ(o.lookupCalls(1, i), 0) << i;
    // Slots stay ordered by reference.
    const FormatCache& c = o.p->doc.formats;
    // Every slot now belongs to group 1, so comparing the index alone is enough to check the
    // order. The strict comparison also rules out two slots holding the same entry.
    for (int i = 1; i < FORMAT_CACHE_SLOTS; ++i)
        EXPECT_LT(c.slot[i - 1].formatIndex, c.slot[i].formatIndex);
}

TEST(FormatCache, MissLeavesTheFilePositionAndTheCache) {
    wg2fix::Worksheet w;
    w.formatGroup(1, {Code(3)});
    Opened o(w);
    VwCharSeek(o.f, 20, VW_SEEK_SET);
    // The whole struct is compared byte for byte, so a miss may neither evict an entry nor change
    // any bookkeeping stored with the slots.
    FormatCache before = o.p->doc.formats;
    EXPECT_EQ(GetCellFormat(4, 4, o.f, o.p), nullptr);
    EXPECT_EQ(VwCharTell(o.f), 20u);
    EXPECT_EQ(std::memcmp(&before, &o.p->doc.formats, sizeof before), 0);
    ASSERT_NE(GetCellFormat(1, 0, o.f, o.p), nullptr);
    // A lookup that finds its entry in the file restores the position too, not just one that
    // fails.
    EXPECT_EQ(VwCharTell(o.f), 20u);
}

TEST(DataCellFormat, CodeWindowsAlignmentAndAttributes) {
    struct Case {
        uint16_t code;
        uint16_t kind;
        uint32_t flags;
        uint16_t detail;
    };
    // The detail is the code's distance from a base: 3 - 1 = 2, 215 - 201 = 14, 302 - 301 = 1.
    // Code 64 is measured from 101, and -37 wraps in 16 bits to 65499. Codes 600 and 610 lie just
    // outside the run 601 to 609 and give nothing.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 4, 0, 0},
        {3, 4, 0, 2},
        {101, 3, 0, 0},
        {64, 3, 0, 65499},
        {215, 4, 9, 14},
        {302, 1, 9, 1},
        {402, 2, 0, 1},
        {128, 0, 0, 0},
        {65534, 0, 0, 0},
        {65532, 0, 0, 0},
        {600, 0, 0, 0},
        {610, 0, 0, 0},
        {601, 6, 0x212200, 0x650},
        {605, 6, 0x204100, 0x88},
        {606, 7, 0xC0000, 0x1000},
        {609, 7, 0x20000, 0x1000},
    };
    proc* p = VwAllocProc();
    for (const Case& c : cases) {
        FormatEntry e{};
        e.formatCode = c.code;
        e.attributeBits = 255;
        DataCell cell{};
        cell.formatFlags = 0x40; // the caller's bits stay
        cell.alignment = 1;
        GetDataCellFormat(&e, &cell, p);
        EXPECT_EQ(cell.formatKind, c.kind) << c.code;
        // Flags are added to what the cell already has: code 215 gives 9 | 0x40 = 0x49.
        EXPECT_EQ(cell.formatFlags, c.flags | 0x40) << c.code;
        EXPECT_EQ(cell.formatDetail, c.detail) << c.code;
        EXPECT_EQ(cell.alignment, 1) << c.code;
        EXPECT_EQ(cell.attributes, 0) << c.code;
    }
    // With codes 0 and 6 each cell ends with the alignment it started with, 1 for the data cell
    // and 0 for the text cell. Codes 1 and 5 replace the data cell's 1 by 0.
    for (auto [code, expected] : std::initializer_list<std::pair<uint8_t, uint16_t>>{
             {0, 1}, {1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 0}, {6, 1}}) {
        FormatEntry e{};
        e.valueAlign = code;
        e.textAlignCode = code;
        DataCell cell{};
        cell.alignment = 1;
        GetDataCellFormat(&e, &cell, p);
        EXPECT_EQ(cell.alignment, expected) << int{code};
        TextCell text{};
        GetTextCellFormat(&e, &text, p);
        EXPECT_EQ(text.alignment, code == 2 ? 2 : code == 3 ? 1 : code == 4 ? 3 : 0);
    }
    // Only the bits of 0x33 count, each giving one attribute bit: 1 gives 2, 32 gives 1, and all
    // four give 15. The value 255 is an exception, giving 0 although it contains them.
    for (auto [bits, expected] : std::initializer_list<std::pair<uint8_t, uint16_t>>{
             {255, 0}, {0x33, 15}, {0x0C, 0}, {0xCC, 0}, {1, 2}, {32, 1}}) {
        FormatEntry e{};
        e.attributeBits = bits;
        DataCell cell{};
        GetDataCellFormat(&e, &cell, p);
        EXPECT_EQ(cell.attributes, expected);
        TextCell text{};
        GetTextCellFormat(&e, &text, p);
        EXPECT_EQ(text.attributes, expected);
    }
    VwFreeProc(p);
}

TEST(UserFormat, PatternsAndClasses) {
    struct Case {
        char formatClass;
        std::vector<uint8_t> pattern;
        uint8_t terminator;
        uint16_t kind;
        uint32_t flags;
        uint16_t detail;
    };
    const Case cases[] = {
        {'Q', {0x16, 0x18, 0x1A}, 0x0C, 6, 0x214100, 0x650},
        {'Q', {0x1A, 0x18, 0x16, 0x10}, 0x00, 5, 0x2D4100, 0x42D0},
        {'Q', {0x18, 0x19, 0x16}, 0x0C, 6, 0x204100, 0x88},
        {'Q', {0x10, 0x12}, 0x0C, 7, 0xC0000, 0x1000},
        {'Q', {}, 0x0C, 7, 0xC0000, 0},
        {'Q', {0x41, 0x1B, 0x2F, 0x21}, 0x0C, 6, 0x14100, 0x210},
        // No end byte: the pattern ends with its record, the components counted so far kept.
        {'Q', {0x18, 0x1A}, 0xFF, 6, 0x14100, 0x408},
        {'P', {0x16}, 0x0C, 0, 0, 0},
        {'R', {0x16}, 0x0C, 0xEE, 0, 0},
    };
    for (const Case& c : cases) {
        wg2fix::Worksheet w;
        // A record with another id comes first, so the search has to compare ids and not take the
        // first user format it meets.
        w.userFormat({.id = 4, .formatClass = 'Q', .pattern = {0x10}});
        // In the table 0xFF marks a pattern without an end byte and becomes nullopt here; other
        // values are passed on as the terminator.
        w.userFormat({.id = 7,
                      .formatClass = c.formatClass,
                      .pattern = c.pattern,
                      .terminator = c.terminator == 0xFF ? std::nullopt
                                                         : std::optional<uint8_t>(c.terminator)});
        // The empty first entry moves the tested one to index 1, because index 0 of group 0 would
        // be answered by an unused cache slot without reading this record.
        w.formatGroup(0, {{}, {.code = 65533, .userFormatId = 7}});
        Opened o(w);
        const FormatEntry* e = GetCellFormat(0, 1, o.f, o.p);
        ASSERT_NE(e, nullptr);
        DataCell cell{};
        cell.formatKind = 0xEE; // shows what a class that changes nothing leaves
        GetUserFormat(e, &cell, o.f, o.p);
        EXPECT_EQ(cell.formatKind, c.kind) << c.formatClass << c.pattern.size();
        EXPECT_EQ(cell.formatFlags, c.flags) << c.formatClass << c.pattern.size();
        EXPECT_EQ(cell.formatDetail, c.detail) << c.formatClass << c.pattern.size();
    }
}

} // namespace

namespace {

TEST(UserFormat, AnIdNotInTheGroupLeavesTheCellGeneral) {
    wg2fix::Worksheet w;
    w.userFormat({.id = 4, .pattern = {0x16}});
    w.formatGroup(0, {{}, {.code = 65533, .userFormatId = 5}});
    w.text({0, 0, 0}, "x");
    Opened o(w);
    const FormatEntry* e = GetCellFormat(0, 1, o.f, o.p);
    ASSERT_NE(e, nullptr);
    VwCharSeek(o.f, 7, VW_SEEK_SET);
    DataCell cell{};
    // This goes through GetDataCellFormat, which hands code 65533 on to the user format search and
    // takes no file argument, so the file is reached through the state.
    GetDataCellFormat(e, &cell, o.p);
    EXPECT_EQ(cell.formatKind, 0);
    EXPECT_EQ(cell.formatFlags, 0u);
    // The failed search has to put the file back at the offset set above.
    EXPECT_EQ(VwCharTell(o.f), 7u);
}

} // namespace
