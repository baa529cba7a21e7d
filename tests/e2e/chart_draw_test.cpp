// Charts drawn through the loaded module: the geometry of bars, lines, areas, axes, titles,
// legends, notes, markers, labels and pies, and drawings resumed after stops.
#include "harness.h"

#include "chart/render/draw_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>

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
    EXPECT_EQ(brushes,
              (std::vector<std::string>{series, "brush 0 808080 0", "brush 0 404040 0", series,
                                        "brush 0 808080 0", "brush 0 404040 0", series}));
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
    for (const char* x : {" 1087,", " 1499,", " 1911,", " 2323,"})
        EXPECT_THAT(points[0], HasSubstr(x));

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

namespace {

TEST(ChartDraw, AxisTicksAndLabels) {
    // A line chart: ticks and labels at the category points; 4 value intervals of 0..100.
    ChartRecords line = FiveCategories(0, {{0, 40, 20, 10, 30}});
    for (int i = 0; i < 5; ++i)
        line.categoryLabel(static_cast<int16_t>(i), "c" + std::to_string(i));
    auto axes = Step(ReadChart(line), 2);
    EXPECT_THAT(Only(axes, "line"),
                testing::IsSupersetOf({"line 675 621 675 621", "line 1087 621 1087 621",
                                       "line 2323 621 2323 621", "line 675 621 2325 621"}));
    // The font is a thirtieth of the plot's height; a label stands 4 * (25 / 3) below its tick.
    EXPECT_THAT(axes, Contains("font 25 0 0 0"));
    EXPECT_THAT(axes, Contains("text 1087 589 30 'c1'"));
    auto labels = Only(axes, "text 659");
    std::vector<int> ys;
    for (const auto& l : labels) ys.push_back(Numbers(l)[1] + 12);
    EXPECT_EQ(ys, (std::vector<int>{621, 810, 999, 1188, 1377}));
    EXPECT_THAT(labels.front(), HasSubstr(" 26 '"));

    // A bar chart: at the centres of the slots.
    auto bars = Step(ReadChart(FiveCategories(1, {{1, 2, 3, 4, 5}})), 2);
    EXPECT_THAT(Only(bars, "line"),
                testing::IsSupersetOf({"line 840 621 840 621", "line 1170 621 1170 621",
                                       "line 1500 621 1500 621", "line 1830 621 1830 621",
                                       "line 2160 621 2160 621"}));
}

TEST(ChartDraw, ChartTypesWithoutALayoutAreLaidOutByTheirSeries) {
    // Type 9 with bars: the slot centres, as type 1 would be.
    auto bars = Step(ReadChart(FiveCategories(9, {{1, 2, 3, 4, 5}})), 2);
    EXPECT_THAT(Only(bars, "line"), Contains("line 840 621 840 621"));
}

TEST(ChartDraw, TitleBoxesOfAPlainChart) {
    ChartRecords rec = FiveCategories(0, {{1, 2}});
    rec.titleText(wg2fix::Title::Main, "Main").titleText(wg2fix::Title::Sub, "Sub");
    rec.titleText(wg2fix::Title::X, "Across").titleText(wg2fix::Title::Y, "Up");
    auto titles = Step(ReadChart(rec), 3);
    // The second line (675, 1491, 2325, 1416) under the first, raised by its height to
    // (675, 1642, 2325, 1491); the X title (675, 574, 2325, 480) below the plot; each text
    // centred at the top of its box, its font three quarters of the box's height.
    EXPECT_THAT(Only(titles, "text "),
                ElementsAre("text 1499 1642 6 'Main'", "text 1499 1491 6 'Sub'",
                            "text 1499 574 6 'Across'", "text 675 1491 6 'Up'"));
    EXPECT_THAT(Only(titles, "font"),
                ElementsAre("font 113 0 0 0", "font 56 0 0 0", "font 70 0 0 0", "font 56 0 0 0"));
}

TEST(ChartDraw, LegendBoxesAndEntries) {
    ChartRecords three = FiveCategories(1, {{1}, {2}, {3}});
    auto legend = Step(ReadChart(three), 7);
    EXPECT_THAT(Only(legend, "rect").front(), "rect 2475 1379 3000 999");
    std::vector<int> tops;
    for (const auto& t : Only(legend, "text ")) tops.push_back(Numbers(t)[1]);
    EXPECT_EQ(tops, (std::vector<int>{1379, 1253, 1127})); // entries 126 high

    ChartRecords plain = FiveCategories(0, {{1}, {2}});
    plain.legendText(0, "Northern").legendText(1, "South");
    auto box = Only(Step(ReadChart(plain), 6), "rect");
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.front(), "rect 2705 1379 3100 999");
}

TEST(ChartDraw, ALegendWithoutEntriesDrawsNothing) {
    ChartRecords pie;
    pie.chartType(5);
    pie.categoryLabel(0, "a");
    auto r = ReadChart(pie);
    for (const auto& l : r.lines) EXPECT_THAT(l, testing::Not(HasSubstr("rect 2475")));
}

TEST(ChartDraw, LineNoteWithAnArrowhead) {
    ChartRecords rec = FiveCategories(1, {{1, 2}});
    wg2fix::LineNote note;
    note.line.visible = 1;
    note.arrowStyle = 3;
    note.arrowEnds = 2;
    note.x2 = 200;
    note.y2 = 100;
    rec.lineNote(note);
    auto notes = Step(ReadChart(rec), 6);
    EXPECT_THAT(notes, Contains("line 0 0 200 100"));
    EXPECT_THAT(notes, Contains("poly 2 3"));
    EXPECT_THAT(notes, Contains("points 200,100 188,100 192,90"));
}

TEST(ChartDraw, PieAnglesAndBoxes) {
    struct Case {
        std::vector<double> values;
        std::vector<std::string> slices;
    };
    const Case cases[] = {
        {{1, 1, 2},
         {"slice 250 1950 2150 50 0 900", "slice 250 1950 2150 50 900 1800",
          "slice 250 1950 2150 50 1800 3600"}},
        {{1, 1, 1},
         {"slice 250 1950 2150 50 0 1200", "slice 250 1950 2150 50 1200 2400",
          "slice 250 1950 2150 50 2400 3600"}},
        {{1, 2}, {"slice 250 1950 2150 50 0 1200", "slice 250 1950 2150 50 1200 3600"}},
    };
    for (const Case& c : cases) {
        ChartRecords rec;
        rec.chartType(5).seriesData(0, c.values);
        auto r = ReadChart(rec);
        EXPECT_EQ(r.only({"slice"}), c.slices);
        // Each label outside the rim at the middle of its arc.
        auto labels = r.only({"arctext"});
        ASSERT_EQ(labels.size(), c.values.size());
        EXPECT_THAT(labels[0], testing::StartsWith("arctext -66 2266 2466 -266 "));
    }
    ChartRecords rec;
    rec.chartType(5).seriesData(0, {1, 1, 2});
    EXPECT_THAT(ReadChart(rec).only({"arctext"}),
                ElementsAre("arctext -66 2266 2466 -266 450 30 '1.00 (25.00%)'",
                            "arctext -66 2266 2466 -266 1350 30 '1.00 (25.00%)'",
                            "arctext -66 2266 2466 -266 2700 30 '2.00 (50.00%)'"));
}

TEST(ChartDraw, SlicesAfterTheTwentyThirdTakeTheSeriesRecordsAgain) {
    ChartRecords rec;
    std::vector<double> values(25, 1.0);
    rec.chartType(5).seriesData(0, values);
    wg2fix::Attribs a;
    a.fill.colour = 0x00112233;
    a.fill.visible = 1;
    a.line.visible = 1;
    rec.pieSlice(0, a).pieSlice(1, a);
    auto r = ReadChart(rec);
    // Slice 23 (the 24th) is filled like slice 0, slice 24 like slice 1.
    auto brushes = r.only({"brush"});
    auto slices = r.only({"slice"});
    ASSERT_EQ(slices.size(), 25u);
    std::vector<std::string> sliceBrush;
    std::string last;
    for (const auto& l : r.lines) {
        if (l.rfind("brush", 0) == 0) last = l;
        if (l.rfind("slice", 0) == 0) sliceBrush.push_back(last);
    }
    EXPECT_EQ(sliceBrush[23], sliceBrush[0]);
    EXPECT_EQ(sliceBrush[24], sliceBrush[1]);
    EXPECT_NE(sliceBrush[22], sliceBrush[0]);
}

TEST(ChartDraw, DataLabelsByPositionAndStoredTexts) {
    ChartRecords rec;
    wg2fix::SeriesOptions o;
    o.labelKind = 2;
    o.labelPosition = 4;
    rec.chartType(1).seriesOptions(o).seriesData(0, {1, 2, 3});
    rec.dataLabel(0, 1, "stored").dataLabel(0, 2, std::string(70, 'x')).dataLabel(0, 1, "second");
    auto texts = Only(Step(ReadChart(rec), 4), "text ");
    ASSERT_EQ(texts.size(), 3u);
    // Above each bar (centred, bottom at the point), the stored text where there is one (the
    // first wins), cut to the 63 bytes the label buffer holds.
    EXPECT_THAT(texts[0], testing::EndsWith(" 14 '1.00'"));
    EXPECT_THAT(texts[1], testing::EndsWith(" 14 'stored'"));
    EXPECT_THAT(texts[2], testing::EndsWith(" 14 '" + std::string(63, 'x') + "'"));
}

TEST(ChartDraw, StoredLabelsPastTheIndexKeepTheFirstForEachPoint) {
    // More label records than the index holds, in falling point order, each point labelled
    // again later (those lose), and one point without a label.
    const int points = RECORD_INDEX_SIZE + 10;
    ChartRecords rec;
    wg2fix::SeriesOptions o;
    o.labelKind = 2;
    o.labelPosition = 4;
    rec.chartType(1).seriesOptions(o).seriesData(0, std::vector<double>(points, 2.0));
    for (int k = points - 1; k >= 0; --k)
        if (k != 3) rec.dataLabel(0, static_cast<int16_t>(k), "p" + std::to_string(k));
    for (int k = 0; k < points; ++k) rec.dataLabel(0, static_cast<int16_t>(k), "late");
    auto texts = Only(Step(ReadChart(rec), 4), "text ");
    ASSERT_EQ(texts.size(), static_cast<size_t>(points));
    for (int k = 0; k < points; ++k)
        EXPECT_THAT(texts[static_cast<size_t>(k)],
                    testing::EndsWith(k == 3 ? "'late'" : "'p" + std::to_string(k) + "'"))
            << k;
}

// Stored labels past the index in the orders a file may hold them: each drawn label is the
// first record for its point in the stream, or the value where there is none, in a chart and
// in a stacked chart, of a chart file and of a worksheet, straight and with stops (with and
// without checkpoints).
TEST(ChartDraw, StoredLabelsPastTheIndexInAnyOrder) {
    enum { SERIES = 3, POINTS = 40 };
    struct Label {
        uint8_t series;
        int16_t point;
        std::string text;
    };
    const auto label = [](int s, int k, const char* tag) {
        return Label{static_cast<uint8_t>(s), static_cast<int16_t>(k),
                     tag + std::to_string(s) + "." + std::to_string(k)};
    };
    std::vector<std::pair<const char*, std::vector<Label>>> layouts;
    {
        // Series by series in point order, every fourth point without a label.
        std::vector<Label> v;
        for (int s = 0; s < SERIES; ++s)
            for (int k = 0; k < POINTS; ++k)
                if (k % 4 != 1) v.push_back(label(s, k, "a"));
        layouts.emplace_back("series by series", v);
    }
    {
        // Point by point across the series, each series missing other points.
        std::vector<Label> v;
        for (int k = 0; k < POINTS; ++k)
            for (int s = 0; s < SERIES; ++s)
                if ((k + s) % 5 != 3) v.push_back(label(s, k, "b"));
        layouts.emplace_back("point by point", v);
    }
    {
        // Series 0 in order, series 1 in falling order, series 2 in order but one point
        // labelled again at the end (that loses), and labels past the last point.
        std::vector<Label> v;
        for (int k = 0; k < POINTS + 3; ++k) v.push_back(label(0, k, "c"));
        for (int k = POINTS - 1; k >= 0; k -= 2) v.push_back(label(1, k, "c"));
        for (int k = 0; k < POINTS; ++k)
            if (k != 7) v.push_back(label(2, k, "c"));
        v.push_back(label(2, 30, "late"));
        v.push_back(label(0, 2, "late"));
        layouts.emplace_back("mixed orders", v);
    }
    for (const auto& [layout, labels] : layouts) {
        for (bool inWorksheet : {false, true}) {
            // A worksheet carries the chart's stream in pieces of 300 bytes.
            const std::string name = layout + std::string(inWorksheet ? " in a worksheet" : "");
            for (int16_t stacked : {int16_t{0}, int16_t{3}}) {
                ChartRecords rec;
                rec.chartType(1, 0, stacked);
                for (int s = 0; s < SERIES; ++s) {
                    wg2fix::SeriesOptions o;
                    o.series = static_cast<uint8_t>(s);
                    o.labelKind = 2;
                    o.labelPosition = 4;
                    rec.seriesOptions(o).seriesData(o.series, std::vector<double>(POINTS, 7.0));
                }
                std::map<std::pair<int, int>, std::string> first;
                for (const Label& l : labels) {
                    rec.dataLabel(l.series, l.point, l.text);
                    first.emplace(std::make_pair(l.series, l.point), l.text);
                }
                ASSERT_GT(labels.size(), size_t{2 * RECORD_INDEX_SIZE}) << name;
                const auto expected = [&](int s, int k) {
                    const auto it = first.find({s, k});
                    return "'" + (it == first.end() ? std::string("7.00") : it->second) + "'";
                };
                wg2fix::Worksheet book;
                // Its settings give the series their plot styles: bars (3), which a stacked
                // chart stacks.
                book.text({0, 0, 0}, "x")
                    .chartSettings({.chartNumber = 3, .seriesFormats = {3, 3, 3, 3, 3, 3}})
                    .chartStream(3, rec, 300);
                const auto read = [&](wg2::host::ReadOptions o) {
                    if (!inWorksheet) return ReadChart(rec, o);
                    o.type = wg2::host::FileType::worksheet;
                    return e2e::Read(book.build(), o);
                };
                const auto straight = read({});
                // A chart draws series by series, a stacked chart category by category.
                const int steps = stacked ? POINTS : SERIES, each = stacked ? SERIES : POINTS;
                for (int step = 0; step < steps; ++step) {
                    const auto texts = Only(Step(straight, 4 + step), "text ");
                    ASSERT_EQ(texts.size(), static_cast<size_t>(each)) << name << " " << step;
                    for (int e = 0; e < each; ++e) {
                        const int s = stacked ? e : step, k = stacked ? step : e;
                        EXPECT_THAT(texts[static_cast<size_t>(e)],
                                    testing::EndsWith(expected(s, k)))
                            << name << (stacked ? " stacked" : "") << ", series " << s << " point "
                            << k;
                    }
                }
                for (uint32_t every : {1u, 3u}) {
                    for (bool checkpoint : {false, true}) {
                        wg2::host::ReadOptions o;
                        o.stopEvery = every;
                        o.checkpoint = checkpoint;
                        EXPECT_EQ(read(o).content(), straight.content())
                            << name << (stacked ? " stacked" : "") << ", every " << every
                            << (checkpoint ? " with" : " without") << " checkpoints";
                    }
                }
            }
        }
    }
}

// The bytes a chart's drawing reads, and its labels drawn.  A chart of `series` line series
// of `points` points, each labelled by a record of its own in order but every fifth point; in a
// chart file, or in a worksheet, its stream carried in pieces of 2,000 bytes.
struct LabelReading {
    uint64_t bytesRead = 0;
    size_t labels = 0;
};
LabelReading ReadLabelledChart(int series, int points, bool inWorksheet) {
    ChartRecords rec;
    rec.chartType(2);
    for (int s = 0; s < series; ++s) {
        wg2fix::SeriesOptions o;
        o.series = static_cast<uint8_t>(s);
        o.labelKind = 2;
        o.labelPosition = 4;
        rec.seriesOptions(o).seriesData(o.series, std::vector<double>(points, 2.0));
    }
    for (int s = 0; s < series; ++s)
        for (int k = 0; k < points; ++k)
            if (k % 5 != 3) rec.dataLabel(static_cast<uint8_t>(s), static_cast<int16_t>(k), "x");
    wg2fix::Worksheet book;
    book.text({0, 0, 0}, "x").chartSettings({.chartNumber = 3}).chartStream(3, rec, 2000);
    const auto bytes = inWorksheet ? book.build() : ChartFile(rec).build();

    // The memory file's reads, counted.
    struct CountingFile {
        BlockFile rtns{};
        wg2::host::BlockFilePtr inner;
        uint64_t bytesRead = 0;
        static CountingFile* self(BlockFile* b) { return reinterpret_cast<CountingFile*>(b); }
    } file;
    static_assert(offsetof(CountingFile, rtns) == 0);
    file.inner = wg2::host::openMemoryFile(bytes);
    file.rtns.close = [](BlockFile*) { return int32_t{0}; };
    file.rtns.read = [](BlockFile* b, void* dst, uint32_t count, uint32_t* got) {
        CountingFile* c = CountingFile::self(b);
        const int32_t result = c->inner->read(c->inner.get(), dst, count, got);
        c->bytesRead += *got;
        return result;
    };
    file.rtns.seek = [](BlockFile* b, uint16_t origin, int32_t offset) {
        BlockFile* inner = CountingFile::self(b)->inner.get();
        return inner->seek(inner, origin, offset);
    };
    file.rtns.tell = [](BlockFile* b, uint32_t* at) {
        BlockFile* inner = CountingFile::self(b)->inner.get();
        return inner->tell(inner, at);
    };
    file.rtns.open = [](BlockFile**, uint32_t, const void*, uint32_t) { return int32_t{-1}; };

    e2e::Recorder recorder;
    wg2::host::ReadOptions o;
    o.type = inWorksheet ? wg2::host::FileType::worksheet : wg2::host::FileType::chart;
    wg2::host::Driver driver(e2e::TheModule(), recorder, o);
    EXPECT_FALSE(driver.run(file.rtns).refused());
    LabelReading r{file.bytesRead, 0};
    for (const auto& l : recorder.lines) {
        EXPECT_FALSE(l.starts_with("abort")) << l;
        if (l.starts_with("text ") && l.ends_with(" 'x'")) ++r.labels;
    }
    return r;
}

// The stored labels of series stored in order are found by one walk of the records per series
// (and one to tell that they are in order), not by a walk per point, and in a worksheet each
// value and label is gone to from where the last one left the reader, not through the stream's
// pieces from the first: twice the points read about twice the bytes.  (With a walk per point,
// 1,000 points read 3.6 times what 500 read, in a chart file and in a worksheet.)
TEST(ChartDraw, StoredLabelsInOrderCostAsManyReadsAsThePoints) {
    for (bool inWorksheet : {false, true}) {
        const LabelReading half = ReadLabelledChart(4, 500, inWorksheet),
                           whole = ReadLabelledChart(4, 1000, inWorksheet);
        EXPECT_EQ(half.labels, 4u * 400) << inWorksheet;
        EXPECT_EQ(whole.labels, 4u * 800) << inWorksheet;
        EXPECT_LT(static_cast<double>(whole.bytesRead), 2.2 * static_cast<double>(half.bytesRead))
            << (inWorksheet ? "in a worksheet: " : "") << half.bytesRead << " then "
            << whole.bytesRead;
    }
}

TEST(ChartDraw, StackedBarsPassOverALineSeries) {
    ChartRecords rec;
    rec.chartType(1, 0, 3).plotStyle(1, 1);
    rec.seriesData(0, {1, 2}).seriesData(1, {5, 5}).seriesData(2, {3, 1});
    auto r = ReadChart(rec);
    auto category0 = Only(Step(r, 4), "rect");
    ASSERT_EQ(category0.size(), 2u);
    auto lower = Numbers(category0[0]), upper = Numbers(category0[1]);
    // The third series continues from the first's top; each bar has the slot's full width.
    EXPECT_EQ(upper[1], lower[3]);
    EXPECT_EQ(lower[0], upper[0]);
    EXPECT_EQ(lower[2] - lower[0], 825 - 2 * (825 / 6));
}

TEST(ChartDraw, LongSeriesAreSentInListsThatJoin) {
    std::vector<double> values(300);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 17);
    for (int16_t type : {int16_t{1}, int16_t{2}}) {
        ChartRecords rec;
        rec.chartType(type).seriesData(0, values);
        if (type == 1) rec.plotStyle(0, 1);
        auto step = Step(ReadChart(rec), 4);
        auto lists = Only(step, "points");
        ASSERT_EQ(lists.size(), 3u) << type; // 126, then 125 and 49 new points
        std::vector<std::vector<int>> pts;
        for (const auto& l : lists) pts.push_back(Numbers(l));
        const size_t closing = type == 2 ? 4 : 0; // an area list ends on the zero line
        EXPECT_EQ(pts[0].size(), 2 * 126 + closing);
        EXPECT_EQ(pts[1].size(), 2 * 126 + closing);
        EXPECT_EQ(pts[2].size(), 2 * 50 + closing);
        for (size_t k = 1; k < pts.size(); ++k) {
            // Each list begins with the last point of the one before.
            const auto& before = pts[k - 1];
            size_t lastX = before.size() - closing - 2;
            EXPECT_EQ(pts[k][0], before[lastX]) << type;
            EXPECT_EQ(pts[k][1], before[lastX + 1]) << type;
        }
        if (type == 2) {
            // Every area list is closed down to the zero line under its own ends.
            for (const auto& p : pts) {
                size_t n = p.size();
                EXPECT_EQ(p[n - 4], p[n - 6]);
                EXPECT_EQ(p[n - 2], p[0]);
                EXPECT_EQ(p[n - 1], p[n - 3]);
            }
        }
    }
}

} // namespace

namespace {

// Charts of every kind, with labels and markers so that the font in force changes between
// the steps.
std::vector<ChartRecords> EveryKind() {
    wg2fix::SeriesOptions labels;
    labels.labelKind = 2;
    labels.labelPosition = 2;
    labels.marker = 5;
    std::vector<ChartRecords> charts;
    for (auto [type, variant, stacked] : std::initializer_list<std::array<int16_t, 3>>{{1, 0, 0},
                                                                                       {1, 2, 0},
                                                                                       {0, 0, 0},
                                                                                       {2, 0, 0},
                                                                                       {4, 0, 0},
                                                                                       {1, 0, 3},
                                                                                       {5, 0, 0},
                                                                                       {7, 0, 0}}) {
        ChartRecords rec;
        rec.chartType(type, variant, stacked).seriesOptions(labels);
        rec.seriesData(0, {3, -1, 4, 1, 5}).seriesData(1, {2, 7, 1, 8, 2});
        rec.titleText(wg2fix::Title::Main, "Title").legendText(0, "first").legendText(1, "second");
        wg2fix::LineNote note;
        note.line.visible = 1;
        note.arrowStyle = 4;
        note.arrowEnds = 3;
        note.x1 = 100, note.y1 = 100, note.x2 = 900, note.y2 = 300;
        rec.lineNote(note);
        charts.push_back(rec);
    }
    return charts;
}

TEST(ChartResume, EveryStopDeliversTheStraightDrawing) {
    for (const ChartRecords& chart : EveryKind()) {
        auto straight = ReadChart(chart);
        for (uint32_t every : {1u, 2u, 3u}) {
            for (bool checkpoint : {false, true}) {
                wg2::host::ReadOptions o;
                o.stopEvery = every;
                o.checkpoint = checkpoint;
                auto r = ReadChart(chart, o);
                EXPECT_EQ(r.content(), straight.content())
                    << "every " << every << (checkpoint ? " with" : " without") << " checkpoints";
            }
        }
    }
}

TEST(ChartResume, StopsComeInStepOrderAndEachCallBeginsWithTheFont) {
    ChartRecords rec = FiveCategories(1, {{1, 2, 3}, {3, 2, 1}});
    wg2::host::ReadOptions o;
    o.stopEvery = 1;
    o.checkpoint = true;
    auto r = ReadChart(rec, o);
    // Split into read calls; every call's first drawing line is the font of a fiftieth of the
    // plot width.
    std::vector<std::vector<std::string>> calls;
    for (const auto& l : r.lines) {
        if (l == "read")
            calls.emplace_back();
        else if (!calls.empty() && l != "break 10" && l != "restore")
            calls.back().push_back(l);
    }
    ASSERT_EQ(calls.size(), 9u); // frame, grid, axes, titles, 2 series, legend, notes, end
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        ASSERT_FALSE(calls[i].empty()) << i;
        EXPECT_EQ(calls[i].front(), "font 33 0 0 0") << i;
    }
    EXPECT_THAT(calls[0], Contains("rect 675 1379 2325 621"));  // the frame
    EXPECT_THAT(calls[2], Contains("line 675 621 2325 621"));   // the axes' zero line
    EXPECT_EQ(Only(calls[4], "rect").size(), 3u);               // one series
    EXPECT_EQ(Only(calls[5], "rect").size(), 3u);               // the other
    EXPECT_THAT(calls[6], Contains("rect 2475 1379 3000 999")); // the legend
    EXPECT_EQ(calls[8], std::vector<std::string>{"break 2"});
}

TEST(ChartResume, APieBrokenAfterItsSecondSliceGoesOnAtItsEndAngle) {
    ChartRecords rec;
    rec.chartType(5).seriesData(0, {1, 1, 2});
    wg2::host::ReadOptions o;
    o.stopEvery = 3; // titles, slice 1, slice 2: stop
    o.checkpoint = true;
    auto r = ReadChart(rec, o);
    // The third slice comes in the read call after the stop, from the second slice's end.
    std::vector<std::string> thirdCall;
    int reads = 0;
    for (const auto& l : r.lines) {
        if (l == "read") ++reads;
        if (reads == 2 && l.rfind("slice", 0) == 0) thirdCall.push_back(l);
    }
    EXPECT_THAT(thirdCall, ElementsAre("slice 250 1950 2150 50 1800 3600"));
    EXPECT_THAT(r.only({"slice"}),
                ElementsAre("slice 250 1950 2150 50 0 900", "slice 250 1950 2150 50 900 1800",
                            "slice 250 1950 2150 50 1800 3600"));
}

TEST(ChartResume, AChartSectionWithNothingToDrawEnds) {
    // A worksheet whose only chart has no categories: the section is announced and ends.
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, "x").chartSettings({.chartNumber = 2});
    auto r = e2e::Read(w.build());
    EXPECT_THAT(r.only({"kind", "break 2", "break 3", "break 10"}),
                ElementsAre("kind 1", "break 3", "kind 6", "break 2"));
}

} // namespace
