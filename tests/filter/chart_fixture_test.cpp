// Chart sections of worksheets and chart files written by the fixture writer, which shares no
// code with the reader, opened and announced through the stream entry points.
#include "chart/model/chart_reader.h"
#include "chart/render/values.h"
#include "chart_testutil.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace charttest;
using wg2fix::Address;

struct Announced {
    std::vector<std::string> events; // sections and breaks in order
    std::vector<ChartInfo> charts;   // the description at each chart section
};

// The callbacks below ignore their trailing arguments and find the result through this pointer.
// ReadDocument sets it for the length of one call, so only one document can be read at a time, and
// a callback arriving outside that call would meet a null pointer.
Announced* g_announced = nullptr;

void OnKind(int32_t kind, uint32_t, uint32_t) {
    g_announced->events.push_back("kind " + std::to_string(kind));
}
void OnName(const char* name, uint32_t, uint32_t) {
    g_announced->events.push_back(std::string("name ") + name);
}
int32_t OnBreak(int32_t code, int32_t, uint32_t, uint32_t) {
    // Cell and drawing-step breaks are frequent and would swamp the list. Leaving them out also
    // matters to ReadDocument, which takes any recorded break as the end of a section.
    if (code != BREAK_CELL && code != BREAK_DRAW_STEP)
        g_announced->events.push_back("break " + std::to_string(code));
    return 0;
}
// Whatever is asked, the answer is 0 in the low 16 bits and 200 in the high 16.
int32_t OnQuery(int32_t, uint32_t* answer, uint32_t, uint32_t) {
    *answer = 0 | 200u << 16;
    return 0;
}

// Reads the whole document section by section.
Announced ReadDocument(const Byteseq& bytes, int filterId) {
    Announced out;
    g_announced = &out;
    Doc d(bytes, filterId);
    // The callbacks are in place before the document is opened, so nothing announced from then on
    // is missed.
    VwSetSoRtn(SO_SECTIONKIND, reinterpret_cast<SoRtn>(&OnKind), d.p);
    VwSetSoRtn(SO_SECTIONNAME, reinterpret_cast<SoRtn>(&OnName), d.p);
    VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&OnBreak), d.p);
    VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&OnQuery), d.p);
    VwOpenInfo info{};
    EXPECT_EQ(VwStreamOpen(d.f, static_cast<int16_t>(filterId), nullptr, &info, d.p), 0);
    // The limits of 20 sections and 1000 reads make a document that never ends fail its
    // expectations instead of hanging the test.
    for (int section = 0; section < 20; ++section) {
        VwStreamSection(d.f, d.p);
        // The description is copied before any content is read, which keeps each chart's state
        // apart from what a later section writes.
        if (d.p->save.sectionKind == SECTION_DRAWING) out.charts.push_back(d.chart());
        // A section must have announced itself by now: its kind or name then stands last in the
        // list, replacing the previous section's break, and reading goes on until a new break
        // follows it. "break 3" leads to another section, "break 2" ends the document.
        for (int read = 0; read < 1000 && out.events.back().rfind("break", 0) != 0; ++read)
            VwStreamRead(d.f, d.p);
        if (out.events.back() == "break 2") break;
    }
    // Headers are added after the loop, so they stand at the end of the list whatever their place
    // among the sections.
    for (const DrawingHeader& h : d.rec().headers)
        out.events.push_back("header " + std::to_string(h.bounds.left) + "," +
                             std::to_string(h.bounds.top) + "," + std::to_string(h.bounds.right) +
                             "," + std::to_string(h.bounds.bottom));
    g_announced = nullptr;
    return out;
}

TEST(FixtureCharts, WorksheetChartSections) {
    wg2fix::Worksheet w;
    // Addresses are sheet, column, row, counted from 0: {0, 0, 1} is A2 on the first sheet.
    w.text({0, 0, 1}, "North").text({0, 0, 2}, "South").text({0, 0, 3}, "East");
    w.numbers({0, 1, 1}, {12, 30, 18});
    w.numbers({1, 1, 1}, {-4, 0.5, 2000});
    // Chart 7 from the worksheet: categories A2..A4, series in B2..B4 of sheets A and B.
    w.chartSettings({.chartNumber = 7, .chartType = 1});
    w.chartString({.id = wg2fix::chartStringId::Title, .chartNumber = 7, .text = "Regions"});
    w.chartCategoryRange(7, {0, 0, 1}, {0, 0, 3});
    w.chartSeriesRange(7, 0, {0, 1, 1}, {0, 1, 3});
    w.chartSeriesRange(7, 1, {1, 1, 1}, {1, 1, 3});
    w.chartLegendCell(7, 1, {0, 0, 2});
    // Chart 3 has no categories and is passed over.
    w.chartSettings({.chartNumber = 3});
    // Chart 105 carries its values in its records, cut into pieces of 7 bytes.
    w.chartSettings({.chartNumber = 105});
    wg2fix::ChartRecords records;
    // Each value takes 8 bytes, so in pieces of 7 no value fits into one piece and each must be
    // joined across a boundary.
    records.chartType(2)
        .seriesData(0, {1, 2, 3, 4})
        .seriesData(1, {-0.25, 0.37})
        .titleText(wg2fix::Title::Main, "Inside");
    w.chartStream(105, records, 7);

    Announced a = ReadDocument(w.build(), VW_FILTER_WORKSHEET);
    EXPECT_EQ(a.events, (std::vector<std::string>{
                            "kind 1", "name A", "break 3", "kind 1", "name B", "break 3", "kind 6",
                            "name Chart 7", "break 3", "kind 6", "name Chart 105", "break 2",
                            "header -200,2200,3200,-200", "header -200,2200,3200,-200"}));
    ASSERT_EQ(a.charts.size(), 2u);
    const ChartInfo& seven = a.charts[0];
    EXPECT_STREQ(seven.titleText, "Regions");
    EXPECT_EQ(seven.seriesCount, 2);
    EXPECT_EQ(seven.categoryCount, 3);
    EXPECT_STREQ(seven.categoryLabels[1], "South");
    EXPECT_EQ(seven.series[0].valueMax, 30);
    EXPECT_EQ(seven.series[1].valueMin, -4);
    // The data runs from -4 to 2000 over both series. The axis widens to whole steps of 1000, from
    // -1000 to 2000, which makes three intervals.
    EXPECT_EQ(seven.dataMax, 2000);
    EXPECT_EQ(seven.axisMax, 2000);
    EXPECT_EQ(seven.axisMin, -1000);
    EXPECT_EQ(seven.tickCount, 3);
    const ChartInfo& later = a.charts[1];
    EXPECT_EQ(later.chartNumber, 105);
    EXPECT_EQ(later.valuesInWorksheet, 0);
    EXPECT_EQ(later.chartType, 2);
    EXPECT_STREQ(later.titleText, "Inside");
    // No category labels were written; the count follows the longer series, with four values
    // against two.
    EXPECT_EQ(later.categoryCount, 4);
    EXPECT_EQ(later.seriesCount, 2);
    EXPECT_EQ(later.dataMin, -0.25);
    // Here the step is 1: -0.25 widens the axis down to -1, 4 is already a whole step, and five
    // intervals lie between.
    EXPECT_EQ(later.axisMin, -1);
    EXPECT_EQ(later.axisMax, 4);
    EXPECT_EQ(later.tickCount, 5);
}

TEST(FixtureCharts, ValuesAndLegendsOfAWorksheetChart) {
    wg2fix::Worksheet w;
    // The nullopt leaves C2 empty. The 7 and 8 land in C3 and C4, outside the series range C1 to
    // D2, and must not show up among the values.
    w.numbers({0, 2, 0}, {5, std::nullopt, 7, 8});
    w.formula({0, 3, 0}, 9.5);
    w.text({0, 4, 0}, "Legend text that is longer than the field");
    w.chartSettings({.chartNumber = 1, .valueOrder = 0});
    w.chartCategoryRange(1, {0, 0, 0}, {0, 0, 3});
    w.chartSeriesRange(1, 0, {0, 2, 0}, {0, 3, 1});
    w.chartLegendCell(1, 0, {0, 4, 0});
    Doc d(w.build());
    VwOpenInfo info{};
    ASSERT_EQ(VwStreamOpen(d.f, VW_FILTER_WORKSHEET, nullptr, &info, d.p), 0);
    DoVectorSection(d.p);
    // The range is walked down each column in turn: C1 is 5, C2 is empty and reads 0, D1 is the
    // formula's 9.5, D2 is empty. The fifth point lies past the range and also reads 0.
    const double expected[] = {5, 0, 9.5, 0, 0};
    for (int point = 0; point < 5; ++point)
        EXPECT_EQ(GetCellValue(0, point, d.f, d.p), expected[point]) << point;
    GetSeriesName(0, d.p);
    // The field keeps 23 characters of the cell's text; the name is left in the description, not
    // returned.
    EXPECT_STREQ(d.chart().series[0].legendText, "Legend text that is lon");
}

TEST(FixtureCharts, ChartFileSection) {
    wg2fix::ChartFile file;
    file.records()
        .bounds({0, 0, 3000, 2100}, 96)
        .seriesData(0, {3, 9})
        .categoryLabel(0, "First")
        .categoryLabel(1, "Second");
    Announced a = ReadDocument(file.build(), VW_FILTER_CHART);
    // A chart file has a single section and announces no name. The header is the chart's bounds
    // widened by 100 on each side, with the larger y as its top: 2100 + 100 = 2200.
    EXPECT_EQ(a.events,
              (std::vector<std::string>{"kind 6", "break 2", "header -100,2200,3100,-100"}));
    ASSERT_EQ(a.charts.size(), 1u);
    EXPECT_EQ(a.charts[0].drawingHeader.unitsX, 96);
    EXPECT_EQ(a.charts[0].plotBox.left, 1000);
    EXPECT_STREQ(a.charts[0].categoryLabels[1], "Second");
    EXPECT_EQ(a.charts[0].axisMax, 9);
}

} // namespace
