// Worksheets through the loaded module: sections, columns, the cell stream and formats.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using e2e::Band;
using e2e::Read;
using testing::ElementsAre;
using testing::ElementsAreArray;
using wg2fix::Address;
using wg2fix::RunEntry;
using wg2fix::Worksheet;

// Keeps the calls that carry a cell or end a section, and drops the header and column calls and
// the "break 4" behind each cell. "break 3" ends a section that another one follows, "break 2"
// ends the last.
std::vector<std::string> Cells(const e2e::Reading& r) {
    return r.only({"empty", "int", "num", "text", "more", "break 2", "break 3"});
}

TEST(Worksheet, SectionStartAndDeliveryOrderUnderABand) {
    Worksheet w;
    // An address is sheet, column, row. In a packed entry whose word is even, the value sits above
    // the lowest bit: 0x0014 is 20, halved 10, and 0x0016 gives 11.
    w.numberRun({0, 0, 2}, {RunEntry::packed(0x0014)})
        .numberRun({0, 1, 0}, {RunEntry::packed(0x0016)});
    auto r = Read(w.build(), Band(0, 3));
    EXPECT_EQ(r.result.sections, 1u);
    EXPECT_THAT(r.only({"kind", "name", "date", "cols", "col", "/cols", "sheet"}),
                ElementsAre("kind 1", "name A", "date 2415019 0", "cols", "col A 8", "col B 8",
                            "/cols", "sheet 16 3 1 0"));
    // Cells come column by column, and rows of the band without a cell are filled with empties:
    // column A has its number in row 2 and column B in row 0, so 2 columns of 4 rows make 8 cells.
    EXPECT_THAT(Cells(r), ElementsAre("empty", "empty", "int 10", "empty", "int 11", "empty",
                                      "empty", "empty", "break 2"));
    // Every cell is followed by its break.
    EXPECT_EQ(r.only({"break 4"}).size(), 8u);
}

TEST(Worksheet, BandStartingLaterDeliversNothingBeforeIt) {
    Worksheet w;
    // Column A fills rows 0 to 6, column B rows 3 to 6. Rows 5 and 6 therefore hold 6 and 7, then
    // 10 and 11, and the rows before the band leave no empties behind.
    w.numbers({0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}).numbers({0, 1, 3}, {8, 9, 10, 11});
    auto r = Read(w.build(), Band(5, 6));
    EXPECT_THAT(Cells(r), ElementsAre("int 6", "int 7", "int 10", "int 11", "break 2"));
}

TEST(Worksheet, CellAfterTheBandDoesNotSwallowLaterColumns) {
    Worksheet w;
    // The cell in row 9 lies past the band of rows 0 to 2. Meeting it may end column A only:
    // column B must still deliver its 3 in row 1, with an empty on either side.
    w.numbers({0, 0, 0}, {1}).numbers({0, 0, 9}, {2}).numbers({0, 1, 1}, {3});
    auto r = Read(w.build(), Band(0, 2));
    EXPECT_THAT(Cells(r),
                ElementsAre("int 1", "empty", "empty", "empty", "int 3", "empty", "break 2"));
}

TEST(Worksheet, SheetWithoutCellsAndTheSectionSequence) {
    Worksheet w;
    w.text({0, 0, 0}, "a").text({2, 0, 0}, "c");
    auto r = Read(w.build(), Band(0, 1));
    // Sheet B has no cells but lies between sheets with cells: it reads as empty.
    EXPECT_THAT(r.only({"name", "break 2", "break 3"}),
                ElementsAre("name A", "break 3", "name B", "break 3", "name C", "break 2"));
    EXPECT_THAT(Cells(r),
                ElementsAre("text al=0 at=0 'a' more=0", "empty", "break 3", "empty", "empty",
                            "break 3", "text al=0 at=0 'c' more=0", "empty", "break 2"));
}

TEST(Worksheet, NumberRunsPackedScaledTenByteAndGaps) {
    Worksheet w;
    // When the lowest bit is set, the upper 12 bits are a signed value and the low nibble shows in
    // the flags: 0x0033 is 3 with nibble 3, 0xFFF1 is -1 with nibble 1. The 2 beside 0xFFF1 skips
    // two rows, so the numbers land in rows 2, 3, 6 and 7.
    w.numberRun({0, 0, 2},
                {RunEntry::packed(0x0014), RunEntry::packed(0x0033), RunEntry::packed(0xFFF1, 2),
                 RunEntry::number(-2.5), RunEntry::empty(), RunEntry::raw(0, 0, {}, {})});
    auto r = Read(w.build(), Band(0, 9));
    // The unpacked -2.5 comes as ten bytes, lowest first: seven zero bytes and a0 are the
    // mantissa, and 00c0 is the word 0xC000 with sign and exponent.
    EXPECT_THAT(Cells(r), ElementsAre("empty", "empty", "int 10", "int 3 flags=30", "empty",
                                      "empty", "int -1 flags=20", "num 00000000000000a000c0",
                                      "empty", "empty", "break 2"));
}

TEST(Worksheet, TextsInPiecesOf128) {
    // Lengths around the limit of a piece: 128 fits in one call, 129 leaves one byte over, 256
    // must stop after two full pieces without an empty third, and 300 splits into 128 + 128 + 44.
    std::string t128(128, 'a'), t129 = std::string(128, 'b') + "B", t256(256, 'c');
    std::string t300 = std::string(128, 'x') + std::string(128, 'y') + std::string(44, 'z');
    Worksheet w;
    w.text({0, 0, 0}, t128)
        .text({0, 0, 1}, t129)
        .text({0, 0, 2}, t256)
        .formulaText({0, 0, 3}, t300);
    w.text({0, 0, 4}, "");
    auto r = Read(w.build(), Band(0, 4));
    EXPECT_THAT(r.only({"text", "more", "empty", "break 4"}),
                ElementsAre("text al=0 at=0 '" + t128 + "' more=0", "break 4",
                            "text al=0 at=0 '" + std::string(128, 'b') + "' more=1",
                            "more 'B' more=0", "break 4",
                            "text al=0 at=0 '" + std::string(128, 'c') + "' more=1",
                            "more '" + std::string(128, 'c') + "' more=0", "break 4",
                            "text al=0 at=0 '" + std::string(128, 'x') + "' more=1",
                            "more '" + std::string(128, 'y') + "' more=1",
                            "more '" + std::string(44, 'z') + "' more=0", "break 4",
                            // A text of length 0 is an empty cell.
                            "empty", "break 4"));
}

TEST(Worksheet, FormulasWithNumericAndStringResultsAndBlanks) {
    Worksheet w;
    w.formula({0, 0, 0}, 1.0).formulaText({0, 0, 1}, "hi").blank({0, 0, 2});
    w.formulaText({0, 1, 0}, "").formulaText({0, 1, 1}, "abc");
    // A string-result marker without its own result record is an empty cell.
    w.formula(wg2fix::FormulaCell{.at = {0, 0, 3}, .value = wg2fix::stringResultMarker()});
    // This text stands right below the marker cell. It must arrive as the cell of row 4 and not be
    // taken for the missing result of row 3.
    w.text({0, 0, 4}, "after");
    auto r = Read(w.build(), Band(0, 4));
    // A formula's 1.0 comes as a ten-byte number although it is whole. The two cells added to
    // column A last are still expected in their rows, ahead of column B.
    EXPECT_THAT(Cells(r), ElementsAre("num 0000000000000080ff3f", "text al=0 at=0 'hi' more=0",
                                      "empty", "empty", "text al=0 at=0 'after' more=0",
                                      // An empty string result is an empty cell.
                                      "empty", "text al=0 at=0 'abc' more=0", "empty", "empty",
                                      "empty", "break 2"));
}

TEST(Worksheet, ColumnWidthsAndNames) {
    Worksheet w;
    // Column 26 is the first one past Z, so 27 columns are reported and the last is named AA.
    w.numbers({0, 0, 0}, {1}).numbers({0, 4, 0}, {1}).numbers({0, 26, 0}, {1});
    // A default applies to the columns reported after it.
    w.sheetDefaultWidth(0, 9000).columnWidth(0, 0, 12000).columnWidth(0, 3, -1, 0);
    // Widths are given in thousandths of the unit reported. A last argument of 0 scales them by
    // 2/3, so 15000 becomes 10.
    w.columnWidth(0, 4, 15000, 0);
    auto cols = Read(w.build()).only({"col "});
    ASSERT_EQ(cols.size(), 27u);
    EXPECT_EQ(cols[0], "col A 12");
    EXPECT_EQ(cols[1], "col B 9"); // the sheet default
    EXPECT_EQ(cols[3], "col D 6"); // default 9000 scaled by 2/3
    EXPECT_EQ(cols[4], "col E 10");
    EXPECT_EQ(cols[5], "col F 9"); // after the last column record: the default too
    EXPECT_EQ(cols[26], "col AA 9");

    Worksheet d;
    // Without a sheet default the file's default applies, scaled in the same way: 11000 * 2/3 is
    // 7333, reported as 7. Column B's own width takes precedence over it.
    d.numbers({0, 2, 0}, {1}).fileDefaultWidth(11000, 0).columnWidth(0, 1, 20000);
    EXPECT_THAT(Read(d.build()).only({"col "}), ElementsAre("col A 7", "col B 20", "col C 7"));
}

TEST(Worksheet, LaterSheetNarrowerThanAnEarlierOne) {
    Worksheet w;
    w.numbers({0, 0, 0}, {1}).numbers({0, 5, 0}, {2}).numbers({1, 0, 0}, {3});
    auto r = Read(w.build(), Band(0, 0));
    // Sheet B has one column, not the six of sheet A.
    EXPECT_THAT(Cells(r), ElementsAre("int 1", "empty", "empty", "empty", "empty", "int 2",
                                      "break 3", "int 3", "break 2"));
}

TEST(Worksheet, ProtectedWorksheetIsRefusedWithNothingRead) {
    Worksheet w;
    w.password(1).text({0, 0, 0}, "secret");
    auto r = Read(w.build());
    EXPECT_EQ(r.result.openResult, VW_PROTECTED);
    EXPECT_TRUE(r.content().empty());
    Worksheet open;
    open.password(0).text({0, 0, 0}, "open");
    EXPECT_EQ(Read(open.build()).result.openResult, VW_OK);
}

} // namespace

namespace {

TEST(Worksheet, FormatsReachTheHost) {
    Worksheet w;
    // Cells refer to a format by group and entry. Entry 0 is left empty, {0, 1} to {0, 3} pick the
    // three filled ones, and {0, 9} lies past the end. Entry 2 finds its pattern through
    // userFormatId 3, the id of the user format added next.
    w.formatGroup(0, {{},
                      {.code = 601, .valueAlign = 2, .attributes = 0x21},
                      {.code = 65533, .userFormatId = 3, .attributes = 255},
                      {.code = 302, .textAlign = 4, .valueAlign = 9, .attributes = 2}});
    w.userFormat({.id = 3, .pattern = {0x1A, 0x18, 0x16, 0x10}});
    w.numbers({0, 0, 0}, {36526}, {0, 1}).numbers({0, 0, 1}, {0.5}, {0, 2});
    w.formula({0, 0, 2}, 3.0, {0, 3}).text({0, 0, 3}, "t", {0, 3}).text({0, 0, 4}, "u", {0, 9});
    auto r = e2e::Read(w.build(), Band(0, 4));
    // Numbers take valueAlign and texts take textAlign: entry 3 gives the text al=3 from its 4,
    // while its valueAlign of 9 leaves no al on the number.
    EXPECT_THAT(Cells(r),
                ElementsAre("num 000000000000ae8e0e40 flags=212200 kind=6 detail=650 al=2 at=3",
                            "num 0000000000000080fe3f flags=2d4100 kind=5 detail=42d0",
                            "num 00000000000000c00040 flags=9 kind=1 detail=1 at=4",
                            "text al=3 at=4 't' more=0",
                            // A reference that finds no entry leaves the defaults.
                            "text al=0 at=0 'u' more=0", "break 2"));
}

} // namespace
