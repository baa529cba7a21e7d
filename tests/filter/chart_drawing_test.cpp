// Colours, pens, brushes, and the box, frame and grid drawing.
#include "chart/model/chart_info.h"
#include "chart/render/drawing.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

namespace {

using namespace charttest;

// The calls as short text: attributes with their main value, lines and boxes with their
// coordinates.
std::vector<std::string> Describe(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        std::string s = (c.item ? "I" : "A") + std::to_string(c.code);
        if (!c.item && c.code == ATTR_PEN) {
            auto pen = c.As<HostPen>();
            s += " style " + std::to_string(pen.penStyle);
        } else if (!c.item && c.code == ATTR_BRUSH) {
            s += " style " + std::to_string(c.As<HostBrush>().brushStyle);
        } else if (c.item && (c.code == ITEM_LINE || c.code == ITEM_RECTANGLE)) {
            // Both records are read as four 16-bit numbers: x1,y1,x2,y2 for a line,
            // left,top,right,bottom for a rectangle.
            auto v = c.As<std::array<int16_t, 4>>();
            s += " " + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                 std::to_string(v[2]) + "," + std::to_string(v[3]);
        }
        out.push_back(s);
    }
    return out;
}

TEST(GetORBColor, FixedColoursAndRgbValues) {
    // Entry i belongs to the value i - 5, so -5 is the first entry, 0 the sixth and 15 the last.
    // The order matters to later tests too: the grid test expects colour 9 to come out as
    // 0x800000, which is fixed[14].
    const uint32_t fixed[21] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000,
                                0xFF0000, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFFFF00, 0x00FFFF,
                                0x808080, 0x202020, 0x800000, 0x000080, 0x800080, 0x008000,
                                0x808000, 0x008080, 0xCCCCCC};
    for (int v = -5; v <= 15; ++v) EXPECT_EQ(GetORBColor(v), fixed[v + 5]) << v;
    // Outside -5 to 15 the low three bytes are taken as a colour and reversed, and the top byte is
    // dropped: 0x7F123456 gives 0x563412, just as 0x123456 does. Small negatives follow the same
    // path, -6 being 0xFFFFFA in its low bytes and so 0xFAFFFF. The three rows expecting 0 pin
    // negative values that come out black instead, with -255 and -254 on either side of such a
    // change.
    for (auto [v, host] :
         std::initializer_list<std::pair<int32_t, uint32_t>>{{0x123456, 0x563412},
                                                             {-6, 0xFAFFFF},
                                                             {16, 0x100000},
                                                             {-65537, 0},
                                                             {-65538, 0},
                                                             {-255, 0},
                                                             {-254, 0x02FFFF},
                                                             {0x7F123456, 0x563412},
                                                             {0xFFFFFF, 0xFFFFFF}})
        EXPECT_EQ(GetORBColor(v), host) << v;
}

TEST(GetORBPenStyle, LineStyles) {
    // The styles are held as int and narrowed at the call, so a failed row prints its number; a
    // uint8_t would be streamed as a character.
    const std::pair<int, int> table[] = {{0, 0},
                                         {1, 2},
                                         {2, 1},
                                         {3, 3},
                                         {4, 4},
                                         {5, 1},
                                         {6, 4},
                                         {7, 0},
                                         {8, 5},
                                         {9, 0},
                                         {255, 0},
                                         // styles without a meaning draw solid
                                         {10, 0},
                                         {100, 0},
                                         {254, 0}};
    for (auto [style, pen] : table)
        EXPECT_EQ(GetORBPenStyle(static_cast<uint8_t>(style)), pen) << style;
}

TEST(GetORBPen, ColourWidthAndStyle) {
    Doc d(Byteseq{});
    struct Case {
        uint32_t colour, width;
        int style;
        uint32_t penColour;
        int penWidth, penStyle;
    };
    // The rows cover the conversions that are easy to lose. Colour -3 is white in the colour table
    // but gives a black pen. Only the low 16 bits of the width count, as a signed number:
    // 0x00010003 becomes 3 and 0x8000 becomes -32768, while 0xFFFF comes out as 1.
    for (Case k :
         {Case{0, 2, 0, 0x000000, 2, 0}, Case{static_cast<uint32_t>(-3), 1, 0, 0, 1, 0},
          Case{1, 0xFFFF, 1, 0xFF0000, 1, 2}, Case{0x123456, 0x00010003, 8, 0x563412, 3, 5},
          Case{5, 0x8000, 3, 0xFFFF00, -32768, 3}}) {
        HostPen pen = GetORBPen(LineAttr{k.colour, k.width, static_cast<uint8_t>(k.style), 1}, d.p);
        EXPECT_EQ(pen.penColour, k.penColour) << k.colour;
        EXPECT_EQ(pen.penWidth, k.penWidth) << k.width;
        // The width is stored twice in the record, and both copies must agree.
        EXPECT_EQ(pen.penWidth2, k.penWidth);
        EXPECT_EQ(pen.penStyle, k.penStyle);
        EXPECT_EQ(pen.reserved6, 0);
    }
    EXPECT_TRUE(d.rec().calls.empty()) << "a pen is built, not sent";
}

TEST(GetORBBrush, PatternsColoursAndBackground) {
    struct Case {
        int pattern, brushStyle, hatch;
    };
    // Patterns 9 to 14 are the hatched ones, with brush style 2 and a hatch number that does not
    // follow the pattern's order. Pattern 15 gives style 1, the style DrawABox also sends for a
    // hidden fill. The remaining rows, 0 and 255 among them, fall back to a solid brush.
    for (Case k : {Case{0, 0, 0}, Case{8, 0, 0}, Case{9, 2, 1}, Case{10, 2, 0}, Case{11, 2, 3},
                   Case{12, 2, 2}, Case{13, 2, 4}, Case{14, 2, 5}, Case{15, 1, 0}, Case{16, 0, 0},
                   Case{17, 0, 0}, Case{255, 0, 0}}) {
        // A new document for each pattern starts the recorder empty, so the count of two calls
        // below belongs to this brush alone.
        Doc d(Byteseq{});
        // For a fill, the second member of LineAttr, a width in pens, carries the background
        // colour, and the third carries the pattern.
        HostBrush b =
            GetORBBrush(LineAttr{0x0000FF, 0x00FF00, static_cast<uint8_t>(k.pattern), 1}, d.p);
        EXPECT_EQ(b.brushStyle, k.brushStyle) << k.pattern;
        EXPECT_EQ(b.hatch, k.hatch) << k.pattern;
        EXPECT_EQ(b.brushColour, 0xFF0000u);
        // Unlike GetORBPen, building a brush has a side effect: the background mode and then the
        // background colour are sent at once, while the brush itself is only returned.
        ASSERT_EQ(d.rec().calls.size(), 2u);
        EXPECT_EQ(d.rec().calls[0].code, ATTR_BACK_MODE);
        EXPECT_EQ(d.rec().calls[0].As<uint16_t>(), 2);
        EXPECT_EQ(d.rec().calls[0].record.size(), 2u);
        EXPECT_EQ(d.rec().calls[1].code, ATTR_BACK_COLOUR);
        EXPECT_EQ(d.rec().calls[1].As<uint32_t>(), 0x00FF00u);
    }
    Doc d(Byteseq{});
    // A fill colour of 0 is white here, although GetORBColor(0) is black.
    EXPECT_EQ(GetORBBrush(LineAttr{0, 0, 0, 1}, d.p).brushColour, 0xFFFFFFu) << "white fill";
    EXPECT_EQ(GetORBBrush(LineAttr{static_cast<uint32_t>(-3), 0, 0, 1}, d.p).brushColour,
              0xFFFFFFu);
    // The background colour is taken as it is: 0 is black.
    EXPECT_EQ(d.rec().calls[1].As<uint32_t>(), 0u);
}

TEST(DrawABox, WhatIsVisibleIsSent) {
    // The members run left, top, right, bottom, and top is the larger number.
    const VwBox box{10, 50, 40, 20};
    struct Case {
        int lineVisible, fillVisible;
        std::vector<std::string> calls;
    };
    // With one part hidden the box still goes out, but the hidden part is neutralised by its
    // style: pen style 5 for the line, brush style 1 for the fill. The background calls appear
    // only with a visible fill, because they come from GetORBBrush, and the brush precedes the
    // pen. With both hidden nothing is sent at all.
    for (const Case& k :
         {Case{0, 0, {}}, Case{1, 0, {"A258 style 1", "A257 style 0", "I777 10,50,40,20"}},
          Case{0, 1, {"A263", "A264", "A258 style 0", "A257 style 5", "I777 10,50,40,20"}},
          Case{1, 1, {"A263", "A264", "A258 style 0", "A257 style 0", "I777 10,50,40,20"}}}) {
        Doc d(Byteseq{});
        // Attribs holds the line first and the fill second.
        Attribs a{LineAttr{1, 1, 0, static_cast<uint16_t>(k.lineVisible)},
                  LineAttr{2, 0, 0, static_cast<uint16_t>(k.fillVisible)}};
        DrawABox(a, box, d.p);
        EXPECT_EQ(Describe(d.rec().calls), k.calls) << k.lineVisible << k.fillVisible;
    }
}

void SetUpPlot(Doc& d, int left, int top, int right, int bottom, int categories, int ticks) {
    // The description is initialised before the plot values are set; whatever a test does not set
    // afterwards, such as line visibility or the chart variant, keeps its initial value.
    InitChartData(d.p);
    ChartInfo& c = d.chart();
    c.plotBox = VwBox{static_cast<int16_t>(left), static_cast<int16_t>(top),
                      static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
    c.categoryCount = static_cast<int16_t>(categories);
    c.tickCount = static_cast<int16_t>(ticks);
}

TEST(DrawFrame, FlatAndThreeDimensional) {
    {
        Doc d(Byteseq{});
        SetUpPlot(d, 675, 1379, 2325, 621, 5, 4);
        d.chart().frameAttribs = Attribs{LineAttr{0, 1, 0, 1}, LineAttr{0, 0, 0, 0}};
        DrawFrame(d.p);
        EXPECT_EQ(Describe(d.rec().calls), (std::vector<std::string>{"A258 style 1", "A257 style 0",
                                                                     "I777 675,1379,2325,621"}));
    }
    {
        // 10 categories on a plot box 1650 wide: depth 1650 / 120 = 13.
        Doc d(Byteseq{});
        SetUpPlot(d, 675, 1379, 2325, 621, 10, 4);
        d.chart().chartVariant = 2;
        d.chart().frameAttribs = Attribs{LineAttr{0, 1, 0, 1}, LineAttr{0, 0, 0, 1}};
        DrawFrame(d.p);
        // The order is part of the expectation: the pen and the two front edges, then the back
        // wall as a box moved by the depth of 13 in both directions (675 to 688, 1379 to 1392),
        // then the three edges joining front corners to back ones.
        EXPECT_EQ(Describe(d.rec().calls),
                  (std::vector<std::string>{
                      "A257 style 0", "I773 675,621,675,1379", "I773 675,621,2325,621", "A263",
                      "A264", "A258 style 0", "A257 style 0", "I777 688,1392,2338,634",
                      "I773 675,1379,688,1392", "I773 675,621,688,634", "I773 2325,621,2338,634"}));
    }
    {
        // Neither line nor fill: no front edges and no back wall, but the receding edges go
        // out with the pen in force.
        Doc d(Byteseq{});
        // One category on a width of 120 gives a depth of 120 / 12 = 10, the offset seen in each
        // of the three edges.
        SetUpPlot(d, 0, 120, 120, 0, 1, 2);
        d.chart().chartVariant = 2;
        DrawFrame(d.p);
        EXPECT_EQ(
            Describe(d.rec().calls),
            (std::vector<std::string>{"I773 0,120,10,130", "I773 0,0,10,10", "I773 120,0,130,10"}));
    }
}

TEST(DrawGrid, CategoryAndValueLines) {
    Doc d(Byteseq{});
    SetUpPlot(d, 675, 1379, 2325, 621, 5, 4);
    ChartInfo& c = d.chart();
    // Line style 1 becomes pen style 2, and colour 9 is looked up in the fixed colours.
    c.gridLine = LineAttr{9, 2, 1, 1};
    c.chartFlags = CHART_FLAG_CATEGORY_GRID | CHART_FLAG_VALUE_GRID;
    DrawGrid(d.p);
    // Category lines run through the middle of each category: 1650 / 5 = 330 apart, starting at
    // 675 + 165 = 840. Four ticks mean four intervals and so five value lines. Their spacing is
    // truncated, 758 / 4 = 189, and the remainder is not spread out, so the last line lies at 621
    // + 4 * 189 = 1377, two short of the top at 1379.
    EXPECT_EQ(Describe(d.rec().calls),
              (std::vector<std::string>{
                  "A257 style 2", "I773 840,621,840,1379", "I773 1170,621,1170,1379",
                  "I773 1500,621,1500,1379", "I773 1830,621,1830,1379", "I773 2160,621,2160,1379",
                  "I773 675,621,2325,621", "I773 675,810,2325,810", "I773 675,999,2325,999",
                  "I773 675,1188,2325,1188", "I773 675,1377,2325,1377"}));
    EXPECT_EQ(d.rec().calls[0].As<HostPen>().penColour, 0x800000u);
}

TEST(DrawGrid, HiddenGridAndThreeDimensionalWalls) {
    {
        Doc d(Byteseq{});
        SetUpPlot(d, 0, 100, 100, 0, 2, 2);
        // The flag asks for value lines, but the grid line keeps its initial, invisible state;
        // that suppresses the pen as well as the lines.
        d.chart().chartFlags = CHART_FLAG_VALUE_GRID;
        DrawGrid(d.p); // grid line not visible
        EXPECT_TRUE(d.rec().calls.empty());
    }
    {
        // Variant 2 draws the value grid on the back wall whatever the flags, with the grey
        // pen when no grid bit is set, and joins each line to the left wall.
        Doc d(Byteseq{});
        SetUpPlot(d, 0, 240, 240, 0, 2, 2);
        d.chart().chartVariant = 2;
        d.chart().chartFlags = 0;
        DrawGrid(d.p);
        // The depth is 240 / (12 * 2) = 10 and the value lines are 240 / 2 = 120 apart. Each is
        // drawn on the wall first, then joined to its front position: the middle one runs from
        // 10,130 to 250,130, and its joint from 10,130 back to 0,120.
        EXPECT_EQ(Describe(d.rec().calls),
                  (std::vector<std::string>{"A257 style 0", "I773 10,10,250,10", "I773 10,10,0,0",
                                            "I773 10,130,250,130", "I773 10,130,0,120",
                                            "I773 10,250,250,250", "I773 10,250,0,240"}));
        HostPen pen = d.rec().calls[0].As<HostPen>();
        EXPECT_EQ(pen.penColour, 0x404040u);
        EXPECT_EQ(pen.penWidth, 1);
        EXPECT_EQ(pen.penWidth2, 1);
    }
    {
        // A description without categories or ticks draws no category lines and divides
        // nothing by zero.
        Doc d(Byteseq{});
        SetUpPlot(d, 0, 100, 100, 0, 0, 0);
        d.chart().chartVariant = 2;
        d.chart().gridLine.visible = 1;
        d.chart().chartFlags = CHART_FLAG_CATEGORY_GRID | CHART_FLAG_VALUE_GRID;
        DrawGrid(d.p);
        DrawFrame(d.p);
        // The check is loose on purpose of scope: it asks that both calls return and that
        // something is drawn, not which lines.
        EXPECT_FALSE(d.rec().calls.empty());
    }
}

} // namespace
