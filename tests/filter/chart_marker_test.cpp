// Marker shapes, drawn into a given box.
#include "chart/render/render.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace charttest;

// The items as short lines: "line x1 y1 x2 y2", "rect l t r b", "ellipse l t r b",
// "poly kind: x,y x,y ...".
std::vector<std::string> Shapes(const Recorder& rec) {
    std::vector<std::string> out;
    auto n = [](int v) { return std::to_string(v); };
    for (size_t i = 0; i < rec.calls.size(); ++i) {
        const Call& c = rec.calls[i];
        // Attributes are skipped, so these tests fix the geometry of a marker but not its pen or
        // brush.
        if (!c.item) continue;
        if (c.code == ITEM_LINE) {
            auto l = c.As<HostLine>();
            out.push_back("line " + n(l.x1) + " " + n(l.y1) + " " + n(l.x2) + " " + n(l.y2));
        } else if (c.code == ITEM_RECTANGLE || c.code == ITEM_ELLIPSE) {
            auto b = c.As<VwBox>();
            out.push_back(std::string(c.code == ITEM_RECTANGLE ? "rect " : "ellipse ") + n(b.left) +
                          " " + n(b.top) + " " + n(b.right) + " " + n(b.bottom));
        } else if (c.code == ITEM_POLY_BEGIN) {
            auto begin = c.As<HostPolyBegin>();
            // A polygon is three calls in a row: begin, points, end. The at() throws if the
            // recording stops early, so a missing call fails the test instead of reading past the
            // list.
            const Call& pts = rec.calls.at(i + 1);
            EXPECT_EQ(pts.code, ITEM_POLY_POINTS);
            EXPECT_EQ(rec.calls.at(i + 2).code, ITEM_POLY_END);
            // Each point is two 16-bit numbers, 4 bytes, and the count announced at the start must
            // match the points sent.
            EXPECT_EQ(pts.record.size(), 4u * begin.count);
            std::string s = "poly " + n(begin.kind) + ":";
            for (size_t k = 0; k + 4 <= pts.record.size(); k += 4) {
                int16_t xy[2];
                std::memcpy(xy, pts.record.data() + k, 4);
                s += " " + n(xy[0]) + "," + n(xy[1]);
            }
            out.push_back(s);
            // Together with the loop's own step this passes over the points and the end, which
            // have been dealt with here.
            i += 2;
        }
    }
    return out;
}

TEST(PutMarker, EverySymbolInItsBox) {
    // The box is 60 by 60 with its centre at 130,170, which makes the shapes easy to check: the
    // square of symbol 9 is the middle third, from 120 to 140 and 160 to 180.
    const VwBox box{100, 200, 160, 140};
    struct Case {
        uint8_t symbol;
        std::vector<std::string> shapes;
    };
    // Kind 1 outlines repeat their first point to close themselves; kind 2 shapes leave it out.
    // Symbols 0 and 11 lie just outside the known range and draw nothing.
    const Case cases[] = {
        {1, {"line 100 200 160 140", "line 160 200 100 140"}},
        {2, {"line 130 200 130 140", "line 100 170 160 170"}},
        {3, {"poly 1: 130,200 160,170 130,140 100,170 130,200"}},
        {4, {"poly 1: 100,200 160,200 160,140 100,140 100,200"}},
        {5, {"poly 2: 130,200 160,160 100,160", "poly 2: 130,140 160,180 100,180"}},
        {6,
         {"line 100 200 160 140", "line 160 200 100 140",
          "poly 2: 100,200 160,200 160,140 100,140"}},
        {7, {"poly 2: 130,200 160,170 130,140 100,170"}},
        {8, {"poly 2: 100,200 160,200 160,140 100,140"}},
        {9, {"rect 120 180 140 160"}},
        {10, {"ellipse 100 200 160 140"}},
        {0, {}},
        {11, {}},
    };
    for (const Case& c : cases) {
        Doc d(Byteseq{}, VW_FILTER_CHART);
        d.chart().series[3].markerSymbol = c.symbol;
        PutMarker(3, box, d.p);
        EXPECT_EQ(Shapes(d.rec()), c.shapes) << int{c.symbol};
    }
}

TEST(PutMarker, CentreLinesAreTheSumOfTheTruncatedHalves) {
    Doc d(Byteseq{}, VW_FILTER_CHART);
    d.chart().series[0].markerSymbol = 2;
    // Halving before adding gives x = 50 + 55 = 105, where halving the sum 212 would give 106. For
    // y both ways give 15.
    PutMarker(0, VwBox{101, 21, 111, 10}, d.p);
    EXPECT_EQ(Shapes(d.rec()),
              (std::vector<std::string>{"line 105 21 105 10", "line 101 15 111 15"}));
}

} // namespace
