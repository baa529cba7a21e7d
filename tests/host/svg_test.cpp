// Each drawing primitive as SVG, from small drawing lists fed to the model directly.
#include "host/writers/svg_writer.hpp"
#include "xml_query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace wg2::host {
namespace {

using wg2test::svg;
using wg2test::XmlDoc;

// The default drawing: bounds (-100, 2100, 3100, -100), 3200 units shown 800 pixels wide, so
// one pixel is 4 units.
Chart Drawing(std::vector<DrawOp> ops) {
    Chart c;
    c.name = "Chart 1";
    c.drawing = std::move(ops);
    return c;
}

XmlDoc Render(const Chart& chart) {
    return XmlDoc::xml(chartSvg(chart));
}

std::vector<double> Numbers(const std::string& list) {
    std::vector<double> out;
    std::istringstream in(list);
    for (std::string item; in >> item;) {
        for (char& c : item) c = c == ',' ? ' ' : c;
        std::istringstream parts(item);
        for (double v; parts >> v;) out.push_back(v);
    }
    return out;
}

TEST(Svg, TheViewBoxIsTheBoundsWithYFlippedAndTheBackgroundFillsIt) {
    Chart c = Drawing({Line{{0, 0}, {100, 2000}}});
    c.header.backColour = 0x563412; // red 0x12, green 0x34, blue 0x56
    const XmlDoc doc = Render(c);
    const auto root = doc.first(svg("svg"));
    ASSERT_TRUE(root);
    EXPECT_EQ(Numbers(root->attr("viewBox")), (std::vector<double>{-100, -2100, 3200, 2200}));
    EXPECT_EQ(root->attr("width"), "800");
    EXPECT_EQ(root->attr("height"), "550");
    const auto bg = doc.first(svg("rect") + "[@class='background']");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->attr("fill"), "#123456");
    EXPECT_EQ(bg->number("y"), -2100);
    const auto line = doc.first(svg("line"));
    EXPECT_EQ(line->number("y2"), -2000); // y up becomes y down
}

// A picture is shown wide enough that its smallest text is 11 pixels high, from 800 up to 4000
// pixels; the view box (every coordinate) stays the drawing's, and a width asked for is kept.
TEST(Svg, ShownWideEnoughForItsSmallestText) {
    const auto font = [](std::int16_t height) {
        Font f;
        f.height = height;
        return f;
    };
    const struct {
        const char* what;
        std::vector<DrawOp> ops;
        double asked;
        const char* width;
    } cases[] = {
        {"no text", {Line{{0, 0}, {100, 2000}}}, 0, "800"},
        {"large texts", {font(300), TextItem{{0, 1000}, 0, "Title"}}, 0, "800"},
        // 3,200 units with texts 25 high: 11 * 3200 / 25 = 1408 pixels.
        {"small labels",
         {font(300), TextItem{{0, 1000}, 0, "Title"}, font(25), TextItem{{0, 900}, 0, "Q1"}},
         0,
         "1408"},
        {"an arc text", {font(40), ArcText{{0, 100, 100, 0}, 0, 0, "25%"}}, 0, "880"},
        {"an empty text draws nothing", {font(5), TextItem{{0, 0}, 0, ""}}, 0, "800"},
        {"tiny texts", {font(2), TextItem{{0, 0}, 0, "x"}}, 0, "4000"},
        {"a width asked for", {font(25), TextItem{{0, 0}, 0, "Q1"}}, 1600, "1600"},
    };
    for (const auto& c : cases) {
        SvgOptions options;
        options.pixelWidth = c.asked;
        const XmlDoc doc = XmlDoc::xml(chartSvg(Drawing(c.ops), options));
        const auto root = doc.first(svg("svg"));
        ASSERT_TRUE(root) << c.what;
        EXPECT_EQ(root->attr("width"), c.width) << c.what;
        EXPECT_EQ(Numbers(root->attr("viewBox")), (std::vector<double>{-100, -2100, 3200, 2200}))
            << c.what;
    }
}

// Items that reach past the drawing header's bounds (-100..3100 across, -100..2100 up) widen
// the view box to take them in; texts by their length and font height (digits are about 0.55
// em wide in the faces renderers pick, so 0.5 em a character is a floor).
TEST(Svg, TheViewBoxTakesInEveryItemDrawn) {
    const Font label{82, false, false, false, "Arial"};
    const struct {
        const char* what;
        std::vector<DrawOp> ops;
        double left, top, right, bottom; // what must be inside, in SVG's space (y down)
    } cases[] = {
        // A pie's label centred on the outline left of the bounds (as 150 (25.64%) was).
        {"centred label",
         {label, ArcText{{-66, 2266, 2466, -266}, 1800, 30, "150 (25.64%)"}},
         -66 - 0.5 * 82 * 6,
         -1000 - 0.9 * 82,
         0,
         0},
        {"text to its right end",
         {label, TextItem{{0, 500}, 26, "1,234,567.89"}},
         -0.5 * 82 * 12,
         0,
         0,
         0},
        {"text from its left end",
         {label, TextItem{{3050, 500}, 24, "1,234,567.89"}},
         0,
         0,
         3050 + 0.5 * 82 * 12,
         -500 + 0.21 * 82},
        {"text hanging from the top", {label, TextItem{{0, 2120}, 0, "Title"}}, 0, -2120, 0, 0},
        {"text standing on the bottom", {label, TextItem{{0, -90}, 8, "x"}}, 0, 0, 0, 90},
        {"rectangle", {Rectangle{{-300, 2400, 3500, -400}}}, -300, -2400, 3500, 400},
        {"polyline", {Polygon{false, {{0, 0}, {4000, -500}}}}, 0, 0, 4000, 500},
        {"exploded slice", {PieSlice{{2500, 2000, 3700, 800}, -450, 450}}, 0, 0, 3700, 0},
    };
    for (const auto& c : cases) {
        const XmlDoc doc = Render(Drawing(c.ops));
        const auto root = doc.first(svg("svg"));
        ASSERT_TRUE(root) << c.what;
        const std::vector<double> box = Numbers(root->attr("viewBox"));
        ASSERT_EQ(box.size(), 4u) << c.what;
        EXPECT_LE(box[0], std::min(c.left, -100.0)) << c.what;
        EXPECT_LE(box[1], std::min(c.top, -2100.0)) << c.what;
        EXPECT_GE(box[0] + box[2], std::max(c.right, 3100.0)) << c.what;
        EXPECT_GE(box[1] + box[3], std::max(c.bottom, 100.0)) << c.what;
        // Still shown 800 pixels wide, in the view box's proportions, on a background filling it.
        EXPECT_EQ(root->attr("width"), "800") << c.what;
        EXPECT_NEAR(root->number("height"), 800 * box[3] / box[2], 0.5) << c.what;
        const auto bg = doc.first(svg("rect") + "[@class='background']");
        EXPECT_EQ(bg->number("x"), box[0]) << c.what;
        EXPECT_EQ(bg->number("width"), box[2]) << c.what;
    }
    // A slice's arc stops where it ends: a quarter to the right of the bounds' centre reaches
    // no further left than its centre, and nothing inside the bounds moves them.
    const XmlDoc inside =
        Render(Drawing({PieSlice{{1000, 3000, 5000, -1000}, -300, 300}, Line{{0, 0}, {10, 10}}}));
    EXPECT_EQ(Numbers(inside.first(svg("svg"))->attr("viewBox"))[0], -100);
}

TEST(Svg, PensHairlinesBrokenLinesAndNoLine) {
    const struct {
        Pen pen;
        const char* strokeWidth; // empty: no stroke at all
        std::size_t dashes;      // numbers in the dash array
    } cases[] = {
        {{PEN_SOLID, 0, 0xFF}, "4", 0}, // width 0 is a one-pixel hairline, not invisible
        {{PEN_SOLID, 1, 0xFF}, "4", 0}, {{PEN_SOLID, 3, 0xFF}, "12", 0}, {{1, 1, 0xFF}, "4", 2},
        {{2, 1, 0xFF}, "4", 2},         {{3, 2, 0xFF}, "8", 4},          {{4, 1, 0xFF}, "4", 6},
        {{PEN_NONE, 5, 0xFF}, "", 0},
    };
    for (const auto& c : cases) {
        const XmlDoc doc = Render(Drawing({c.pen, Line{{0, 0}, {100, 100}}}));
        const auto line = doc.first(svg("line"));
        ASSERT_TRUE(line);
        if (*c.strokeWidth == '\0') {
            EXPECT_EQ(line->attr("stroke"), "none");
            continue;
        }
        EXPECT_EQ(line->attr("stroke"), "#ff0000") << c.pen.style;
        EXPECT_EQ(line->attr("stroke-width"), c.strokeWidth) << c.pen.width;
        EXPECT_EQ(Numbers(line->attr("stroke-dasharray")).size(), c.dashes) << c.pen.style;
    }
    // Dots are shorter than dashes.
    const auto dash = Numbers(
        Render(Drawing({Pen{1, 1, 0}, Line{}})).first(svg("line"))->attr("stroke-dasharray"));
    const auto dot = Numbers(
        Render(Drawing({Pen{2, 1, 0}, Line{}})).first(svg("line"))->attr("stroke-dasharray"));
    EXPECT_LT(dot[0], dash[0]);
}

TEST(Svg, SolidEmptyAndHatchedBrushes) {
    const XmlDoc solid =
        Render(Drawing({Brush{BRUSH_SOLID, 0x00FF00, 0}, Rectangle{{0, 10, 10, 0}}}));
    EXPECT_EQ(solid.first(svg("rect") + "[not(@class)]")->attr("fill"), "#00ff00");
    const XmlDoc empty =
        Render(Drawing({Brush{BRUSH_NONE, 0x00FF00, 0}, Rectangle{{0, 10, 10, 0}}}));
    EXPECT_EQ(empty.first(svg("rect") + "[not(@class)]")->attr("fill"), "none");

    // Each hatch is a pattern of lines in the brush colour, never a black fill. The lines of
    // hatches 0 and 1 run along one axis, 2 and 3 diagonally, 4 and 5 both ways.
    const char* shapes[] = {"M0,16 H32",     "M16,0 V32", "M-4,-4 L36,36",
                            "M-4,36 L36,-4", "M0,16 H32", "M-4,-4 L36,36"};
    for (std::uint16_t hatch = 0; hatch < 6; ++hatch) {
        const XmlDoc doc = Render(Drawing(
            {BackMode{1}, Brush{BRUSH_HATCHED, 0x0000FF, hatch}, Rectangle{{0, 100, 100, 0}}}));
        const auto rect = doc.first(svg("rect") + "[not(@class)]");
        const auto pattern = doc.first(svg("pattern"));
        ASSERT_TRUE(rect && pattern) << hatch;
        EXPECT_EQ(rect->attr("fill"), "url(#" + pattern->attr("id") + ")");
        EXPECT_EQ(pattern->attr("class"), "hatch-" + std::to_string(hatch));
        // Its tiles are counted from the picture's corner, not the drawing's origin.
        const std::vector<double> box = Numbers(doc.first(svg("svg"))->attr("viewBox"));
        EXPECT_EQ(Numbers(pattern->attr("x") + " " + pattern->attr("y")),
                  (std::vector<double>{box[0], box[1]}));
        const auto lines = doc.first(svg("pattern") + "/" + svg("path").substr(2));
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->attr("stroke"), "#ff0000");
        EXPECT_EQ(lines->attr("fill"), "none");
        EXPECT_EQ(lines->attr("d").rfind(shapes[hatch], 0), 0u) << lines->attr("d");
        EXPECT_FALSE(doc.first(svg("rect") + "[@class='gaps']")) << "mode 1 leaves gaps clear";
    }
    // Mode 2 fills the gaps with the background colour in force; shapes that share a brush
    // share a pattern, a new background makes a new one.
    const XmlDoc filled = Render(Drawing(
        {BackMode{2}, BackColour{0x00FFFF}, Brush{BRUSH_HATCHED, 0, 4}, Rectangle{{0, 9, 9, 0}},
         Ellipse{{0, 9, 9, 0}}, BackColour{0xFFFFFF}, Rectangle{{0, 9, 9, 0}}}));
    const auto gaps = filled.all(svg("rect") + "[@class='gaps']");
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].attr("fill"), "#ffff00");
    EXPECT_EQ(gaps[1].attr("fill"), "#ffffff");
    EXPECT_EQ(filled.first(svg("ellipse"))->attr("fill"),
              filled.all(svg("rect") + "[not(@class)]")[0].attr("fill"));
}

TEST(Svg, BoxesOfEitherOrientationPolylinesAndPolygons) {
    // A bar below the zero line: its top (y 0) lies below its bottom (y 300).
    for (const VwBox box : {VwBox{10, 300, 60, 0}, VwBox{60, 0, 10, 300}}) {
        const XmlDoc doc = Render(Drawing({Rectangle{box}, Ellipse{box}}));
        const auto r = doc.first(svg("rect") + "[not(@class)]");
        EXPECT_EQ(r->number("x"), 10);
        EXPECT_EQ(r->number("y"), -300);
        EXPECT_EQ(r->number("width"), 50);
        EXPECT_EQ(r->number("height"), 300);
        const auto e = doc.first(svg("ellipse"));
        EXPECT_EQ(e->number("cx"), 35);
        EXPECT_EQ(e->number("cy"), -150);
        EXPECT_EQ(e->number("rx"), 25);
        EXPECT_EQ(e->number("ry"), 150);
    }
    const XmlDoc doc = Render(
        Drawing({Brush{BRUSH_SOLID, 0xFF0000, 0}, Polygon{false, {{0, 0}, {10, 20}, {30, 5}}},
                 Polygon{true, {{0, 0}, {10, 20}, {30, 5}}}}));
    const auto open = doc.first(svg("polyline"));
    ASSERT_TRUE(open);
    EXPECT_EQ(Numbers(open->attr("points")), (std::vector<double>{0, 0, 10, -20, 30, -5}));
    EXPECT_EQ(open->attr("fill"), "none");
    const auto closed = doc.first(svg("polygon"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->attr("fill"), "#0000ff");
}

// The end point of a slice's arc, and its two arc flags.
struct Arc {
    double x, y;
    int large, sweep;
};
Arc ArcOf(const std::string& d) {
    const auto a = d.find('A');
    const auto v = Numbers(d.substr(a + 1, d.find('Z') - a - 1));
    return {v[5], v[6], int(v[3]), int(v[4])};
}

TEST(Svg, PieSlicesOfAnySignAndSweep) {
    const VwBox box{0, 200, 200, 0}; // centre (100, 100), radius 100
    const struct {
        std::int16_t start, end;
        double endX, endY; // in SVG coordinates
        int large, sweep;
    } cases[] = {
        {0, 900, 100, -200, 0, 0},     // a quarter, counter-clockwise as seen
        {900, 0, 200, -100, 0, 1},     // the same quarter, the other way round
        {0, 2700, 100, 0, 1, 0},       // three quarters: the large arc
        {-900, 900, 100, -200, 0, 0},  // negative start
        {1800, 4500, 100, -200, 1, 0}, // past a full turn in its end angle
    };
    for (const auto& c : cases) {
        const auto path = Render(Drawing({PieSlice{box, c.start, c.end}})).first(svg("path"));
        ASSERT_TRUE(path) << c.start << ".." << c.end;
        const Arc arc = ArcOf(path->attr("d"));
        EXPECT_NEAR(arc.x, c.endX, 0.01) << c.start << ".." << c.end;
        EXPECT_NEAR(arc.y, c.endY, 0.01) << c.start << ".." << c.end;
        EXPECT_EQ(arc.large, c.large) << c.start << ".." << c.end;
        EXPECT_EQ(arc.sweep, c.sweep) << c.start << ".." << c.end;
    }
    // A full turn, either way and from anywhere, is the whole ellipse; no sweep is no arc.
    for (const auto& [s, e] :
         {std::pair<std::int16_t, std::int16_t>{0, 3600}, {900, -2700}, {-3600, 0}}) {
        const XmlDoc doc = Render(Drawing({Brush{BRUSH_SOLID, 0xFF, 0}, PieSlice{box, s, e}}));
        const auto whole = doc.first(svg("ellipse") + "[@class='pie-slice']");
        ASSERT_TRUE(whole) << s << ".." << e;
        EXPECT_EQ(whole->number("rx"), 100);
        EXPECT_EQ(whole->attr("fill"), "#ff0000");
    }
    const auto none = Render(Drawing({PieSlice{box, 450, 450}})).first(svg("path"));
    EXPECT_EQ(none->attr("d").find('A'), std::string::npos);
}

TEST(Svg, TextAlignmentFontAndColour) {
    const struct {
        std::uint16_t align;
        const char* anchor;
        const char* shift; // empty: on the baseline
    } cases[] = {
        {0, "start", "0.9em"},   {2, "end", "0.9em"},       {6, "middle", "0.9em"},
        {8, "start", "-0.21em"}, {14, "middle", "-0.21em"}, {10, "end", "-0.21em"},
        {24, "start", ""},       {26, "end", ""},           {30, "middle", ""},
    };
    for (const auto& c : cases) {
        const XmlDoc doc = Render(Drawing({TextItem{{50, 60}, c.align, "Sales & <costs>"}}));
        const auto t = doc.first(svg("text"));
        ASSERT_TRUE(t) << c.align;
        EXPECT_EQ(t->attr("text-anchor"), c.anchor) << c.align;
        EXPECT_EQ(t->attr("dy"), c.shift) << c.align;
        EXPECT_EQ(t->number("x"), 50);
        EXPECT_EQ(t->number("y"), -60);
        EXPECT_EQ(t->text(), "Sales & <costs>");
    }
    const XmlDoc styled = Render(Drawing(
        {Font{120, true, true, true, "Arial"}, TextColour{0xFF0000}, TextItem{{0, 0}, 24, "x"}}));
    const auto t = styled.first(svg("text"));
    EXPECT_EQ(t->attr("font-size"), "120");
    EXPECT_EQ(t->attr("font-weight"), "bold");
    EXPECT_EQ(t->attr("font-style"), "italic");
    EXPECT_EQ(t->attr("text-decoration"), "underline");
    EXPECT_EQ(t->attr("fill"), "#0000ff");
    EXPECT_EQ(t->attr("font-family").rfind("Arial", 0), 0u);
}

TEST(Svg, ArcTextStandsOnTheEllipseAtItsAngle) {
    const VwBox box{-66, 2266, 2466, -266}; // centre (1200, 1000), radius 1266
    const struct {
        std::int16_t angle;
        double x, y; // y up
    } cases[] = {{0, 2466, 1000}, {900, 1200, 2266}, {1800, -66, 1000}, {-900, 1200, -266}};
    for (const auto& c : cases) {
        const auto t = Render(Drawing({ArcText{box, c.angle, 30, "1.00 (25%)"}}))
                           .first(svg("text") + "[@class='arc-text']");
        ASSERT_TRUE(t) << c.angle;
        EXPECT_NEAR(t->number("x"), c.x, 0.01) << c.angle;
        EXPECT_NEAR(t->number("y"), -c.y, 0.01) << c.angle;
        EXPECT_EQ(t->attr("text-anchor"), "middle");
        EXPECT_EQ(t->text(), "1.00 (25%)");
    }
}

TEST(Svg, UnknownCodesAreNotedAndTheInlineFormHasNoProlog) {
    const Chart c = Drawing({UnknownOp{false, 999, 4}});
    const std::string standalone = chartSvg(c);
    EXPECT_NE(standalone.find("<!-- item 999 of 4 bytes is not drawn -->"), std::string::npos);
    SvgOptions inlineForm;
    inlineForm.standalone = false;
    const std::string inlined = chartSvg(c, inlineForm);
    EXPECT_EQ(inlined.rfind("<svg", 0), 0u);
    EXPECT_EQ(inlined.find("xmlns"), std::string::npos);
    // A control character XML cannot hold shows as its control picture.
    EXPECT_EQ(xmlEscape("a\x01<b>\r\x7F\t"), "a\xE2\x90\x81&lt;b&gt;\xE2\x90\x8D\xE2\x90\xA1\t");
}

} // namespace
} // namespace wg2::host
