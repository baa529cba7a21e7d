// Chart sections of worksheets and chart files through the loaded module, and several
// documents read at once.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using testing::ElementsAre;
using wg2fix::ChartRecords;
using wg2fix::Worksheet;

// A workbook with charts 7 and 12 from worksheet ranges and chart 105 from its own records.
Worksheet ChartBook() {
    Worksheet w;
    // Coordinates are sheet, column, row, counted from 0, and numbers() fills downwards: 12, 30
    // and 18 land in rows 1 to 3 of column 1, beside the labels in column 0, just where the ranges
    // below point.
    w.text({0, 0, 1}, "North").text({0, 0, 2}, "South").text({0, 0, 3}, "East");
    w.numbers({0, 1, 1}, {12, 30, 18}).numbers({0, 2, 1}, {-4, 0.5, 20});
    for (uint8_t chart : {7, 12}) {
        w.chartSettings({.chartNumber = chart, .chartType = 1});
        w.chartCategoryRange(chart, {0, 0, 1}, {0, 0, 3});
        w.chartSeriesRange(chart, 0, {0, 1, 1}, {0, 1, 3});
    }
    // Only chart 12 gets a second series, so the two worksheet charts differ: one line for chart 7
    // and two for chart 12 make the three "poly 1 3" entries the test counts.
    w.chartSeriesRange(12, 1, {0, 2, 1}, {0, 2, 3});
    w.chartSettings({.chartNumber = 105});
    ChartRecords records;
    records.chartType(2).seriesData(0, {1, 2, 3, 4}).titleText(wg2fix::Title::Main, "Inside");
    // Cut into continuation pieces of 7 bytes, so records straddle them.
    w.chartStream(105, records, 7);
    return w;
}

TEST(ChartSections, NamesHeadersAndDrawingsOfAWorkbook) {
    auto r = e2e::Read(ChartBook().build());
    EXPECT_THAT(r.only({"kind", "name"}),
                ElementsAre("kind 1", "name A", "kind 6", "name Chart 7", "kind 6", "name Chart 12",
                            "kind 6", "name Chart 105"));
    // One header per chart section: the default bounds enlarged by 100 on every side.
    auto headers = r.only({"header"});
    ASSERT_EQ(headers.size(), 3u);
    // Value-initialised because the comparison below is over the raw bytes: a field not set here
    // is expected to be zero.
    DrawingHeader h{};
    h.headerSize = 20;
    // The 100 is already added: the default bounds behind these are -100, 2100, 3100, -100.
    h.bounds = VwBox{-200, 2200, 3200, -200};
    h.unitsX = h.unitsY = 144;
    h.headerCode = 5;
    h.backColour = 0xFFFFFF;
    EXPECT_EQ(headers[0], "header " + e2e::Hex({reinterpret_cast<const uint8_t*>(&h), sizeof h}));
    // Charts 7 and 12 draw their series from the worksheet cells (the worksheet's settings
    // make them lines with markers) with the category labels from the worksheet; chart 105
    // draws its area from the records carried in pieces.
    EXPECT_EQ(r.only({"poly 1 3"}).size(), 1u + 2u);
    // Charts 7 and 12 share one category range, so each draws this label once; chart 105 has no
    // categories from the sheet.
    EXPECT_EQ(r.only({"text 1500 589 30 'South'"}).size(), 2u);
    EXPECT_THAT(r.only({"poly 2"}), ElementsAre("poly 2 6"));
    EXPECT_EQ(r.only({"text 1499 2000 6 'Inside'"}).size(), 1u);
    EXPECT_EQ(r.only({"text 659 1365 26 '30.00'"}).size(), 2u);
}

// A host that reads one document a step at a time, so that several can be read interleaved.
class Stepper {
public:
    explicit Stepper(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        const VwRtns& t = e2e::TheModule().rtns();
        block_ = wg2::host::openMemoryFile(bytes_);
        p_ = t.VwAllocProc();
        t.VwLocalUp(block_.get(), &f_, p_);
        // The module hands this address back to every callback, so a Stepper must stay where it
        // was constructed until it is destroyed.
        auto word = reinterpret_cast<uintptr_t>(this);
        // User data is two 32-bit words, low half first: 0x00007F1234567890 goes in as 0x34567890
        // and 0x00007F12, and self() joins them again.
        t.VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p_);
        // The casts hide a wrong signature from the compiler, so each handler's parameters must
        // match what the module passes for that code. All are set before the open, so a call made
        // during it would already find them.
        t.VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&Break), p_);
        t.VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&Query), p_);
        t.VwSetSoRtn(SO_DATACELL, reinterpret_cast<SoRtn>(&Cell), p_);
        t.VwSetSoRtn(SO_SECTIONNAME, reinterpret_cast<SoRtn>(&Name), p_);
        t.VwSetSoRtn(SO_DRAWITEM, reinterpret_cast<SoRtn>(&Item), p_);
        t.VwSetSoRtn(SO_DRAWATTR, reinterpret_cast<SoRtn>(&Attr), p_);
        VwOpenInfo info{};
        t.VwStreamOpen(f_, VW_FILTER_WORKSHEET, nullptr, &info, p_);
    }
    ~Stepper() {
        const VwRtns& t = e2e::TheModule().rtns();
        BlockFile* b = nullptr;
        // Close, take down, then free: the first two calls still need p_, so it goes last. block_
        // is released only after this body, by its own destructor.
        t.VwStreamClose(f_, p_);
        t.VwLocalDown(f_, &b, p_);
        t.VwFreeProc(p_);
    }
    // One read call (a section call first where one is due); false once the document ended.
    bool step() {
        const VwRtns& t = e2e::TheModule().rtns();
        if (ended_) return false;
        // The flag is set by Break during an earlier read, so the section call for a new section
        // is made at the start of the next step, not inside the callback.
        if (sectionDue_) t.VwStreamSection(f_, p_), sectionDue_ = false;
        t.VwStreamRead(f_, p_);
        // The read that meets the end has still added its lines, though it returns false; later
        // calls return early without touching the module.
        return !ended_;
    }
    std::vector<std::string> lines;

private:
    static Stepper* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<Stepper*>(static_cast<uintptr_t>(u1) | static_cast<uintptr_t>(u2)
                                                                           << 32);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        Stepper* s = self(u1, u2);
        s->lines.push_back("break " + std::to_string(code));
        if (code == BREAK_SECTION_END) s->sectionDue_ = true;
        if (code == BREAK_LAST_SECTION_END) s->ended_ = true;
        // Stopping at each cell and drawing step keeps a read call short, which gives the
        // interleaved test many points at which to switch documents.
        return code == BREAK_CELL || code == BREAK_DRAW_STEP ? 1 : 0; // stop everywhere
    }
    static int32_t Query(int32_t, uint32_t* answer, uint32_t, uint32_t) {
        *answer = 5u << 16;
        return 0;
    }
    static void Cell(const DataCell* c, uint32_t u1, uint32_t u2) {
        self(u1, u2)->lines.push_back("cell " + e2e::Hex(c->value));
    }
    static void Name(const char* n, uint32_t u1, uint32_t u2) {
        self(u1, u2)->lines.push_back(std::string("name ") + n);
    }
    static void Item(int32_t code, int32_t size, const void* r, uint32_t u1, uint32_t u2) {
        // A null record becomes an empty span, whatever size says.
        self(u1, u2)->lines.push_back(e2e::Recorder::DrawItemLine(
            code, {static_cast<const uint8_t*>(r), r ? static_cast<size_t>(size) : 0u}));
    }
    static void Attr(int32_t code, int32_t size, const void* r, uint32_t u1, uint32_t u2) {
        self(u1, u2)->lines.push_back(e2e::Recorder::DrawAttrLine(
            code, {static_cast<const uint8_t*>(r), r ? static_cast<size_t>(size) : 0u}));
    }

    // Declared before block_ and so destroyed after it: the bytes outlive the memory file opened
    // on them.
    std::vector<uint8_t> bytes_;
    wg2::host::BlockFilePtr block_;
    proc* p_ = nullptr;
    CharFile* f_ = nullptr;
    bool sectionDue_ = true;
    bool ended_ = false;
};

std::vector<std::string> Alone(const std::vector<uint8_t>& bytes) {
    Stepper s(bytes);
    // The cap keeps a document that never reports its end from hanging the test; the interleaved
    // loop allows each document the same 10000 steps.
    for (int i = 0; i < 10000 && s.step();) ++i;
    return s.lines;
}

// Differs from ChartBook in cells, chart number, chart type and piece size, so state leaking
// between two readings would show in the lines.
Worksheet OtherBook() {
    Worksheet w;
    w.numbers({0, 0, 0}, {9, 8, 7}).text({0, 1, 0}, "z");
    w.chartSettings({.chartNumber = 3});
    ChartRecords records;
    records.chartType(5).seriesData(0, {1, 2, 3});
    w.chartStream(3, records, 5);
    return w;
}

TEST(ChartSections, TwoDocumentsReadInterleavedEachGiveTheirOwnReading) {
    auto first = ChartBook().build(), second = OtherBook().build();
    auto aloneFirst = Alone(first), aloneSecond = Alone(second);
    Stepper a(first), b(second);
    for (int i = 0; i < 10000; ++i) {
        bool more = a.step();
        // b.step() stands first so that it runs even while a has more; the other way round, ||
        // would skip it until a had ended.
        more = b.step() || more;
        if (!more) break;
    }
    EXPECT_EQ(a.lines, aloneFirst);
    EXPECT_EQ(b.lines, aloneSecond);
    // Guards against a hollow pass, as two empty readings would also be equal.
    EXPECT_GT(aloneFirst.size(), 50u);
}

TEST(ChartSections, TwoDocumentsOnTwoThreads) {
    auto first = ChartBook().build(), second = OtherBook().build();
    wg2::host::ReadOptions stops;
    stops.stopEvery = 1;
    stops.checkpoint = true;
    auto expectFirst = e2e::Read(first, stops).lines, expectSecond = e2e::Read(second, stops).lines;
    // A clash between threads may show only under some timings, hence the repeats.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> gotFirst, gotSecond;
        std::thread one([&] { gotFirst = e2e::Read(first, stops).lines; });
        std::thread two([&] { gotSecond = e2e::Read(second, stops).lines; });
        // Both joins come before the first ASSERT, which leaves the test on failure: destroying a
        // thread not yet joined would terminate the program.
        one.join();
        two.join();
        ASSERT_EQ(gotFirst, expectFirst) << round;
        ASSERT_EQ(gotSecond, expectSecond) << round;
    }
}

} // namespace
