// Setting up chart sections: the value-axis scaling and DoVectorSection as a whole.
#include "chart/model/chart_info.h"
#include "chart/model/chart_reader.h"
#include "chart/model/section.h"
#include "chart/render/drawing.h"
#include "chart/render/values.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace charttest;

TEST(ScaleValueAxis, Examples) {
    struct Case {
        double dataMax, dataMin;
        double axisMin, axisMax;
        // ticks counts the steps between axisMin and axisMax, not the marks, and exp is the power
        // of ten the step is built on. For 83 and -25 steps of 10 would run from -30 to 90, twelve
        // of them; steps of 20 give -40 to 100 in seven.
        int ticks, exp, zeroLineY;
    };
    // Default plot box: bottom 621, top 1379.
    for (Case k : {Case{0, 0, 0, 1, 2, 0, 621}, Case{7, 0, 0, 7, 7, 0, 621},
                   Case{73, -12, -20, 80, 10, 1, 772}, Case{1234, -567, -1000, 2000, 3, 3, 873},
                   Case{83, -25, -40, 100, 7, 1, 837}, Case{99, -99, -100, 100, 10, 1, 1000},
                   Case{0.37, 0, 0, 0.4, 4, -1, 621}, Case{0, -5, -5, 0, 5, 0, 1379},
                   Case{1, 0, 0, 1, 2, 0, 621}, Case{15, 0, 0, 20, 2, 1, 621}}) {
        // An empty file will do, since ScaleValueAxis works on the chart description alone.
        Doc d(Byteseq{});
        InitChartData(d.p);
        ChartInfo& c = d.chart();
        c.dataMax = k.dataMax;
        c.dataMin = k.dataMin;
        ScaleValueAxis(c);
        EXPECT_DOUBLE_EQ(c.axisMin, k.axisMin) << k.dataMax << " " << k.dataMin;
        EXPECT_DOUBLE_EQ(c.axisMax, k.axisMax) << k.dataMax << " " << k.dataMin;
        EXPECT_DOUBLE_EQ(c.axisRange, k.axisMax - k.axisMin);
        EXPECT_EQ(c.tickCount, k.ticks) << k.dataMax << " " << k.dataMin;
        EXPECT_EQ(c.axisScaleExp, k.exp) << k.dataMax << " " << k.dataMin;
        // Where zero falls in the plot box, with the fraction dropped: for -20 to 80 it is 621 +
        // 758 * 20 / 100 = 772.6, so 772. An axis that ends at zero puts it on the top edge, 1379.
        EXPECT_EQ(c.zeroLineY, k.zeroLineY) << k.dataMax << " " << k.dataMin;
    }
}

TEST(ScaleValueAxis, ExtremeValuesStayBounded) {
    // The spread of the first pair, 2e308, is beyond a double and becomes infinite, and 5e-324 is
    // the smallest double above zero. Whatever the scaling makes of them, the tick count must stay
    // usable as a loop limit.
    for (auto [hi, lo] : std::initializer_list<std::pair<double, double>>{
             {1e308, -1e308}, {1.7e308, 0}, {1e-300, 0}, {0, -1e-300}, {5e-324, 0}}) {
        Doc d(Byteseq{});
        InitChartData(d.p);
        d.chart().dataMax = hi;
        d.chart().dataMin = lo;
        ScaleValueAxis(d.chart());
        EXPECT_GE(d.chart().tickCount, 2) << hi << " " << lo;
        EXPECT_LE(d.chart().tickCount, 10) << hi << " " << lo;
    }
}

// Here the first-value index is fixed at 0, so each series comes in a single record.
Byteseq SeriesData(int s, std::initializer_list<double> values) {
    Bytes b;
    b.u8(s).u16(static_cast<int>(values.size())).u16(0);
    for (double v : values) b.f64(v);
    return Rec(CREC_SERIES_DATA, b.v);
}

TEST(DoVectorSection, ChartFileStackedAndTheHeader) {
    Byteseq file =
        Cat({Rec(CREC_FILE_HEADER, {}), Rec(CREC_CHART_TYPE, Bytes().u16(1).u16(0).u16(3)),
             SeriesData(0, {5, -1}), SeriesData(1, {6, 0}), Rec(CREC_END, {})});
    Doc d(file, VW_FILTER_CHART);
    VwCharSeek(d.f, 9, VW_SEEK_SET); // wherever the file stands, the stream starts at 0
    DoVectorSection(d.p);
    const ChartInfo& c = d.chart();
    EXPECT_EQ(c.stacked, 3);
    // Stacked series are added up point by point: 5 + 6 = 11 at the first and -1 + 0 = -1 at the
    // second. Taken singly the largest value would be 6. Steps of 10 then give an axis from -10 to
    // 20.
    EXPECT_EQ(c.dataMax, 11);
    EXPECT_EQ(c.dataMin, -1);
    EXPECT_EQ(c.axisMax, 20);
    EXPECT_EQ(c.axisMin, -10);
    EXPECT_EQ(c.tickCount, 3);
    EXPECT_EQ(c.categoryCount, 2);
    EXPECT_STREQ(d.p->section.sectionName, "") << "a chart file's section is not named";
    ASSERT_EQ(d.rec().headers.size(), 1u);
    const DrawingHeader& h = d.rec().headers[0];
    EXPECT_EQ(h.headerSize, 20);
    // The header goes out with bounds 100 wider on each side than the chart's own, -100 becoming
    // -200. The widening holds only for the header, so a second set-up does not add to it.
    EXPECT_EQ(h.bounds.left, -200);
    EXPECT_EQ(h.bounds.top, 2200);
    EXPECT_EQ(h.bounds.right, 3200);
    EXPECT_EQ(h.bounds.bottom, -200);
    EXPECT_EQ(h.unitsX, 144);
    EXPECT_EQ(h.headerCode, 5);
    EXPECT_EQ(h.backColour, 0xFFFFFFu);
    EXPECT_EQ(c.drawingHeader.bounds.left, -100) << "the bounds are restored";
    EXPECT_TRUE(d.rec().aborts.empty());

    // Set up again: the same description, not one added to the last.
    DoVectorSection(d.p);
    EXPECT_EQ(d.chart().dataMax, 11);
    EXPECT_EQ(d.chart().categoryCount, 2);
}

// A worksheet with two charts: chart 7 takes its values from the worksheet, chart 12 from
// its own records.
Sheet TwoCharts() {
    Sheet s;
    s.Add(Rec(256, Byteseq(60)));
    // A range belongs to the name with the same number. For chart 7 the '?' name leads to the
    // category labels, 0x39 to the first series and 0x3A to the second.
    s.Add(Names({NameEntry(1, ChartName(7, '?')), NameEntry(2, ChartName(7, 0x39)),
                 NameEntry(3, ChartName(7, 0x3A))}));
    // The second series lies on sheet 1 and the rest on sheet 0, so reading chart 7 has to go
    // through both sheets.
    s.Add(Ranges({RangeEntry(1, {0, 0, 1}, {0, 0, 3}), RangeEntry(2, {0, 1, 1}, {0, 1, 3}),
                  RangeEntry(3, {1, 1, 1}, {1, 1, 3})}));
    s.Charts();
    GraphSettings g7;
    g7.number = 7;
    g7.type = 1;
    s.Add(g7.Record());
    s.Add(GraphString(30, 7, "Sales"));
    GraphSettings g12;
    g12.number = 12;
    s.Add(g12.Record());
    // Chart 12 has no names or ranges; its three values come with it in the embedded stream.
    s.Add(EmbeddedChart(12, Cat({SeriesData(0, {2, 4, 8}), Rec(CREC_END, {})}), {5, 9}));
    s.Add(Rec(802, {}));
    s.SheetStart(0);
    s.Add(Text(0, 0, 1, "Jan"));
    s.Add(Text(0, 0, 2, "Feb"));
    s.Add(Text(0, 0, 3, "Mar"));
    s.Add(NumberRun(0, 1, 1, 3, {{3, 0, 10}, {3, 0, 30}, {3, 0, 20}}));
    s.SheetStart(1);
    s.Add(NumberRun(1, 1, 1, 3, {{3, 0, -5}, {3, 0, 5}, {3, 0, 45}}));
    s.End();
    return s;
}

TEST(DoVectorSection, WorksheetCharts) {
    Sheet s = TwoCharts();
    Doc d(s);
    d.p->doc.chartCount = 2;
    DoVectorSection(d.p);
    {
        const ChartInfo& c = d.chart();
        EXPECT_STREQ(d.p->section.sectionName, "Chart 7");
        // currentChart counts the charts in file order from 0, while 7 is the number the file
        // gives this one.
        EXPECT_EQ(c.chartNumber, 7);
        EXPECT_EQ(c.valuesInWorksheet, 1);
        EXPECT_EQ(c.chartType, 1);
        EXPECT_STREQ(c.titleText, "Sales");
        EXPECT_EQ(c.categoryCount, 3);
        EXPECT_EQ(c.seriesCount, 2);
        EXPECT_STREQ(c.categoryLabels[0], "Jan");
        EXPECT_STREQ(c.categoryLabels[2], "Mar");
        EXPECT_EQ(c.series[0].valueMax, 30);
        EXPECT_EQ(c.series[1].valueMax, 45);
        EXPECT_EQ(c.series[1].valueMin, -5);
        // The data runs from -5 to 45 over both series; whole steps of 10 around it go from -10 to
        // 50, which makes six.
        EXPECT_EQ(c.axisMax, 50);
        EXPECT_EQ(c.axisMin, -10);
        EXPECT_EQ(c.tickCount, 6);
        EXPECT_EQ(c.axisScaleExp, 1);
        EXPECT_EQ(d.rec().headers.size(), 1u);
    }
    d.p->save.currentChart = 1;
    DoVectorSection(d.p);
    {
        const ChartInfo& c = d.chart();
        EXPECT_STREQ(d.p->section.sectionName, "Chart 12");
        // Chart 12 brings its own series data, so the worksheet's values are not used, although
        // the file has them.
        EXPECT_EQ(c.valuesInWorksheet, 0);
        EXPECT_EQ(c.categoryCount, 3);
        EXPECT_EQ(c.seriesCount, 1);
        EXPECT_EQ(c.dataMax, 8);
        EXPECT_EQ(c.axisMax, 8);
        EXPECT_STREQ(c.titleText, "") << "the last chart's description is gone";
    }
    d.p->save.currentChart = 2;
    DoVectorSection(d.p);
    // Index 2 is past the last chart. The section comes out empty and unnamed, yet a header is
    // still sent, the third in all.
    EXPECT_EQ(d.chart().categoryCount, 0);
    EXPECT_STREQ(d.p->section.sectionName, "");
    EXPECT_EQ(d.rec().headers.size(), 3u);
    EXPECT_TRUE(d.rec().aborts.empty());
}

TEST(DoVectorSection, ChartDescribedByItsSettingsAlone) {
    Sheet s;
    s.Charts();
    GraphSettings g;
    g.number = 105;
    g.type = 4;
    s.Add(g.Record());
    s.End();
    Doc d(s);
    // One more than the sheet really holds, so that this chart does not count as the last one.
    d.p->doc.chartCount = 2;
    DoVectorSection(d.p);
    EXPECT_STREQ(d.p->section.sectionName, "Chart 105");
    EXPECT_EQ(d.chart().chartType, 5);
    EXPECT_EQ(d.chart().chartVariant, 3);
    EXPECT_EQ(d.chart().categoryCount, 0) << "no category range: nothing to draw";
    EXPECT_TRUE(d.rec().headers.empty()) << "passed over for the next chart: no header";
    // The last chart is announced all the same, with its header.
    d.p->doc.chartCount = 1;
    DoVectorSection(d.p);
    EXPECT_EQ(d.rec().headers.size(), 1u);
    EXPECT_TRUE(d.rec().aborts.empty());
}

// The same set-up on two threads, each on its own document, gives what it gives alone.
TEST(DoVectorSection, DocumentsOnTwoThreads) {
    Sheet s = TwoCharts();
    auto alone = [&](int chart) {
        Doc d(s);
        d.p->save.currentChart = static_cast<int16_t>(chart);
        DoVectorSection(d.p);
        // Takes the section as raw bytes, so the later comparison covers every field without
        // naming any. It asks that equal set-ups leave equal bytes, padding included.
        return Byteseq(reinterpret_cast<uint8_t*>(&d.p->section),
                       reinterpret_cast<uint8_t*>(&d.p->section + 1));
    };
    // Both results are worked out before the threads start, so the threads only read them.
    const Byteseq expected[2] = {alone(0), alone(1)};
    bool ok[2] = {true, true};
    auto work = [&](int chart) {
        // Each thread keeps one document for its hundred rounds, so the test also shows that
        // repeated set-ups leave nothing behind. The loop stops at the first difference.
        Doc d(s);
        for (int round = 0; round < 100 && ok[chart]; ++round) {
            d.p->save.currentChart = static_cast<int16_t>(chart);
            DoVectorSection(d.p);
            ok[chart] = Byteseq(reinterpret_cast<uint8_t*>(&d.p->section),
                                reinterpret_cast<uint8_t*>(&d.p->section + 1)) == expected[chart];
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    // Read after both joins. Until then each thread writes its own element of ok and no other.
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

} // namespace

namespace {

// Damaged copies of a worksheet and of a chart file: every chart is set up and its values,
// legends and drawing helpers are used, and everything ends (under the sanitizers, also
// without a read or write outside a buffer).
TEST(DoVectorSection, DamagedFilesEndCleanly) {
    const Byteseq worksheet = TwoCharts().bytes;
    const Sheet original = TwoCharts();
    const Byteseq chartFile = Cat(
        {Rec(CREC_FILE_HEADER, {}), Rec(CREC_CHART_TYPE, Bytes().u16(1).u16(2).u16(3)),
         SeriesData(0, {5, -1, 3}), Rec(CREC_CATEGORY_LABEL, Bytes().u16(1).u16(0).text("x")),
         Rec(CREC_PLOT_AREA, Bytes().u8(0).u32(10).u32(10).u32(900).u32(900)), Rec(CREC_END, {})});
    // A fixed seed makes the same damage in each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    // The multiplication wraps at 32 bits, as unsigned arithmetic may. The lowest bits of such a
    // generator repeat after a short while, so eight are dropped.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 1500; ++round) {
        const bool sheet = round % 2 == 0;
        Byteseq bytes = sheet ? worksheet : chartFile;
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips)
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        // About one round in four is also cut, to anything from no bytes at all to one less than
        // the full length.
        if (next() % 4 == 0) bytes.resize(next() % bytes.size());
        Doc d(bytes, sheet ? VW_FILTER_WORKSHEET : VW_FILTER_CHART);
        // The Doc is made from bare bytes here, so the file map has to be copied from the
        // undamaged sheet. Its positions may then lie beyond the end of a cut file.
        if (sheet)
            for (auto [entry, at] : original.map) d.p->doc.fileMap[entry] = at;
        // For a worksheet, index 2 is one past its two charts, so the empty set-up is tried on
        // damaged data too.
        for (int chart = 0; chart < (sheet ? 3 : 1); ++chart) {
            d.p->save.currentChart = static_cast<int16_t>(chart);
            DoVectorSection(d.p);
            // Points go up to 3 although the undamaged charts have three, 0 to 2, so a request
            // past the end is part of each round.
            for (int point = 0; point < 4; ++point) GetCellValue(point % 3, point, d.f, d.p);
            GetSeriesName(0, d.p);
            DrawFrame(d.p);
            DrawGrid(d.p);
            // Cleared for each chart because the same document is used for the next one. The test
            // has no expectations: it passes by getting through every round.
            d.p->save.chartDone = 0;
            ChartDone(d.p); // the whole drawing: no host routine asks it to stop
        }
    }
}

} // namespace
