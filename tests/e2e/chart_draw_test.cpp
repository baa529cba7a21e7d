// Charts drawn through the loaded module: the geometry of bars, lines, areas, axes, titles,
// legends, notes, markers, labels and pies, and drawings resumed after stops.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using wg2fix::ChartFile;
using wg2fix::ChartRecords;

e2e::Reading ReadChart(const ChartRecords& records, wg2::host::ReadOptions o = {}) {
    o.type = wg2::host::FileType::chart;
    return e2e::Read(ChartFile(records).build(), o);
}

// The lines between the n-th and the (n+1)-th break 10 (n from 0): what one drawing step sent.
std::vector<std::string> Step(const e2e::Reading& r, int n) {
    std::vector<std::string> out;
    int seen = 0;
    for (const auto& l : r.lines) {
        if (l == "break 10") {
            if (seen++ == n) return out;
            continue;
        }
        if (seen == n && l.rfind("header", 0) != 0 && l.rfind("kind", 0) != 0) out.push_back(l);
    }
    return out;
}

std::vector<std::string> Only(const std::vector<std::string>& lines, const char* prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

ChartRecords FiveCategories(int16_t type, std::initializer_list<std::vector<double>> series) {
    ChartRecords rec;
    rec.chartType(type);
    uint8_t s = 0;
    for (const auto& values : series) rec.seriesData(s++, values);
    return rec;
}

TEST(ChartDraw, BarsOnTheDefaultBox) {
    auto r = ReadChart(FiveCategories(1, {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}}));
    auto series0 = Only(Step(r, 4), "rect"), series1 = Only(Step(r, 5), "rect");
    ASSERT_EQ(series0.size(), 5u);
    ASSERT_EQ(series1.size(), 5u);
    // Slot 330, gap 55, bar width 110, from the zero line up to the value.
    EXPECT_EQ(series0[0], "rect 730 621 840 772");
    EXPECT_EQ(series1[0], "rect 840 621 950 1379");
    EXPECT_EQ(series0[4], "rect 2050 621 2160 1379");
    // The frame first, around the plot box.
    EXPECT_THAT(Only(Step(r, 0), "rect"), ElementsAre("rect 675 1379 2325 621"));
}

// The numbers of a line, after its word.
std::vector<int> Numbers(const std::string& line) {
    std::vector<int> out;
    std::string s = line;
    std::replace(s.begin(), s.end(), ',', ' ');
    std::istringstream in(s.substr(s.find(' ') + 1));
    for (int v; in >> v;) out.push_back(v);
    return out;
}

std::string PointsLine(std::initializer_list<std::pair<int, int>> pts) {
    std::string s = "points";
    for (auto [x, y] : pts) s += " " + std::to_string(x) + "," + std::to_string(y);
    return s;
}

TEST(ChartDraw, ThreeDimensionalBarsHaveALidAndASide) {
    ChartRecords rec;
    rec.chartType(1, 2).seriesData(0, {2, -1});
    auto step = Step(ReadChart(rec), 4);
    auto rects = Only(step, "rect");
    auto points = Only(step, "points");
    ASSERT_EQ(rects.size(), 2u);
    ASSERT_EQ(points.size(), 4u);
    // Per bar: the lid's grey, the side's darker grey, then the series brush again.
    auto brushes = Only(step, "brush");
    const std::string series = brushes[0];
    EXPECT_EQ(brushes, (std::vector<std::string>{series, "brush 0 808080 0", "brush 0 404040 0",
                                                 series, "brush 0 808080 0", "brush 0 404040 0",
                                                 series}));
    for (int bar = 0; bar < 2; ++bar) {
        auto b = Numbers(rects[static_cast<size_t>(bar)]);
        const int x1 = b[0], x2 = b[2], top = std::max(b[1], b[3]), bottom = std::min(b[1], b[3]);
        const int d = (825 / 6) / 2; // half the gap: a twelfth of the 825-unit slot
        EXPECT_EQ(x1, 675 + 825 * bar + 825 / 6);
        EXPECT_EQ(points[2 * static_cast<size_t>(bar)],
                  PointsLine({{x2, top}, {x1, top}, {x1 + d, top + d}, {x2 + d, top + d}}));
        EXPECT_EQ(points[2 * static_cast<size_t>(bar) + 1],
                  PointsLine({{x2, top}, {x2 + d, top + d}, {x2 + d, bottom + d}, {x2, bottom}}));
    }
    // The negative bar hangs below the zero line: its lid is the zero line.
    auto negative = Numbers(rects[1]);
    EXPECT_LT(negative[3], negative[1]);
}

TEST(ChartDraw, LinePointsAndTheAreaPolygon) {
    ChartRecords line;
    line.chartType(1).plotStyle(0, 1).seriesData(0, {1, 2, 3, 4, 5});
    auto r = ReadChart(line);
    auto series = Step(r, 4);
    EXPECT_THAT(Only(series, "poly"), ElementsAre("poly 1 5"));
    auto points = Only(series, "points");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_THAT(points[0], HasSubstr("points 675,"));
    for (const char* x : {" 1087,", " 1499,", " 1911,", " 2323,"}) EXPECT_THAT(points[0], HasSubstr(x));

    ChartRecords area = FiveCategories(2, {{1, 2, 3, 4}});
    auto a = ReadChart(area);
    auto polygon = Step(a, 4);
    // n + 2 points, closed along the zero line under the last and the first point.
    EXPECT_THAT(Only(polygon, "poly"), ElementsAre("poly 2 6"));
    EXPECT_THAT(Only(polygon, "points")[0], testing::EndsWith(" 2325,621 675,621"));
}

TEST(ChartDraw, OnePointLineSeriesHasLabelAndMarkerButNoLine) {
    ChartRecords rec;
    wg2fix::SeriesOptions o;
    o.series = 0;
    o.labelKind = 2;
    o.labelPosition = 4;
    o.marker = 10;
    rec.chartType(4).seriesOptions(o).seriesData(0, {3});
    auto step = Step(ReadChart(rec), 4);
    EXPECT_TRUE(Only(step, "poly").empty());
    EXPECT_EQ(Only(step, "ellipse").size(), 1u);
    EXPECT_EQ(Only(step, "text").size(), 1u);
}

} // namespace
