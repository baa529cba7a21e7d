// Series data of worksheet charts: range names, ranges, the series count, and the pass over
// the cells for the extremes and the category labels.
#include "chart/model/series_data.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace charttest;

// Builds small worksheets in memory and runs the chart series code over them, checking what it
// leaves in ChartInfo. A range name ties a chart number and a code to a range id, and a range
// record with that id gives the corner cells. CountSeries and FindExtSeriesData work from those
// two records. ScanExternalData then walks the cells for extremes and labels, so the series ranges
// and their extent must be set before it runs. Many of the tests park the file at an odd offset
// first and expect it back there afterwards.
std::unique_ptr<Doc> WithRecords(std::initializer_list<Byteseq> records, int chartNumber = 1) {
    Sheet s;
    s.Add(Rec(256, Byteseq(60)));
    for (const Byteseq& r : records) s.Add(r);
    s.End();
    // Doc copies the sheet's bytes and map, so End has to have added the closing record by now.
    auto d = std::make_unique<Doc>(s);
    d->chart().chartNumber = static_cast<int16_t>(chartNumber);
    return d;
}

// The count is the series index of the last data-range name plus one, not the number of names:
// 0x3B then 0x39 gives 1. Codes run up from 0x39 for series 0 but jump to 0x5A for series 6, hence
// 7. A code beyond the known ones is held at 23.
TEST(CountSeries, TheLastDataRangeNameWins) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        int count;
    };
    for (const Case& k :
         {Case{"three in order", {0x39, 0x3A, 0x3B}, 3},
          Case{"then a later series", {0x39, 0x3A, 0x3B, 0x5A}, 7},
          Case{"out of order", {0x3B, 0x39}, 1}, Case{"not a data range", {0x40, '?', 'F'}, 0},
          Case{"more than there can be", {0xFF}, 23}}) {
        Byteseq names;
        for (int code : k.codes) {
            Byteseq e = NameEntry(code, ChartName(1, code));
            names.insert(names.end(), e.begin(), e.end());
        }
        auto d = WithRecords({Rec(778, names)});
        // A category count that is already set is kept, so CountSeries need not derive one here,
        // where the sheet has no range record.
        d->chart().categoryCount = 5;
        CountSeries(d->f, d->p);
        EXPECT_EQ(d->chart().seriesCount, k.count) << k.what;
    }
}

TEST(CountSeries, OnlyTheChartsOwnNamesOfKindOne) {
    // Each of the first five entries departs from a valid name in one respect: another chart's
    // number, kind 2, a zero second word, 'H' in place of 'G', and a fifth name byte. The 0x3A in
    // the next record is series 1, which makes the count 2.
    auto d = WithRecords(
        {Names({NameEntry(1, ChartName(2, 0x3C)), NameEntry(2, ChartName(1, 0x3C), 2),
                NameEntry(3, ChartName(1, 0x3C), 1, 0), NameEntry(4, Byteseq{0x19, 1, 'H', 0x3C}),
                NameEntry(5, Byteseq{0x19, 1, 'G', 0x3C, 0})}),
         Names({NameEntry(6, ChartName(1, 0x3A))})});
    d->chart().seriesCount = 1;
    d->chart().categoryCount = 5;
    CountSeries(d->f, d->p);
    EXPECT_EQ(d->chart().seriesCount, 2) << "names of a second range-name record count";
}

TEST(CountSeries, CategoryCountFromTheFirstSeriesRange) {
    // The range entries stand in the opposite order to the names, so they have to be paired by id.
    // Id 7 belongs to series 0 and covers rows 0 to 11, giving 12 categories; pairing by position
    // would give 3.
    auto names = Names({NameEntry(7, ChartName(1, 0x39)), NameEntry(8, ChartName(1, 0x3A))});
    auto ranges =
        Ranges({RangeEntry(8, {0, 5, 0}, {0, 5, 2}), RangeEntry(7, {0, 1, 0}, {0, 1, 11})});
    auto d = WithRecords({names, ranges});
    VwCharSeek(d->f, 7, VW_SEEK_SET);
    CountSeries(d->f, d->p);
    EXPECT_EQ(d->chart().seriesCount, 2);
    EXPECT_EQ(d->chart().categoryCount, 12);
    EXPECT_EQ(VwCharTell(d->f), 7u);
    auto e = WithRecords({names, ranges});
    e->chart().categoryCount = 3;
    CountSeries(e->f, e->p);
    EXPECT_EQ(e->chart().categoryCount, 3) << "a count already known stays";
}

TEST(FindRangeByName, NamesRangesAndRecordsThatOverrun) {
    const Byteseq wanted = ChartName(0, 0x3B); // chart number 0 is matched like any other
    // An entry whose block claims more than its record holds ends that record's walk; the
    // next record is still walked.  Range records: one of length 0, one that ends in the
    // middle of an entry.
    Byteseq overrun = NameEntry(1, wanted, 1, 1, 2);
    // The kind byte and four words come before the block length, which puts its low byte at index
    // 9. The whole entry is only 17 bytes, so a block of 240 runs far past the record.
    overrun[9] = 0xF0; // block length 0x00F0
    Byteseq ranges = Ranges({RangeEntry(4, {0, 0, 0}, {0, 0, 1})});
    ranges.resize(ranges.size() - 3);
    // The length field has to shrink with the data, or the walk would miss the start of the next
    // record. The entry keeps 25 of its 28 bytes and breaks off inside its end cell.
    ranges[2] = static_cast<uint8_t>(ranges.size() - 4);
    // Id 1 is the id of the overrunning name, so accepting that name would return the 9, 9, 9
    // cells instead of the range of id 9.
    auto d = WithRecords(
        {Rec(778, overrun), Rec(778, Byteseq{1, 2}), Names({NameEntry(9, wanted)}), Rec(775, {}),
         ranges,
         Ranges({RangeEntry(1, {9, 9, 9}, {9, 9, 9}), RangeEntry(9, {1, 2, 3}, {1, 4, 8})})},
        0);
    ChartCell start{7, 7, 7}, end{7, 7, 7};
    VwCharSeek(d->f, 11, VW_SEEK_SET);
    EXPECT_TRUE(FindRangeByName(wanted.data(), &start, &end, d->f, d->p));
    EXPECT_EQ(VwCharTell(d->f), 11u);
    EXPECT_EQ(start.sheet, 1);
    EXPECT_EQ(start.col, 2);
    EXPECT_EQ(start.row, 3);
    EXPECT_EQ(end.col, 4);
    EXPECT_EQ(end.row, 8);

    const Byteseq missing = ChartName(0, 0x3C);
    EXPECT_FALSE(FindRangeByName(missing.data(), &start, &end, d->f, d->p));
    // Both cells still held the range found above, so zeros here show that a failed search clears
    // them. The OR is zero only if all six fields are.
    EXPECT_EQ(start.sheet | start.col | start.row | end.sheet | end.col | end.row, 0);
    EXPECT_EQ(VwCharTell(d->f), 11u);
    EXPECT_TRUE(d->rec().aborts.empty());
}

TEST(FindExtSeriesData, RangesAndTheirExtent) {
    auto d = WithRecords(
        {Names({NameEntry(1, ChartName(1, 0x39)), NameEntry(2, ChartName(1, 0x5A))}),
         Ranges({RangeEntry(1, {0, 1, 0}, {0, 1, 9}), RangeEntry(2, {2, 0, 0}, {3, 0, 4})})});
    ChartInfo& c = d->chart();
    // Series 2 has no name in this sheet, so its lookup fails after two that succeed.
    for (int s : {0, 6, 2})
        FindExtSeriesData(s, &c.series[s].rangeStart, &c.series[s].rangeEnd, d->f, d->p);
    EXPECT_EQ(c.series[0].hasRange, 1);
    EXPECT_EQ(c.series[0].rangeEnd.row, 9);
    EXPECT_EQ(c.series[6].hasRange, 1);
    EXPECT_EQ(c.series[6].rangeStart.sheet, 2);
    EXPECT_EQ(c.series[2].hasRange, 0);
    EXPECT_EQ(c.seriesExtent.maxEnd.sheet, 3);
    // Ends are compared by sheet before row: the end on sheet 3, row 4 beats the one on sheet 0,
    // row 9, and is taken whole.
    EXPECT_EQ(c.seriesExtent.maxEnd.row, 4);
    EXPECT_EQ(c.seriesExtent.minStart.sheet, 0);
    // Series run from 0 to 22, so 23 is the first index out of range, and the cells passed with it
    // must stay untouched.
    FindExtSeriesData(23, &c.series[0].rangeStart, &c.series[0].rangeEnd, d->f, d->p); // ignored
    EXPECT_EQ(c.series[0].rangeEnd.row, 9);
}

// A worksheet with chart 1's names, ranges and cells; series ranges are set up as
// DoVectorSection would before the scan.
struct ScanSheet {
    Sheet s;
    std::unique_ptr<Doc> d;
    ScanSheet(Byteseq names, Byteseq ranges, std::initializer_list<std::pair<int, Byteseq>> cells,
              int seriesCount) {
        s.Add(Rec(256, Byteseq(60)));
        s.Add(names);
        s.Add(ranges);
        int sheet = -1;
        // Cells must come in ascending sheet order, because a record for an earlier sheet would
        // land under the one already open. Skipped sheets are still marked: a cell on sheet 2
        // straight after sheet 0 leaves sheet 1 empty, at the same offset as sheet 2.
        for (const auto& [cellSheet, record] : cells) {
            while (sheet < cellSheet) s.SheetStart(++sheet);
            s.Add(record);
        }
        s.End();
        d = std::make_unique<Doc>(s);
        ChartInfo& c = d->chart();
        c.chartNumber = 1;
        c.seriesCount = static_cast<int16_t>(seriesCount);
        // Names are matched by chart number, so that is set first. Each lookup also widens
        // seriesExtent, from which Scan takes its sheet bounds.
        for (int i = 0; i < seriesCount; ++i)
            FindExtSeriesData(i, &c.series[i].rangeStart, &c.series[i].rangeEnd, d->f, d->p);
    }
    void Scan() {
        ChartInfo& c = d->chart();
        VwCharSeek(d->f, 5, VW_SEEK_SET);
        ScanExternalData(c.seriesExtent.minStart.sheet, c.seriesExtent.maxEnd.sheet, d->f, d->p);
        EXPECT_EQ(VwCharTell(d->f), 5u);
    }
    ChartInfo& chart() { return d->chart(); }
};

TEST(ScanExternalData, SeriesExtremes) {
    // Series 0: column 1 rows 0..99; series 1: column 2 rows 0..9; series 2: column 2 rows
    // 5..9, overlapping series 1.
    ScanSheet t(Names({NameEntry(1, ChartName(1, 0x39)), NameEntry(2, ChartName(1, 0x3A)),
                       NameEntry(3, ChartName(1, 0x3B))}),
                Ranges({RangeEntry(1, {0, 1, 0}, {0, 1, 99}), RangeEntry(2, {0, 2, 0}, {0, 2, 9}),
                        RangeEntry(3, {0, 2, 5}, {0, 2, 9})}),
                {{0, NumberRun(0, 0, 0, 1, {{3, 0, 500}, {3, 0, -500}})}, // in no range
                 {0, NumberRun(0, 1, 50, 60, {{3, 0, 4}, {1, 3, 2 * 9}, {2, 0, 0}, {3, 6, 1.5}})},
                 {0, NumberRun(0, 2, 6, 7, {{3, 0, -3}, {3, 0, 8}})},
                 {0, Formula(0, 2, 2, 2.5)},
                 {0, Formula(0, 3, 0, 1000)}},
                3);
    t.Scan();
    const ChartInfo& c = t.chart();
    // The 9 comes from the packed cell: its word 18 has the low bit clear and so stands for 18 /
    // 2.
    EXPECT_EQ(c.series[0].valueMax, 9);
    EXPECT_EQ(c.series[0].valueMin, 0) << "all positive: the minimum stays 0";
    // Rows 6 and 7 of column 2 hold -3 and 8 and lie in both series 1 and series 2.
    EXPECT_EQ(c.series[1].valueMax, 8);
    EXPECT_EQ(c.series[1].valueMin, -3);
    EXPECT_EQ(c.series[2].valueMax, 0) << "cells of two series count for the lower one only";
    EXPECT_EQ(c.series[2].valueMin, 0);
    // The overall extremes come from series cells alone; the 500, -500 and 1000 outside the ranges
    // leave no trace.
    EXPECT_EQ(c.dataMax, 9);
    EXPECT_EQ(c.dataMin, -3);
}

TEST(ScanExternalData, CategoryLabelsByOrder) {
    for (int order : {0, 1}) {
        ScanSheet t(Names({NameEntry(1, ChartName(1, '?'))}),
                    Ranges({RangeEntry(1, {0, 0, 0}, {0, 1, 2})}),
                    {{0, NumberRun(0, 0, 0, 2, {{3, 0, 1995}, {3, 0, 7}, {3, 0, -0.5}})},
                     {0, Text(0, 1, 0, std::string(30, 'x'))},
                     {0, Formula(0, 1, 1, 0, 777)},
                     {0, StringResult(0, 1, 1, "Result")},
                     {0, Formula(0, 1, 2, 12.5)}},
                    0);
        t.chart().categoryOrder = static_cast<uint8_t>(order);
        t.Scan();
        const auto& labels = t.chart().categoryLabels;
        // Down each column first: (c, r) is label c * 3 + r; along each row: r * 2 + c.
        auto at = [&](int col, int row) {
            // With two columns and three rows, the cell at column 0, row 1 is label 1 down the
            // columns but label 2 along the rows.
            return std::string(labels[order ? row * 2 + col : col * 3 + row]);
        };
        EXPECT_EQ(at(0, 0), "1995");
        EXPECT_EQ(at(0, 1), "7.00");
        EXPECT_EQ(at(0, 2), "-0.50");
        // The 30 characters are cut to 23, leaving the label terminated.
        EXPECT_EQ(at(1, 0), std::string(23, 'x'));
        // This cell has a formula record with value 0 followed by a string result, and the string
        // ends up as the label.
        EXPECT_EQ(at(1, 1), "Result");
        EXPECT_EQ(at(1, 2), "12.50");
    }
}

TEST(ScanExternalData, CategoryLabelPositions) {
    // Rows 2..13: the cell at row 5 is label 3.  Rows from 200 on: positions past 127 get none.
    ScanSheet t(
        Names({NameEntry(1, ChartName(1, '?')), NameEntry(2, ChartName(1, 0x39))}),
        Ranges({RangeEntry(1, {0, 0, 2}, {0, 0, 300}), RangeEntry(2, {0, 1, 0}, {0, 1, 0})}),
        {{0, NumberRun(0, 0, 5, 130, {{3, 0, 1}, {3, 31, 2}, {3, 31, 3}, {3, 31, 4}, {3, 31, 5}})}},
        1);
    // A gap of 31 puts each number 32 rows below the last: rows 5, 37, 69 and 101 are labels 3,
    // 35, 67 and 99. The fifth, at row 133, would be label 131.
    t.Scan();
    const auto& labels = t.chart().categoryLabels;
    EXPECT_STREQ(labels[3], "1.00");
    EXPECT_STREQ(labels[35], "2.00");
    EXPECT_STREQ(labels[67], "3.00");
    EXPECT_STREQ(labels[99], "4.00");
    EXPECT_STREQ(labels[0], "");
    EXPECT_STREQ(labels[127], "");
}

TEST(ScanExternalData, NoCategoryRangeGivesNoLabels) {
    // The first cell of sheet 0 is not taken for a label when the chart names no category
    // range.
    ScanSheet t(Names({NameEntry(2, ChartName(1, 0x39))}),
                Ranges({RangeEntry(2, {0, 1, 0}, {0, 1, 3})}),
                {{0, Text(0, 0, 0, "Corner")},
                 {0, NumberRun(0, 0, 0, 0, {{3, 0, 42}})},
                 {0, NumberRun(0, 1, 0, 0, {{3, 0, 6}})}},
                1);
    t.Scan();
    // A failed name search yields all-zero corners, which is also the address of this first cell,
    // so a missing range must be told apart from a range at the origin.
    EXPECT_STREQ(t.chart().categoryLabels[0], "");
    EXPECT_EQ(t.chart().series[0].valueMax, 6);
}

TEST(ScanExternalData, CategoriesOnASheetAfterTheSeries) {
    ScanSheet t(Names({NameEntry(1, ChartName(1, '?')), NameEntry(2, ChartName(1, 0x39))}),
                Ranges({RangeEntry(1, {2, 0, 0}, {2, 0, 1}), RangeEntry(2, {0, 0, 0}, {0, 0, 1})}),
                {{0, NumberRun(0, 0, 0, 1, {{3, 0, 3}, {3, 0, 4}})},
                 {2, NumberRun(2, 0, 0, 0, {{3, 0, 2001}})},
                 {2, Text(2, 0, 1, "Later")}},
                1);
    // The series extent covers sheet 0 only, so the labels on sheet 2 lie outside the sheet bounds
    // passed to the scan.
    t.Scan();
    EXPECT_STREQ(t.chart().categoryLabels[0], "2001");
    EXPECT_STREQ(t.chart().categoryLabels[1], "Later");
    EXPECT_EQ(t.chart().series[0].valueMax, 4);
}

TEST(ScanExternalData, DamagedCellRecords) {
    // A run whose cells overrun its record, a formula too short for its value, a text record
    // whose length says less than its header: nothing is read past a record.
    Byteseq run = NumberRun(0, 1, 0, 3, {{3, 0, 5}, {3, 0, 6}});
    // Each number cell takes 15 bytes, so the second keeps 11 and loses the end of its value. The
    // maximum therefore stays 5, not 6.
    run.resize(run.size() - 4);
    run[2] = static_cast<uint8_t>(run.size() - 4);
    // Eight bytes hold the address and one word, so the record ends before the value.
    Byteseq formula = RecLen(777, 8, Bytes().addr(0, 1, 3).u16(0));
    Byteseq text = RecLen(773, 6, Bytes().addr(0, 0, 0));
    ScanSheet t(Names({NameEntry(1, ChartName(1, '?')), NameEntry(2, ChartName(1, 0x39))}),
                Ranges({RangeEntry(1, {0, 0, 0}, {0, 0, 0}), RangeEntry(2, {0, 1, 0}, {0, 1, 3})}),
                {{0, text}, {0, run}, {0, formula}, {0, NumberRun(0, 1, 2, 2, {{3, 0, 2}})}}, 1);
    t.Scan();
    EXPECT_EQ(t.chart().series[0].valueMax, 5);
    EXPECT_STREQ(t.chart().categoryLabels[0], "");
    // Damaged records are passed over without the host's abort routine being called.
    EXPECT_TRUE(t.d->rec().aborts.empty());
}

} // namespace
