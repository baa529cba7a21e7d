// Damaged and unusual worksheets: every reading ends, nothing is read or written outside a
// buffer (the sanitizer build checks that), and what can be read is delivered.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using e2e::Band;
using e2e::Read;
using testing::ElementsAre;
using wg2fix::ChartRecords;
using wg2fix::Group;
using wg2fix::RunEntry;
using wg2fix::Worksheet;

Worksheet Rich() {
    Worksheet w;
    w.formatGroup(0, {{}, {.code = 302}, {.code = 65533, .userFormatId = 2}, {.textAlign = 2}});
    w.userFormat({.id = 2, .pattern = {0x16, 0x18, 0x1A}});
    w.columnWidth(0, 0, 10000).sheetDefaultWidth(1, 7000);
    for (int sheet = 0; sheet < 2; ++sheet) {
        w.numbers({sheet, 0, 0}, {1, 2.5, std::nullopt, -7, 1e10, 3}, {0, 1});
        w.numberRun({sheet, 1, 1},
                    {RunEntry::packed(0x0033, 1), RunEntry::number(0.25, 0, {0, 2})});
        w.text({sheet, 2, 0}, std::string(140, 't'), {0, 3});
        w.formulaText({sheet, 2, 2}, "result");
        w.formula({sheet, 3, 1}, 42.0, {0, 2});
        w.blank({sheet, 3, 3});
    }
    return w;
}

std::vector<std::string> Names(const e2e::Reading& r) {
    return r.only({"name"});
}

TEST(Damage, TruncatedAtEveryByte) {
    auto whole = Rich().build();
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        auto straight = Read(cut, Band(0, 6));
        ASSERT_TRUE(straight.result.refused() || !straight.lines.empty()) << size;
        wg2::host::ReadOptions o = Band(0, 6);
        o.stopEvery = 3;
        o.checkpoint = size % 2 == 0;
        EXPECT_EQ(Read(cut, o).content(), straight.content()) << "cut at " << size;
    }
}

TEST(Damage, FlippedBytesAndGarbage) {
    auto whole = Rich().build();
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        auto bytes = whole;
        for (int k = 0; k < 1 + round % 8; ++k)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        auto straight = Read(bytes, Band(0, 20));
        wg2::host::ReadOptions o = Band(0, 20);
        o.stopEvery = 1 + round % 5;
        o.checkpoint = round % 2 == 0;
        EXPECT_EQ(Read(bytes, o).content(), straight.content()) << "round " << round;
    }
    // Garbage between the header and the rest.
    Worksheet g = Rich();
    g.insertAfter(Group::Header, {0xFF, 0x7F, 0xFF, 0xFF, 1, 2, 3, 4, 5});
    Read(g.build());
}

TEST(Damage, LengthsThatLie) {
    // A text whose length runs past its record is cut to the record.
    auto text = wg2fix::textData({0, 0, 0}, "abcdef");
    text[6] = 200; // length field
    Worksheet w;
    w.cell({0, 0, 0}, wg2fix::record(wg2fix::rec::Text, text)).text({0, 0, 1}, "next");
    EXPECT_THAT(Read(w.build(), Band(0, 1)).only({"text"}),
                ElementsAre("text al=0 at=0 'abcdef' more=0", "text al=0 at=0 'next' more=0"));
    // A record claiming more than the file holds gives what the file holds, and the reading
    // says that the data ended inside it; lengths of 32,768 and more are lengths like any other.
    for (uint16_t length : {0x7000, 0xFFF0, 0x8000}) {
        Worksheet v;
        v.text({0, 0, 0}, "a")
            .cell({0, 0, 1},
                  wg2fix::record(wg2fix::rec::Text, wg2fix::textData({0, 0, 1}, "b"), length));
        auto r = Read(v.build(), Band(0, 2));
        EXPECT_THAT(r.only({"text", "empty"}),
                    ElementsAre("text al=0 at=0 'a' more=0", "text al=0 at=0 'b' more=0", "empty"))
            << length;
        EXPECT_THAT(r.only({"abort"}), testing::Contains("abort 2")) << length;
    }
}

// Records of 32,768 to 65,535 bytes are records like any other, in the worksheet, in a chart's
// stream carried in it and in a chart file: nothing after them is lost, and nothing is reported.
TEST(Damage, RecordsOf32KAndMoreAreReadLikeAnyOther) {
    const wg2fix::ByteVector big(40000, 0x55);
    Worksheet w;
    w.insertAfter(Group::Header, wg2fix::record(0x0399, big));
    w.text({0, 0, 0}, std::string(40000, 'x')).text({0, 0, 1}, "after");
    auto r = Read(w.build(), Band(0, 1));
    EXPECT_TRUE(r.only({"abort"}).empty());
    size_t delivered = 0;
    for (const auto& l : r.only({"text", "more"}))
        if (l.find("'x") != std::string::npos) delivered += l.size() - l.find('\'') - 9;
    EXPECT_EQ(delivered, 40000u);
    EXPECT_THAT(r.only({"text al=0 at=0 'after'"}), ElementsAre("text al=0 at=0 'after' more=0"));

    // A chart whose stream holds a record of 40,000 bytes, in pieces larger than 32 KB, draws
    // what it draws without it.
    auto drawing = [](const e2e::Reading& reading) {
        std::vector<std::string> out;
        for (const auto& l : reading.content())
            if (l.rfind("kind", 0) != 0 && l.rfind("name", 0) != 0) out.push_back(l);
        return out;
    };
    auto chart = [&](bool withBig, bool inWorksheet) {
        ChartRecords records;
        if (withBig) records.record(0x2099, big);
        records.chartType(2).seriesData(0, {1, 2, 3, 4}).titleText(wg2fix::Title::Main, "Inside");
        if (!inWorksheet) {
            wg2::host::ReadOptions o;
            o.type = wg2::host::FileType::chart;
            return Read(wg2fix::ChartFile(records).build(), o);
        }
        Worksheet book;
        book.text({0, 0, 0}, "a").chartSettings({.chartNumber = 105});
        book.chartStream(105, records, 45000);
        return Read(book.build(), Band(0, 0));
    };
    for (bool inWorksheet : {true, false}) {
        auto plain = chart(false, inWorksheet), withBig = chart(true, inWorksheet);
        EXPECT_TRUE(withBig.only({"abort"}).empty()) << inWorksheet;
        EXPECT_FALSE(drawing(plain).empty());
        EXPECT_EQ(drawing(withBig), drawing(plain)) << inWorksheet;
    }
}

TEST(Damage, AddressesOutOfRange) {
    Worksheet w;
    w.cell({0, 0, 0}, wg2fix::record(wg2fix::rec::Text, wg2fix::textData({-1, -1, -1}, "neg")));
    w.text({0, 0, 0}, "ok");
    w.cell({0, 0, 1}, wg2fix::record(wg2fix::rec::Text, wg2fix::textData({0, 300, 2}, "far")));
    auto r = Read(w.build(), Band(0, 0));
    EXPECT_EQ(r.only({"text"}).front(), "text al=0 at=0 'ok' more=0");
    EXPECT_EQ(r.only({"break 2"}).size(), 1u);
}

// What a missing group costs: nothing that can still be found is lost.
TEST(Damage, MissingGroupsHideNothingAfterThem) {
    for (Group g : {Group::Info, Group::UserFormatStart, Group::Record806, Group::ChartStart,
                    Group::ChartEnd, Group::Columns}) {
        Worksheet w;
        w.text({0, 0, 0}, "a").text({0, 4, 1}, "e").text({1, 0, 0}, "b");
        w.omit(g);
        auto r = Read(w.build(), Band(0, 1));
        EXPECT_THAT(Names(r), ElementsAre("name A", "name B")) << static_cast<int>(g);
        EXPECT_THAT(r.only({"text"}),
                    ElementsAre("text al=0 at=0 'a' more=0", "text al=0 at=0 'e' more=0",
                                "text al=0 at=0 'b' more=0"))
            << static_cast<int>(g);
        // Without column information the sheets have no column and size records.
        EXPECT_EQ(r.only({"cols"}).empty(), g == Group::Columns) << static_cast<int>(g);
    }
}

TEST(Damage, CellsEndWithoutAnEndRecord) {
    Worksheet w;
    w.text({0, 0, 0}, "a").text({1, 0, 0}, "b").omit(Group::Formats).omit(Group::End);
    EXPECT_THAT(Names(Read(w.build())), ElementsAre("name A", "name B"));
}

TEST(Damage, SheetsBeyondTheTwoHundredFiftySixthAreNotRead) {
    Worksheet w;
    for (int sheet : {0, 255, 256, 300}) w.text({sheet, 0, 0}, "s" + std::to_string(sheet));
    auto r = Read(w.build(), Band(0, 0));
    auto names = Names(r);
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names.back(), "name IV");
    EXPECT_THAT(r.only({"text"}),
                ElementsAre("text al=0 at=0 's0' more=0", "text al=0 at=0 's255' more=0"));
}

// A worksheet cut inside its header is cut short, not password-protected: the opening
// reports the end of the data and refuses the file.
TEST(Damage, CutInsideTheHeaderIsTruncatedNotProtected) {
    auto whole = Worksheet().text({0, 0, 0}, "a").build();
    for (size_t size = 4; size < 58; ++size) {
        auto r = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(size)));
        EXPECT_EQ(r.result.openResult, VW_FAIL) << size;
        EXPECT_TRUE(r.result.cutInHeader) << size;
        EXPECT_EQ(r.only({"abort 2"}).size(), 1u) << size;
    }
    // The whole header is read: the file is opened (and its missing rest reported).
    auto r = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + 58));
    EXPECT_EQ(r.result.openResult, VW_OK);
    EXPECT_FALSE(r.result.cutInHeader);
}

// What a band delivers does not depend on where the sheet's cells are: a sheet without any
// under a band after row 0 is a column of empty cells, and no damage.
TEST(Damage, EmptySheetUnderABandAfterRowZero) {
    for (bool columns : {true, false}) {
        Worksheet w;
        if (!columns) w.omit(Group::Columns);
        auto r = Read(w.build(), Band(5, 8));
        EXPECT_TRUE(r.only({"abort"}).empty()) << columns;
        EXPECT_THAT(r.only({"empty", "break 2", "break 3"}),
                    ElementsAre("empty", "empty", "empty", "empty", "break 2"))
            << columns;
    }
}

// Cells out of order, outside the sheet or after the end of the cells are left out, and said
// to be: once for the sheet, whatever the band.
TEST(Damage, CellsOutOfOrderOrOutsideTheSheetAreReported) {
    using wg2fix::record;
    using wg2fix::textData;
    namespace rec = wg2fix::rec;
    struct Case {
        const char* what;
        Worksheet sheet;
    };
    Case cases[] = {
        {"a cell before the one already read",
         Worksheet()
             .text({0, 1, 0}, "b")
             .cell({0, 1, 1}, record(rec::Text, textData({0, 0, 0}, "a")))},
        {"a cell twice", Worksheet()
                             .text({0, 0, 0}, "a")
                             .cell({0, 0, 1}, record(rec::Text, textData({0, 0, 0}, "a")))},
        {"a column outside the sheet",
         Worksheet()
             .text({0, 0, 0}, "a")
             .cell({0, 0, 1}, record(rec::Text, textData({0, 300, 2}, "far")))},
        {"a negative row", Worksheet()
                               .cell({0, 0, 0}, record(rec::Text, textData({0, 0, -1}, "neg")))
                               .text({0, 0, 0}, "ok")},
        {"a cell after the format records, which end the cells",
         Worksheet()
             .text({0, 0, 0}, "a")
             .formatGroup(0, {{}})
             .insertAfter(Group::Formats, record(rec::Text, textData({0, 0, 1}, "late")))},
        {"a record too short for its address",
         Worksheet()
             .text({0, 0, 0}, "a")
             .cell({0, 0, 1}, record(rec::Text, wg2fix::ByteVector{1, 0, 1, 0}))},
    };
    for (auto& c : cases) {
        for (auto band : {Band(0, 3), Band(2, 9)}) {
            auto r = Read(c.sheet.build(), band);
            EXPECT_THAT(r.only({"abort"}), ElementsAre("abort 1")) << c.what;
        }
    }
    // The sheets of a worksheet in order, and a well-formed file, get no report.
    auto r = Read(Rich().build(), Band(0, 6));
    EXPECT_TRUE(r.only({"abort"}).empty());
}

// A chart of worksheet ranges for each number: categories in column A, values in column B.
Worksheet ChartsNumbered(std::initializer_list<uint16_t> numbers) {
    Worksheet w;
    w.text({0, 0, 0}, "North").text({0, 0, 1}, "South").numbers({0, 1, 0}, {12, 30});
    for (uint16_t n : numbers) {
        w.chartSettings({.chartNumber = n, .chartType = 1});
        w.chartCategoryRange(static_cast<uint8_t>(n), {0, 0, 0}, {0, 0, 1});
        w.chartSeriesRange(static_cast<uint8_t>(n), 0, {0, 1, 0}, {0, 1, 1});
    }
    return w;
}

// A file that says what another of its records belies is read as far as it holds, and says
// so with a reason of its own, once, whatever the band: what it left out, or (for a column
// count) what it delivered past what it said.
TEST(Damage, SelfContradictionsAreReportedWithTheirOwnReasons) {
    using wg2fix::FormulaCell;
    using wg2fix::record;
    using wg2fix::textData;
    namespace rec = wg2fix::rec;
    const auto marker = wg2fix::stringResultMarker();
    const auto late = record(rec::Text, textData({0, 0, 3}, "late"));
    struct Case {
        const char* what;
        Worksheet file;
        std::vector<std::string> aborts;
        std::vector<std::string> delivered; // the names, texts and numbers
    };
    Case cases[] = {
        {"a column count of 0",
         Worksheet().text({0, 0, 0}, "a").text({0, 2, 1}, "c").info(1, 0),
         {"abort 3"},
         {"name A", "text al=0 at=0 'a' more=0", "text al=0 at=0 'c' more=0"}},
        {"a column count below the columns filled",
         Worksheet().text({0, 0, 0}, "a").text({0, 2, 1}, "c").info(1, 2),
         {"abort 3"},
         {"name A", "text al=0 at=0 'a' more=0", "text al=0 at=0 'c' more=0"}},
        {"a chart numbered 256", ChartsNumbered({1, 256}), {"abort 5"}, {}},
        {"a chart numbered 257, with the low byte of chart 1",
         ChartsNumbered({257, 1}),
         {"abort 5"},
         {}},
        {"ranges without range names",
         ChartsNumbered({1}).omit(Group::RangeNames),
         {"abort 4"},
         {}},
        {"a cell after the end record",
         Worksheet().text({0, 0, 0}, "a").insertAfter(Group::End, late),
         {"abort 6"},
         {"name A", "text al=0 at=0 'a' more=0"}},
        {"a cell after the format records and the end record",
         Worksheet().text({0, 0, 0}, "a").formatGroup(0, {{}}).insertAfter(Group::End, late),
         {"abort 6"},
         {"name A", "text al=0 at=0 'a' more=0"}},
        {"a formula whose string result is missing",
         Worksheet().formula(FormulaCell{.at = {0, 0, 0}, .value = marker}).text({0, 0, 1}, "b"),
         {"abort 7"},
         {"name A", "text al=0 at=0 'b' more=0"}},
        {"the last formula of a sheet without its string result",
         Worksheet().text({0, 0, 0}, "a").formula(FormulaCell{.at = {0, 0, 1}, .value = marker}),
         {"abort 7"},
         {"name A", "text al=0 at=0 'a' more=0"}},
    };
    for (auto& c : cases) {
        for (auto band : {Band(0, 3), Band(1, 9)}) {
            auto r = Read(c.file.build(), band);
            EXPECT_EQ(r.only({"abort"}), c.aborts) << c.what;
            if (!c.delivered.empty() && band.band->first == 0) {
                EXPECT_EQ(r.only({"name", "text", "num"}), c.delivered) << c.what;
            }
        }
    }
    // The charts: the one that a chart numbered 256 or 257 cannot be told from is drawn, the
    // other left out; without range names the chart has nothing to draw.
    for (auto numbers : {std::initializer_list<uint16_t>{1, 256}, {257, 1}}) {
        auto r = Read(ChartsNumbered(numbers).build());
        EXPECT_THAT(Names(r),
                    ElementsAre("name A", "name Chart " + std::to_string(*numbers.begin())));
    }
    // What holds together says nothing: a repeated definition is the same chart, a count above
    // the columns filled hides nothing, and a string result that follows its formula is its.
    EXPECT_TRUE(Read(ChartsNumbered({1, 1, 2}).build()).only({"abort"}).empty());
    EXPECT_TRUE(
        Read(Worksheet().text({0, 0, 0}, "a").info(1, 0xFFFF).build()).only({"abort"}).empty());
    EXPECT_TRUE(Read(Worksheet().formulaText({0, 0, 0}, "t").build()).only({"abort"}).empty());
}

// A run before the first sheet's cells that names an earlier sheet for its first cell and a
// later one for its last is out of order, and hides none of the cells after it.
TEST(Damage, ARunOfNoSheetBeforeTheCellsHidesNone) {
    using wg2fix::ByteVector;
    // Its last cell on sheet B, its first on the sheet before A; one entry.
    const ByteVector run{2, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 2, 7, 0};
    Worksheet w;
    w.rawCellOrder()
        .cell({0, 0, 0}, wg2fix::record(wg2fix::rec::NumberRun, run))
        .text({0, 0, 0}, "a")
        .text({0, 1, 3}, "c")
        .text({1, 0, 0}, "b");
    auto r = Read(w.build(), Band(0, 3));
    EXPECT_THAT(Names(r), ElementsAre("name A", "name B"));
    EXPECT_THAT(r.only({"text"}),
                ElementsAre("text al=0 at=0 'a' more=0", "text al=0 at=0 'c' more=0",
                            "text al=0 at=0 'b' more=0"));
    EXPECT_EQ(r.only({"abort"}), std::vector<std::string>{"abort 1"});
    EXPECT_THAT(Read(w.build(), Band(3, 3)).only({"text"}),
                ElementsAre("text al=0 at=0 'c' more=0"));
}

TEST(Damage, NotAWorksheetOpenedAsOne) {
    std::vector<uint8_t> junk(100, 0x41);
    wg2::host::ReadOptions o;
    o.type = wg2::host::FileType::worksheet;
    auto r = Read(junk, o);
    EXPECT_EQ(r.only({"abort 1"}).size(), 1u);
}

} // namespace
