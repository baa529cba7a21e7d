// The stream entry points with a host whose answers the tests choose.
#include "exports.h"
#include "fixture.h"
#include "memblock.h"
#include "worksheet/worksheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A host that counts what it is given and answers every break with `answer`.
struct CountingHost {
    int32_t answer = 0;
    int cells = 0, columns = 0;
    std::vector<int> sectionEnds;
    std::vector<int> aborts;
    // The low half is the first row and the high half the last, so 0x00020005 would be rows 5 to
    // 2.
    uint32_t band = 0x00030000; // rows 0 to 3

    static CountingHost* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<CountingHost*>(static_cast<uintptr_t>(u1) |
                                               static_cast<uintptr_t>(u2) << 32);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        CountingHost* h = self(u1, u2);
        if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END)
            h->sectionEnds.push_back(code);
        return h->answer;
    }
    static void Cell(const DataCell*, uint32_t u1, uint32_t u2) { ++self(u1, u2)->cells; }
    static void Text(const TextCell*, int32_t, const uint8_t*, int32_t, uint32_t u1, uint32_t u2) {
        ++self(u1, u2)->cells;
    }
    static void Column(const ColumnInfo*, uint32_t u1, uint32_t u2) { ++self(u1, u2)->columns; }
    static void Abort(int32_t reason, uint32_t u1, uint32_t u2) {
        self(u1, u2)->aborts.push_back(reason);
    }
    static int32_t Query(int32_t, uint32_t* a, uint32_t u1, uint32_t u2) {
        *a = self(u1, u2)->band;
        return 0;
    }
};

struct Doc {
    MemBlock block;
    proc* p = VwAllocProc();
    CharFile* f = nullptr;
    CountingHost host;
    explicit Doc(const wg2fix::Worksheet& w) : block(w.build()) {
        VwLocalUp(block.block(), &f, p);
        auto word = reinterpret_cast<uintptr_t>(&host);
        VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p);
        VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&CountingHost::Break), p);
        VwSetSoRtn(SO_DATACELL, reinterpret_cast<SoRtn>(&CountingHost::Cell), p);
        VwSetSoRtn(SO_TEXTCELL, reinterpret_cast<SoRtn>(&CountingHost::Text), p);
        VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&CountingHost::Query), p);
        VwSetSoRtn(SO_COLUMNINFO, reinterpret_cast<SoRtn>(&CountingHost::Column), p);
        VwSetSoRtn(SO_ABORT, reinterpret_cast<SoRtn>(&CountingHost::Abort), p);
        VwOpenInfo info{};
        EXPECT_EQ(VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p), 0);
        EXPECT_EQ(info.opened, 1);
    }
    ~Doc() {
        BlockFile* b = nullptr;
        VwLocalDown(f, &b, p);
        VwFreeProc(p);
    }
    // Reads every section; false if the reading did not end within the given calls.
    bool readAll(int maxCalls = 1000) {
        for (int calls = 0; calls < maxCalls;) {
            VwStreamSection(f, p);
            size_t ends = host.sectionEnds.size();
            while (host.sectionEnds.size() == ends && calls++ < maxCalls) VwStreamRead(f, p);
            if (!host.sectionEnds.empty() && host.sectionEnds.back() == BREAK_LAST_SECTION_END)
                return true;
        }
        return false;
    }
};

// Positions are sheet, row, column. Sheet 0 fills rows 0 and 1 out to column 3, sheet 1 only row 0
// out to column 3.
wg2fix::Worksheet TwoSheets() {
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, "a").numbers({0, 1, 2}, {1, 2}).text({1, 0, 3}, "b");
    return w;
}

TEST(StreamRead, BreakAnswersOtherThanZeroAndOneReadOn) {
    Doc plain(TwoSheets());
    ASSERT_TRUE(plain.readAll());
    for (int32_t answer : {2, -1, 99}) {
        Doc d(TwoSheets());
        d.host.answer = answer;
        ASSERT_TRUE(d.readAll()) << answer;
        EXPECT_EQ(d.host.cells, plain.host.cells) << answer;
        EXPECT_EQ(d.host.sectionEnds, plain.host.sectionEnds) << answer;
    }
    EXPECT_EQ(plain.host.cells, 2 * 4 + 4);
    EXPECT_EQ(plain.host.sectionEnds,
              (std::vector<int>{BREAK_SECTION_END, BREAK_LAST_SECTION_END}));
}

TEST(StreamRead, ABandWithNoRowsDeliversNothing) {
    Doc d(TwoSheets());
    // Both sections still have to end, or readAll would return false.
    d.host.band = 0x00020005; // rows 5 to 2
    ASSERT_TRUE(d.readAll());
    EXPECT_EQ(d.host.cells, 0);
}

TEST(Open, ChartCountIsTheDistinctChartNumbers) {
    struct Case {
        std::vector<uint8_t> numbers;
        int count;
    };
    for (const Case& c :
         {Case{{1, 3, 3}, 2}, Case{{0, 2}, 1}, Case{{}, 0}, Case{{255, 1, 255}, 2}}) {
        wg2fix::Worksheet w;
        w.text({0, 0, 0}, "a");
        for (uint8_t n : c.numbers) w.chartSettings({.chartNumber = n});
        // A chart string between the definitions is walked over.
        w.chartString({.id = 30, .chartNumber = 1, .text = "t"});
        Doc d(w);
        EXPECT_EQ(d.p->doc.chartCount, c.count);
        EXPECT_EQ(d.p->doc.lastSheet, 0);
    }
}

TEST(Open, FileMapOfSheetsWithAndWithoutCells) {
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, "a").text({2, 0, 0}, "c").formatGroup(0, {{}});
    w.info(5, 3);
    Doc d(w);
    const uint32_t* map = d.p->doc.fileMap;
    auto cellAt = [&](int sheet) { return static_cast<uint32_t>(w.offsetOfCell({sheet, 0, 0})); };
    EXPECT_EQ(map[FILEMAP_SHEET + 0], cellAt(0));
    EXPECT_EQ(map[FILEMAP_SHEET + 1], cellAt(2)); // no cells: starts where sheet C does
    EXPECT_EQ(map[FILEMAP_SHEET + 2], cellAt(2));
    EXPECT_EQ(map[FILEMAP_SHEET + 3], FILEMAP_ABSENT);
    EXPECT_EQ(map[FILEMAP_FORMATS], w.offsetOf(wg2fix::Group::Formats));
    EXPECT_EQ(map[FILEMAP_COLUMNS], w.offsetOf(wg2fix::Group::Columns));
    EXPECT_EQ(map[FILEMAP_CHARTS], w.offsetOf(wg2fix::Group::ChartStart));
    EXPECT_EQ(map[FILEMAP_USER_FORMATS], w.offsetOf(wg2fix::Group::UserFormatStart));
    // Record 779 said five sheets; the sheets after the last with cells do not exist.
    EXPECT_EQ(d.p->doc.lastSheet, 2);
    EXPECT_EQ(d.p->doc.headerLastCol, 2);
}

// The worksheet information's column count is only a summary of the cells: every column the
// cells fill is read whatever it says (a count of 0, or one with its top bit set, once hid all
// but column A), and a count the cells of a sheet pass is reported for that sheet. A count
// above what the cells fill hides nothing (it is unsigned).
TEST(Open, EveryColumnIsReadWhateverTheColumnCount) {
    struct Case {
        int count;
        std::vector<int> aborts; // sheet A fills 3 columns, sheet B 2
    };
    const std::vector<int> both{ABORT_COLUMN_COUNT, ABORT_COLUMN_COUNT};
    for (const Case& c : {Case{0, both}, Case{1, both}, Case{2, {ABORT_COLUMN_COUNT}}, Case{3, {}},
                          Case{256, {}}, Case{257, {}}, Case{0x8001, {}}, Case{0xFFFF, {}}}) {
        wg2fix::Worksheet w;
        w.text({0, 0, 0}, "a").numbers({0, 2, 1}, {1, 2}).text({1, 1, 0}, "b");
        w.info(2, c.count);
        Doc d(w);
        ASSERT_TRUE(d.readAll()) << c.count;
        EXPECT_EQ(d.host.cells, 3 * 4 + 2 * 4) << c.count;
        EXPECT_EQ(d.host.columns, 3 + 2) << c.count;
        EXPECT_EQ(d.host.aborts, c.aborts) << c.count;
    }
    // A sheet without cells fills no column, whatever the count.
    wg2fix::Worksheet empty;
    empty.info(1, 0);
    Doc d(empty);
    ASSERT_TRUE(d.readAll());
    EXPECT_EQ(d.host.columns, 0);
    EXPECT_TRUE(d.host.aborts.empty());
}

} // namespace
