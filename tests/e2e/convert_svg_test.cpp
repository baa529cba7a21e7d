// wg2 convert -f svg: one picture per chart, matching the drawing the filter delivered.
#include "convert_support.h"
#include "tests/host/xml_query.hpp"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;
using wg2test::svg;
using wg2test::XmlDoc;

// A chart stored as a file of its own, unlike ChartBook's charts, which sit in a workbook beside
// their sheet. Its JSON is expected to have the type "chart" and exactly one entry in charts.
wg2fix::ChartFile LineChart() {
    wg2fix::ChartRecords r;
    r.chartType(4).seriesData(0, {3, 1, 4, 1, 5}).seriesData(1, {2, 7, 1, 8, 2});
    r.titleText(wg2fix::Title::Main, "Two lines").legendText(0, "one").legendText(1, "two");
    r.background(0x102030);
    return wg2fix::ChartFile(r);
}

// The SVG elements each drawing item becomes.
std::map<std::string, std::size_t> ItemsOf(const nlohmann::json& chart) {
    // Keys are the op names in the JSON drawing. Both text and arcText count as "text", so two
    // text items and one arcText give counts["text"] = 3. "slice" is no element name, only a key:
    // the test finds slices by their class.
    static const std::map<std::string, std::string> element = {
        {"rectangle", "rect"},    {"ellipse", "ellipse"}, {"line", "line"},
        {"polyline", "polyline"}, {"polygon", "polygon"}, {"text", "text"},
        {"arcText", "text"},      {"pieSlice", "slice"}};
    std::map<std::string, std::size_t> counts;
    for (const auto& op : chart["drawing"]) {
        const auto it = element.find(op["op"].get<std::string>());
        // An op outside the table is skipped, so the comparison of counts says nothing about it.
        if (it != element.end()) ++counts[it->second];
    }
    return counts;
}

// Converts the same file twice and takes the expected values for the SVG from the JSON, so the
// chart's title, series and colours can change without new numbers here. What is tested is that
// the two outputs agree.
TEST(ConvertSvg, AChartFileBecomesOnePictureOfItsDrawing) {
    Folder dir;
    LineChart().writeFile(dir / "lines.wg2");
    const auto json = Wg2("convert lines.wg2 -f json", dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = convert_test::Document(json.out, dir.path());
    EXPECT_EQ(doc["type"], "chart");
    ASSERT_EQ(doc["charts"].size(), 1u);
    const auto& chart = doc["charts"][0];

    const auto ran = Wg2("convert lines.wg2 -f svg", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const XmlDoc picture = XmlDoc::xml(ran.out);
    const auto root = picture.first(svg("svg"));
    ASSERT_TRUE(root);
    // The view box is the header's bounds with y flipped.
    const auto& b = chart["header"]["bounds"]; // left, top, right, bottom
    // Extraction with >> splits at white space, so the four numbers must be separated by spaces,
    // not commas.
    std::istringstream box(root->attr("viewBox"));
    double x, y, w, h;
    box >> x >> y >> w >> h;
    EXPECT_EQ(x, b[0].get<double>());
    // Top is the larger value in the header, while SVG's y grows downwards. Bounds of 0, 1000,
    // 3000, 0 would give the view box 0 -1000 3000 1000.
    EXPECT_EQ(y, -b[1].get<double>());
    EXPECT_EQ(w, b[2].get<double>() - b[0].get<double>());
    EXPECT_EQ(h, b[1].get<double>() - b[3].get<double>());
    EXPECT_EQ(picture.first(svg("rect") + "[@class='background']")->attr("fill"),
              chart["header"]["backColour"]);
    EXPECT_EQ(picture.first(svg("title"))->text(), chart["name"]);
    // Every item of the drawing is drawn.
    auto counts = ItemsOf(chart);
    // The background rectangle carries a class and is no item of the drawing, so only rectangles
    // without a class are counted. An item kind that does not occur has no entry, and operator[]
    // then supplies 0.
    EXPECT_EQ(picture.all(svg("rect") + "[not(@class)]").size(), counts["rect"]);
    EXPECT_EQ(picture.all(svg("polyline")).size(), counts["polyline"]);
    EXPECT_EQ(picture.all(svg("polygon")).size(), counts["polygon"]);
    EXPECT_EQ(picture.all(svg("line")).size(), counts["line"]);
    EXPECT_EQ(picture.all(svg("text")).size(), counts["text"]);
    EXPECT_EQ(picture.all("//*[@class='pie-slice']").size(), counts["slice"]);
}

TEST(ConvertSvg, AWorkbookGivesOneFilePerChartAndLeavesItsSheetsOut) {
    Folder dir;
    convert_test::ChartBook().writeFile(dir / "book.wg2");
    // The test does not create the out folder; the program has to.
    const auto ran = Wg2("convert book.wg2 -f svg -o out/book.svg", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "wg2: book.wg2: 1 sheet left out: SVG holds charts\n");
    // Each name is the stem given to -o, a hyphen and the chart's name with its space turned into
    // an underscore.
    for (const char* name : {"out/book-Chart_1.svg", "out/book-Chart_2.svg"}) {
        const XmlDoc picture = XmlDoc::xml(Slurp(dir / name));
        EXPECT_TRUE(picture.first(svg("svg"))) << name;
    }
    // With one chart chosen, the picture goes to exactly the path given, with no chart name added.
    const auto one = Wg2("convert book.wg2 -f svg --sheet 'Chart 2' -o two.svg", dir.path());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(XmlDoc::xml(Slurp(dir / "two.svg")).first(svg("title"))->text(), "Chart 2");
}

// --sheet names a section of the kind the format writes; another kind, or no such section, is
// said as it is, and nothing is written.
TEST(ConvertSvg, ASectionOfTheWrongKindIsNamedAsWhatItIs) {
    Folder dir;
    convert_test::ChartBook().writeFile(dir / "book.wg2");
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"--sheet 'Chart 1' -f csv -o x.csv",
         "wg2: book.wg2: Chart 1 is a chart; CSV writes sheets\n"},
        {"--sheet A -f svg -o x.svg", "wg2: book.wg2: A is a sheet; SVG writes charts\n"},
        {"--sheet Q -f svg -o x.svg",
         "wg2: book.wg2: has no chart named Q (its sections: A, Chart 1, Chart 2)\n"},
        {"--sheet Q -f json -o x.json",
         "wg2: book.wg2: has no sheet or chart named Q (its sections: A, Chart 1, Chart 2)\n"},
    };
    // The messages are compared whole, so any change of wording in the program must be made here
    // too. EXPECT with the arguments as its message lets the remaining cases run after a failure.
    for (const auto& c : cases) {
        const auto ran = Wg2(std::string("convert book.wg2 ") + c.args, dir.path());
        EXPECT_EQ(ran.status, 1) << c.args;
        EXPECT_EQ(ran.err, c.err) << c.args;
        EXPECT_TRUE(ran.out.empty()) << c.args;
    }
    // One check after the loop is enough: the folder starts empty and nothing is deleted between
    // cases, so an output from any of them would still be there.
    for (const char* name : {"x.csv", "x.svg", "x.json"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    // A chart asked for by a format that writes charts is written, and nothing is "left out".
    const auto chart = Wg2("convert book.wg2 --sheet 'Chart 2' -f json -o c.json", dir.path());
    EXPECT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.err, "");
}

} // namespace
