// The chart records applied to the chart description.
#include "chart/model/chart_info.h"
#include "chart/model/chart_reader.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace charttest;

// Line half first, fill half second, both written by the same line() call as colour, width, style,
// visible. In Attr(5, 0, 0, 1, 9, 0x404040, 12, 1) the fill therefore has colour 9, width 0x404040
// and style 12.
Byteseq Attr(uint32_t lineColour, uint32_t lineWidth, int lineStyle, int lineVisible,
             uint32_t fillColour, uint32_t fillWidth, int fillStyle, int fillVisible) {
    return Bytes()
        .line(lineColour, lineWidth, lineStyle, lineVisible)
        .line(fillColour, fillWidth, fillStyle, fillVisible);
}

// A chart file of the given records, parsed.
std::unique_ptr<Doc> Parsed(std::initializer_list<Byteseq> records, bool withEnd = true) {
    // The file header goes in front of whatever the caller passes, with a body of six zero bytes.
    // A test that needs another first record has to build its file by hand.
    Byteseq file = Rec(CREC_FILE_HEADER, Byteseq(6));
    for (const Byteseq& r : records) file.insert(file.end(), r.begin(), r.end());
    // Without the end record the stream stops after the caller's last record, which is how the
    // cut-short cases are made.
    if (withEnd) {
        Byteseq end = Rec(CREC_END, {});
        file.insert(file.end(), end.begin(), end.end());
    }
    auto d = std::make_unique<Doc>(file, VW_FILTER_CHART);
    // InitChartData has to run before GetChartInfo: the records are applied over what it sets up,
    // and many tests check that a field which no record touched still has its default.
    InitChartData(d->p);
    GetChartInfo(d->p);
    // The Doc is handed over whole, so a test can look at both the chart description and the
    // aborts reported while parsing.
    return d;
}

TEST(ChartRecords, OnlyAnEndRecordKeepsTheDefaults) {
    auto d = Parsed({});
    Doc fresh(Byteseq{}, VW_FILTER_CHART);
    InitChartData(fresh.p);
    // The parsed chart must equal InitChartData followed by DoGraphDefaults, so this second step
    // is needed for the fresh copy to match.
    DoGraphDefaults(fresh.p);
    // Compares the raw bytes of the whole structure, so a field that parsing changes without a
    // matching default fails here even though no expectation names it.
    EXPECT_EQ(std::memcmp(&d->chart(), &fresh.chart(), sizeof(ChartInfo)), 0);
    EXPECT_EQ(d->chart().categoryCount, 0);
    EXPECT_TRUE(d->rec().aborts.empty());
}

TEST(ChartRecords, StreamsOfTheWrongFormOrCutShort) {
    {
        // Not a chart file's first record: reported, and the records are read all the same.
        Byteseq file =
            Cat({Rec(0x0200, {}), Rec(CREC_PIE, Bytes().u32(1).u32(2).u32(3)), Rec(CREC_END, {})});
        // Built by hand because Parsed would put the proper file header first and the wrong first
        // record would then be the second one.
        Doc d(file, VW_FILTER_CHART);
        InitChartData(d.p);
        GetChartInfo(d.p);
        EXPECT_EQ(d.rec().aborts, std::vector<int>{ABORT_BAD_FORM});
        // The third value of the pie record is the radius. Finding it here shows that the bad
        // first record was reported without ending the parsing.
        EXPECT_EQ(d.chart().pieRadius, 3);
    }
    {
        // No end record: reported; what was read stays.
        auto d = Parsed({Rec(CREC_PIE, Bytes().u32(1).u32(2).u32(3))}, false);
        // The vector has one element, so the missing end must be reported once and not again for
        // each read that fails.
        EXPECT_EQ(d->rec().aborts, std::vector<int>{ABORT_BAD_FORM});
        EXPECT_EQ(d->chart().pieCentreX, 1);
    }
    {
        // A record shorter than its fields ends the parsing; nothing of it is applied.
        auto d = Parsed({Rec(CREC_PIE, Bytes().u32(1).u32(2)), Rec(CREC_BOUNDS, Byteseq(24))});
        EXPECT_EQ(d->rec().aborts, std::vector<int>{ABORT_BAD_FORM});
        // 1200 is the default. The first two values were in the record and could have been read,
        // but the missing third one keeps them from being applied.
        EXPECT_EQ(d->chart().pieCentreX, 1200);
        // The bounds record that follows holds 24 zero bytes and would have set this to 0. The
        // default 3100 shows that parsing stopped at the short record before it.
        EXPECT_EQ(d->chart().drawingHeader.bounds.right, 3100);
    }
    {
        // The data ends inside a record whose length promises more.
        Byteseq cut = RecLen(CREC_BOUNDS, 24, Bytes().u32(7).u32(7));
        auto d = Parsed({cut}, false);
        EXPECT_EQ(d->rec().aborts, std::vector<int>{ABORT_BAD_FORM});
        // The first value present is 7 and would have become the left edge; the default -100 shows
        // that a partly present record is dropped as a whole.
        EXPECT_EQ(d->chart().drawingHeader.bounds.left, -100);
    }
    {
        // A length that reads negative ends the parsing like the end of the data.
        auto d = Parsed({RecLen(0x2999, 0x8000, {}), Rec(CREC_PIE, Bytes().u32(1).u32(2).u32(3))});
        // 0x8000 as a signed 16-bit length is -32768. Parsing must stop there and neither move
        // backwards nor go on to the pie record behind it.
        EXPECT_EQ(d->rec().aborts, std::vector<int>{ABORT_BAD_FORM});
        EXPECT_EQ(d->chart().pieCentreX, 1200);
    }
}

TEST(ChartRecords, UnknownRecordsAreSkippedByTheirLength) {
    auto d = Parsed({Rec(0x2999, Byteseq(9, 0x55)), Rec(CREC_NOTE, Byteseq(3)),
                     Rec(CREC_PIE, Bytes().u32(10).u32(20).u32(30))});
    // The skipped bodies are 9 and 3 bytes long. The pie record is found only if each skip covers
    // exactly the stated length, with no rounding to an even size.
    EXPECT_EQ(d->chart().pieCentreX, 10);
    EXPECT_EQ(d->chart().pieCentreY, 20);
    EXPECT_EQ(d->chart().pieRadius, 30);
    EXPECT_TRUE(d->rec().aborts.empty());
}

TEST(ChartRecords, Background) {
    for (auto [colour, expected] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0x123456, 0x563412},
             {0, 0xFFFFFF},
             {static_cast<uint32_t>(-255), 0xFFFFFF},
             {9, 0x800000}}) {
        // The colour stands after ten other bytes. 0x123456 comes out with its three bytes
        // reversed, as 0x563412. The other cases are not plain reversals: 9 would give 0x090000
        // but must give 0x800000, while 0 and -255 must both give white.
        auto d = Parsed({Rec(CREC_BACKGROUND, Bytes().zeros(10).u32(colour).zeros(3))});
        EXPECT_EQ(d->chart().drawingHeader.backColour, expected) << colour;
    }
}

TEST(ChartRecords, FrameRebuildsTheChartFlags) {
    // The flags add up from three bytes of the record. The axes value gives 8 for 2, 16 for 3, 24
    // for 4, 56 for 5 and nothing for 0 or 1; a non-zero g1 adds 2 and a non-zero g2 adds 4. So
    // {4, 1, 1} gives 24 + 2 + 4 = 30, and 7 counts for g2 just as 1 does.
    struct Case {
        int axes, g1, g2, flags;
    };
    for (Case k : {Case{0, 0, 0, 0}, Case{2, 0, 0, 8}, Case{3, 0, 0, 16}, Case{4, 0, 0, 24},
                   Case{5, 0, 0, 56}, Case{1, 1, 0, 2}, Case{1, 0, 7, 4}, Case{4, 1, 1, 30}}) {
        // The runs of zeros stand for bytes this test does not check, but they keep the later
        // fields at their offsets, so changing one count moves everything after it.
        Byteseq body = Bytes()
                           .raw(Attr(9, 2, 1, 1, 4, 0, 0, 1))
                           .zeros(1)
                           .line(3, 1, 2, 1)
                           .zeros(2)
                           .u8(k.axes)
                           .zeros(5)
                           .u8(k.g1)
                           .u8(k.g2)
                           .zeros(17);
        auto d = Parsed({Rec(CREC_FRAME, body)});
        const ChartInfo& c = d->chart();
        EXPECT_EQ(c.chartFlags, k.flags) << k.axes << k.g1 << k.g2;
        // Colours in attributes stay as they were read: 9 remains 9 here, while the background
        // record turns the same 9 into 0x800000.
        EXPECT_EQ(c.frameAttribs.line.colour, 9u);
        EXPECT_EQ(c.frameAttribs.fill.colour, 4u);
        EXPECT_EQ(c.gridLine.colour, 3u);
        EXPECT_EQ(c.gridLine.style, 2);
    }
}

TEST(ChartRecords, LegendAxesAndTitleStyles) {
    // The visible byte is the last one of the body. BoxesAndLegendPosition relies on this when it
    // fills everything before that byte with zeros.
    Byteseq legend = Bytes()
                         .raw(Attr(1, 1, 0, 1, 2, 0, 0, 1))
                         .zeros(1)
                         .raw(Attr(3, 1, 0, 0, 4, 0, 0, 1))
                         .zeros(2)
                         .u8(0x12)
                         .zeros(2)
                         .u32(0xABCDEF)
                         .u8(6)
                         .zeros(3)
                         .u8(0);
    // The leading attribute block is all sevens and none of the values expected of the axis is 7,
    // so a field read from too early in the record would show.
    Byteseq axis = Bytes()
                       .raw(Attr(7, 7, 7, 7, 7, 7, 7, 7))
                       .zeros(2)
                       .u8(2)
                       .zeros(2)
                       .u32(0x0000FF)
                       .u8(8)
                       .zeros(1)
                       .line(5, 3, 4, 1)
                       .zeros(4)
                       .f64(1)
                       .f64(2)
                       .f64(3)
                       .f64(4)
                       .zeros(7)
                       .u8(3)
                       .zeros(1);
    Byteseq style = Bytes()
                        .raw(Attr(1, 1, 0, 1, 6, 0, 11, 1))
                        .zeros(2)
                        .u8(16)
                        .zeros(2)
                        .u32(0x00FF00)
                        .u8(14)
                        .zeros(1)
                        .u8(0);
    auto d =
        Parsed({Rec(CREC_LEGEND, legend), Rec(CREC_Y_AXIS, axis), Rec(CREC_SUBTITLE_STYLE, style)});
    const ChartInfo& c = d->chart();
    EXPECT_EQ(c.legendAttribs.fill.colour, 2u);
    EXPECT_EQ(c.legendEntryAttribs.line.colour, 3u);
    EXPECT_EQ(c.legendFontStyle, 0x12);
    // Text colours are not reversed as the background colour is: a reversed 0xABCDEF would read
    // 0xEFCDAB.
    EXPECT_EQ(c.legendTextColour, 0xABCDEFu);
    EXPECT_EQ(c.legendAlign, 6);
    EXPECT_EQ(c.legendVisible, 0);
    EXPECT_EQ(c.yAxis.labelFontStyle, 2);
    EXPECT_EQ(c.yAxis.labelColour, 0xFFu);
    EXPECT_EQ(c.yAxis.labelAlign, 8);
    EXPECT_EQ(c.yAxis.axisLine.colour, 5u);
    EXPECT_EQ(c.yAxis.axisLine.style, 4);
    EXPECT_EQ(c.yAxis.tickStyle, 3);
    // The record was for the Y axis; the X axis must keep its default tick style and not take the
    // 3.
    EXPECT_EQ(c.xAxis.tickStyle, 0);
    EXPECT_EQ(c.subtitleStyle.boxAttribs.fill.style, 11);
    EXPECT_EQ(c.subtitleStyle.fontStyle, 16);
    EXPECT_EQ(c.subtitleStyle.textColour, 0xFF00u);
    EXPECT_EQ(c.subtitleStyle.align, 14);
    EXPECT_EQ(c.subtitleStyle.visible, 0);
    // The style record belongs to the subtitle and hides it, and the title must stay visible. This
    // catches a record applied to the wrong one of the two styles.
    EXPECT_EQ(c.titleStyle.visible, 1);
}

TEST(ChartRecords, ChartTypeAndPlotStyles) {
    // The first three fields go into the record and the rest is what must come out. Type 20 is out
    // of range and falls back to type 0, its variant 2 to 0 as well, while its stacked value 3 is
    // kept. A stacked value of 1 becomes 0.
    struct Case {
        int type, variant, stacked;
        int expectType, expectVariant, expectStacked, plotStyle;
    };
    // Plot style 9 stands for "left as it was".
    for (Case k : {Case{20, 2, 3, 0, 0, 3, 9}, Case{1, 0, 1, 1, 0, 0, 9}, Case{2, 1, 3, 2, 1, 3, 2},
                   Case{3, 0, 0, 3, 0, 0, 8}, Case{4, 0, 0, 4, 0, 0, 5}, Case{5, 3, 0, 5, 3, 0, 0},
                   Case{6, 0, 0, 6, 0, 0, 9}, Case{7, 0, 0, 7, 0, 0, 8}}) {
        // Parsed cannot be used here, since it runs InitChartData and GetChartInfo in one go and
        // leaves no place to mark the series in between.
        Byteseq file = Cat({Rec(CREC_FILE_HEADER, {}),
                            Rec(CREC_CHART_TYPE, Bytes().u16(k.type).u16(k.variant).u16(k.stacked)),
                            Rec(CREC_END, {})});
        Doc d(file, VW_FILTER_CHART);
        InitChartData(d.p);
        // The mark goes in after the defaults and before the parsing, so a 9 found afterwards
        // means that neither the chart type nor anything else in GetChartInfo changed the plot
        // style.
        for (SeriesInfo& s : d.chart().series) s.plotStyle = 9;
        GetChartInfo(d.p);
        const ChartInfo& c = d.chart();
        EXPECT_EQ(c.chartType, k.expectType) << k.type;
        EXPECT_EQ(c.chartVariant, k.expectVariant) << k.type;
        EXPECT_EQ(c.stacked, k.expectStacked) << k.type;
        EXPECT_EQ(c.series[0].plotStyle, k.plotStyle) << k.type;
        // Series 22 is the last one, as a record for series 23 is ignored. Checking both ends
        // shows that the chart type sets the plot style for the whole array and not just for the
        // first series.
        EXPECT_EQ(c.series[22].plotStyle, k.plotStyle) << k.type;
    }
}

TEST(ChartRecords, PlotStyleRecordOnlyForType1) {
    // The first byte is the series and the second the style code, which is translated and not
    // stored as it is: 1, 2, 3 and 4 become 1, 8, 2 and 0. Series 23 is one past the end.
    auto style = [](int s, int k) { return Rec(CREC_PLOT_STYLE, Bytes().u8(s).u8(k)); };
    auto d = Parsed({Rec(CREC_CHART_TYPE, Bytes().u16(1).u16(0).u16(0)), style(0, 1), style(1, 2),
                     style(2, 3), style(3, 4), style(23, 1)});
    EXPECT_EQ(d->chart().series[0].plotStyle, 1);
    EXPECT_EQ(d->chart().series[1].plotStyle, 8);
    EXPECT_EQ(d->chart().series[2].plotStyle, 2);
    EXPECT_EQ(d->chart().series[3].plotStyle, 0);
    auto e = Parsed({Rec(CREC_CHART_TYPE, Bytes().u16(4).u16(0).u16(0)), style(0, 1)});
    // The chart-type record gives type 4 a plot style of 5. Had the plot-style record been applied
    // as well, this would be 1.
    EXPECT_EQ(e->chart().series[0].plotStyle, 5);
}

// The byte k decides whether v counts: with k at 2 a v of 4 ends up in dataLabels, with k at 1
// dataLabels stays 0. The two attribute blocks after bar are left at zero.
Byteseq SeriesOptions(int s, int k, int v, const Byteseq& bar, int marker) {
    return Rec(CREC_SERIES_OPTIONS, Bytes()
                                        .u8(s)
                                        .zeros(1)
                                        .u8(k)
                                        .u8(v)
                                        .zeros(38)
                                        .raw(bar)
                                        .zeros(1)
                                        .raw(Attr(0, 0, 0, 0, 0, 0, 0, 0))
                                        .raw(Attr(0, 0, 0, 0, 0, 0, 0, 0))
                                        .zeros(1)
                                        .u8(marker)
                                        .u32(0));
}

TEST(ChartRecords, SeriesOptionsFillOnlyWhatIsZero) {
    // The line width and line style are zero in the record itself, so the fields to follow below
    // are the colours and the fill's width and style.
    Byteseq bar = Attr(5, 0, 0, 1, 9, 0x404040, 12, 1);
    auto d = Parsed({SeriesOptions(2, 2, 4, bar, 7), SeriesOptions(7, 1, 4, bar, 3),
                     SeriesOptions(23, 2, 4, bar, 3)});
    const SeriesInfo& two = d->chart().series[2];
    EXPECT_EQ(two.barAttribs.fill.colour, 4u) << "the default colour stays";
    EXPECT_EQ(two.barAttribs.fill.width, 0x404040u) << "a zero field is filled";
    EXPECT_EQ(two.barAttribs.fill.style, 12);
    // The default line colour of this series is not zero, so the 5 from the record is dropped,
    // just as the fill colour 9 is.
    EXPECT_EQ(two.barAttribs.line.colour, 0xFFFFFFFFu);
    EXPECT_EQ(two.dataLabels, 4);
    EXPECT_EQ(two.markerSymbol, 7);
    const SeriesInfo& seven = d->chart().series[7];
    // Series 7 starts with both colours at zero, so the same bar block that left the colours of
    // series 2 alone is taken here.
    EXPECT_EQ(seven.barAttribs.fill.colour, 9u);
    EXPECT_EQ(seven.barAttribs.line.colour, 5u);
    EXPECT_EQ(seven.dataLabels, 0);
    EXPECT_EQ(seven.markerSymbol, 3);
    EXPECT_TRUE(d->rec().aborts.empty());
}

Byteseq SeriesData(int s, std::initializer_list<double> values, int first = 0) {
    Bytes b;
    // Series, number of values, index of the first value, then the values as doubles. The count is
    // taken from the list, so a record with a false count has to be altered afterwards.
    b.u8(s).u16(static_cast<int>(values.size())).u16(first);
    for (double v : values) b.f64(v);
    return Rec(CREC_SERIES_DATA, b.v);
}

TEST(ChartRecords, SeriesDataExtremesAndCounts) {
    auto d = Parsed({SeriesData(0, {3, 4, 1}), SeriesData(0, {1, 2, 3, 4, 5}, 3),
                     SeriesData(2, {-2, 7}), SeriesData(23, {1000})});
    const ChartInfo& c = d->chart();
    // The larger count of the two records for series 0, 3 and 5, not the sum and not 3 + 5 = 8 for
    // the run that starts at index 3.
    EXPECT_EQ(c.categoryCount, 5);
    // The highest series index plus one: series 2 has data, so the count is 3 although series 1
    // got no record.
    EXPECT_EQ(c.seriesCount, 3);
    // The smallest value given is 1, yet the minimum is 0. The extremes start from zero, so a
    // series of positive values keeps 0 as its minimum.
    EXPECT_EQ(c.series[0].valueMin, 0.0);
    EXPECT_EQ(c.series[0].valueMax, 5.0);
    EXPECT_EQ(c.series[2].valueMin, -2.0);
    EXPECT_EQ(c.series[2].valueMax, 7.0);
    EXPECT_EQ(c.dataMin, -2.0);
    // The 1000 belongs to series 23, past the end, and must not reach the overall maximum either.
    EXPECT_EQ(c.dataMax, 7.0);
    EXPECT_EQ(c.valuesInWorksheet, 0);

    // A count the record cannot hold: nothing of the record is taken.
    Byteseq lying = SeriesData(1, {8, 9});
    // Byte 5 is the low byte of the count, after two bytes of record type, two of length and one
    // of series. The record now claims three values, 24 bytes, but holds 16.
    lying[5] = 3;
    auto e = Parsed({lying});
    EXPECT_EQ(e->chart().seriesCount, 0);
    // The two values that are present must not be used: taking them before checking the count
    // would leave 9 here.
    EXPECT_EQ(e->chart().dataMax, 0.0);
    EXPECT_EQ(e->rec().aborts, std::vector<int>{ABORT_BAD_FORM});
}

TEST(ChartRecords, LegendTextsCategoryLabelsAndTitles) {
    auto legend = [](int s, const std::string& t) {
        return Rec(CREC_LEGEND_TEXT, Bytes().u8(s).text(t));
    };
    auto label = [](int i, const std::string& t) {
        return Rec(CREC_CATEGORY_LABEL, Bytes().u16(i).u16(0).text(t));
    };
    // Too long a text and an index out of range are both put up with and not reported. Labels 0
    // and 127 are the first and last valid ones, while 128 and -1, written as 0xFFFF, lie outside.
    auto d = Parsed({legend(0, std::string(30, 'L')), legend(1, "Two"), legend(23, "none"),
                     label(0, "Jan"), label(127, std::string(20, 'c')), label(128, "none"),
                     label(-1, "none"), Rec(CREC_TITLE_TEXT, Bytes().text(std::string(300, 'T'))),
                     Rec(CREC_Y_TITLE_TEXT, Bytes().text("Units"))});
    const ChartInfo& c = d->chart();
    // Each kind of text has its own limit: 23 characters for a legend, 16 for a category label and
    // 127 for a title. Longer texts are cut and not refused.
    EXPECT_EQ(std::string(c.series[0].legendText), std::string(23, 'L'));
    EXPECT_STREQ(c.series[1].legendText, "Two");
    EXPECT_STREQ(c.categoryLabels[0], "Jan");
    EXPECT_EQ(std::string(c.categoryLabels[127]), std::string(16, 'c'));
    EXPECT_EQ(std::string(c.titleText), std::string(127, 'T'));
    EXPECT_STREQ(c.yTitleText, "Units");
    EXPECT_STREQ(c.xTitleText, "");
    EXPECT_TRUE(d->rec().aborts.empty());
}

TEST(ChartRecords, SeriesFillAndPieSlice) {
    auto d =
        Parsed({Rec(CREC_SERIES_FILL, Bytes().u8(8).zeros(1).u32(0x112233).zeros(1).u32(0x10E)),
                Rec(CREC_PIE_SLICE, Bytes().u8(1).raw(Attr(2, 3, 4, 1, 5, 6, 7, 1)).u8(0).f64(1)),
                Rec(CREC_PIE_SLICE, Bytes().u8(30).raw(Attr(2, 3, 4, 1, 5, 6, 7, 1)))});
    const SeriesInfo& s = d->chart().series[8];
    EXPECT_EQ(s.barAttribs.fill.colour, 0x112233u);
    // Only the low byte of the 32-bit pattern value is kept: 0x10E becomes 0x0E.
    EXPECT_EQ(s.barAttribs.fill.style, 0x0E);
    EXPECT_EQ(s.barAttribs.fill.width, 0xFFFFFFu);
    EXPECT_EQ(s.barAttribs.fill.visible, 1);
    EXPECT_EQ(s.barAttribs.line.colour, 0xFFFFFFFFu);
    EXPECT_EQ(s.barAttribs.line.style, 7);
    EXPECT_EQ(s.lineAttribs.line.colour, 0x112233u);
    EXPECT_EQ(s.lineAttribs.fill.colour, 0x112233u);
    // One fill record sets the bar, line and area attributes together, and the area's must equal
    // the line's byte for byte.
    EXPECT_EQ(std::memcmp(&s.areaAttribs, &s.lineAttribs, sizeof(Attribs)), 0);
    const SeriesInfo& one = d->chart().series[1];
    // The slice number picks an element of the series array, so slice 1 is kept in series 1. Slice
    // 30 has no element there and is passed over without a report.
    EXPECT_EQ(one.sliceAttribs.line.colour, 2u);
    EXPECT_EQ(one.sliceAttribs.fill.style, 7);
    EXPECT_TRUE(d->rec().aborts.empty());
}

// The record holds left, bottom, right, top, whereas a VwBox lists left, top, right, bottom. Y
// grows upwards, so the top is the larger number.
Byteseq PlotArea(int left, int bottom, int right, int top) {
    return Rec(CREC_PLOT_AREA, Bytes().u8(0).u32(left).u32(bottom).u32(right).u32(top));
}
Byteseq Type(int type, int variant) {
    return Rec(CREC_CHART_TYPE, Bytes().u16(type).u16(variant).u16(0));
}

TEST(ChartRecords, PlotAreaByVariant) {
    struct Case {
        int type, variant;
        VwBox expected;
    };
    for (Case k : {Case{0, 0, {675, 1379, 2325, 621}}, Case{1, 0, {600, 1500, 2400, 300}},
                   Case{0, 3, {600, 1500, 2040, 300}}, Case{0, 2, {900, 1300, 2100, 500}}}) {
        // The area is 1800 wide and 1200 high. Variant 3 takes a fifth of the width off the right:
        // 2400 - 360 = 2040. Variant 2 takes a sixth off each side: 600 + 300 = 900 and 1500 - 200
        // = 1300. Type 0, variant 0 keeps the default box and does not count as read from the
        // file.
        auto d = Parsed({Type(k.type, k.variant), PlotArea(600, 300, 2400, 1500)});
        const VwBox& b = d->chart().plotBox;
        EXPECT_EQ(b.left, k.expected.left) << k.type << "/" << k.variant;
        EXPECT_EQ(b.top, k.expected.top);
        EXPECT_EQ(b.right, k.expected.right);
        EXPECT_EQ(b.bottom, k.expected.bottom);
        EXPECT_EQ(d->chart().plotBoxFromFile, k.type || k.variant ? 1 : 0);
        EXPECT_EQ(d->chart().pieRadius, 950) << "set already, so kept";
    }
    // With no radius yet the pie takes the plot area's middle.
    auto d = Parsed(
        {Type(5, 0), Rec(CREC_PIE, Bytes().u32(0).u32(0).u32(0)), PlotArea(600, 300, 2400, 1500)});
    // The pie record of zeros comes first to clear the default radius of 950; with that still set
    // the pie would be left alone. The centre is then (600 + 2400) / 2.
    EXPECT_EQ(d->chart().pieCentreX, 1500);
    EXPECT_EQ(d->chart().pieCentreY, 900);
    // Two fifths of the height, 1200 * 0.4, and not of the width, so the pie fits the shorter
    // side.
    EXPECT_EQ(d->chart().pieRadius, 480);
}

TEST(ChartRecords, BoxesAndLegendPosition) {
    auto box = [](int kind, int l, int b, int r, int t) {
        return Rec(CREC_BOX, Bytes().u8(kind).zeros(3).u32(l).u32(b).u32(r).u32(t));
    };
    auto position = [](int a, int b, int c, int dd) {
        return Rec(CREC_LEGEND_POSITION, Bytes().zeros(32).u32(a).u32(b).u32(c).u32(dd).zeros(16));
    };
    auto d = Parsed({Rec(CREC_LEGEND, Bytes().zeros(54).u8(0)), box(0, 1, 2, 3, 4),
                     box(1, 10, 20, 30, 40), box(2, 5, 6, 7, 8), box(3, 9, 10, 11, 12),
                     box(4, 99, 99, 99, 99), position(500, 600, 1, 2)});
    const ChartInfo& c = d->chart();
    EXPECT_EQ(c.legendVisible, 1) << "a legend box shows the legend";
    // The position record comes after the box and names 500, 600, but a legend box already read is
    // kept.
    EXPECT_EQ(c.legendBox.left, 1);
    EXPECT_EQ(c.legendBox.top, 4);
    EXPECT_EQ(c.legendBox.bottom, 2);
    EXPECT_EQ(c.titleBox.left, 10);
    EXPECT_EQ(c.titleBox.top, 40);
    EXPECT_EQ(c.xTitleBox.right, 7);
    EXPECT_EQ(c.yTitleBox.bottom, 10);
    // Kind 4 matches none of the boxes, so its 99s go nowhere and the subtitle keeps its default
    // place.
    EXPECT_EQ(c.subtitleBox.left, 675);

    auto e = Parsed({Type(1, 3), box(1, 10, 20, 30, 40), position(500, 600, 1, 2)});
    const ChartInfo& v = e->chart();
    // With no legend box read, the position becomes a box without size: left equals right and top
    // equals bottom.
    EXPECT_EQ(v.legendBox.left, 500);
    EXPECT_EQ(v.legendBox.right, 500);
    EXPECT_EQ(v.legendBox.top, 600);
    EXPECT_EQ(v.legendBox.bottom, 600);
    // The last two values of the position record, 1 and 2, shift the title box here: 10 + 1 across
    // and 40 + 2 up. In the first chart the same record left the title at 10 and 40.
    EXPECT_EQ(v.titleBox.left, 11);
    EXPECT_EQ(v.titleBox.right, 31);
    EXPECT_EQ(v.titleBox.top, 42);
    EXPECT_EQ(v.titleBox.bottom, 22);
}

TEST(ChartRecords, BoundsAndUnits) {
    auto bounds = [](double units) {
        return Rec(CREC_BOUNDS, Bytes().u32(0).u32(0).u32(3000).u32(2100).f64(units));
    };
    auto d = Parsed({bounds(72.9)});
    const ChartInfo& c = d->chart();
    EXPECT_EQ(c.drawingHeader.bounds.left, 0);
    EXPECT_EQ(c.drawingHeader.bounds.top, 2100);
    EXPECT_EQ(c.drawingHeader.bounds.right, 3000);
    EXPECT_EQ(c.drawingHeader.bounds.bottom, 0);
    // The fraction is dropped, not rounded, and the one value serves both directions.
    EXPECT_EQ(c.drawingHeader.unitsX, 72);
    EXPECT_EQ(c.drawingHeader.unitsY, 72);
    // The plot box is set to the middle third of the bounds both ways: 3000 / 3 = 1000 to 2000,
    // and 2100 / 3 = 700 to 1400.
    EXPECT_EQ(c.plotBox.left, 1000);
    EXPECT_EQ(c.plotBox.top, 1400);
    EXPECT_EQ(c.plotBox.right, 2000);
    EXPECT_EQ(c.plotBox.bottom, 700);
    // Units keep 16 bits; a value with no integer gives 0.  A plot area read before wins.
    auto e = Parsed({Type(1, 0), PlotArea(1, 2, 3, 4), bounds(65536 + 144)});
    // 65536 + 144 loses its upper bits and leaves 144.
    EXPECT_EQ(e->chart().drawingHeader.unitsX, 144);
    EXPECT_EQ(e->chart().plotBox.right, 3);
    auto f = Parsed({bounds(1e300)});
    EXPECT_EQ(f->chart().drawingHeader.unitsX, 0);
}

// In a worksheet the worksheet's own chart type wins over the chart-type record.
TEST(ChartRecords, WorksheetChartTypeWins) {
    for (auto [settingsType, expected] :
         std::initializer_list<std::pair<int, int>>{{2, 4}, {0, 7}}) {
        Sheet s;
        s.Charts();
        GraphSettings g;
        // Settings type 2 must give chart type 4 although the embedded record says 7. For settings
        // type 0 the expected 7 is the same as the record's.
        g.type = settingsType;
        s.Add(g.Record());
        s.Add(EmbeddedChart(1, Cat({Type(7, 1), Rec(CREC_END, {})}), {3}));
        s.End();
        Doc d(s);
        // The two calls below depend on this one having succeeded, so a failure ends the test
        // here.
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        InitChartData(d.p);
        GetChartInfo(d.p);
        EXPECT_EQ(d.chart().chartType, expected);
        // The embedded stream has no series data of its own, so the values are expected from the
        // worksheet.
        EXPECT_EQ(d.chart().valuesInWorksheet, 1);
        EXPECT_TRUE(d.rec().aborts.empty());
    }
}

} // namespace
