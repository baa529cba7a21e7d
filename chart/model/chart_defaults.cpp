// The layout and attributes every chart starts from.
#include "chart_info.h"

namespace {

// Colour indices of the first six series.
constexpr uint32_t kSeriesColours[CHART_DEFAULT_SERIES] = {1, 2, 4, 3, 6, 5};

// Takes ints so that callers can calculate freely; the results must fit 16 bits, as the casts drop
// the rest.
VwBox Box(int left, int top, int right, int bottom) {
    return VwBox{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                 static_cast<int16_t>(bottom)};
}

} // namespace

void InitChartData(proc* p) {
    ChartInfo& c = p->section.chart;
    DrawingHeader& h = c.drawingHeader;
    h.headerSize = sizeof(DrawingHeader);
    h.bounds = Box(-100, 2100, 3100, -100);
    h.unitsX = 144;
    h.unitsY = 144;
    h.headerCode = 5;
    h.backColour = 0xFFFFFF;

    // The bounds less 100 on every side.
    const int L = h.bounds.left + 100, R = h.bounds.right - 100;
    // Top is the larger number, since y grows upward. The defaults give L = 0, R = 3000, T = 2000
    // and B = 0, so dx is 75 and dy is 50.
    const int T = h.bounds.top - 100, B = h.bounds.bottom + 100;
    const int W = static_cast<int16_t>(R - L), H = static_cast<int16_t>(T - B);
    const int dx = W / 40, dy = H / 40;

    // Comes out as left 675, top 1379, right 2325, bottom 621. The legend and title boxes are
    // measured from it and the subtitle from the title, so this order must stay.
    c.plotBox = Box(L + W / 5 + dx, T - (2 * H) / 7 - dy, R - W / 5 - dx, B + (2 * H) / 7 + dy);
    c.plotBoxFromFile = 0;
    const VwBox& plot = c.plotBox;
    c.legendBox = Box(plot.right + 2 * dx, plot.top, R, plot.bottom / 2 + plot.top / 2);
    c.titleBox = Box(plot.left, T, plot.right, T - H / 7 - dy);
    const int subtitleTop = c.titleBox.bottom - 2 * dy;
    c.subtitleBox = Box(plot.left, subtitleTop, plot.right, subtitleTop - H / 7 - dy);
    c.pieCentreX = static_cast<int16_t>(L + (2 * W) / 5);
    c.pieCentreY = static_cast<int16_t>(B + H / 2);
    // The smaller radius keeps the pie within both directions: 1125 across and 950 up give 950.
    const int r1 = 2 * (W / 5) - dx, r2 = H / 2 - dy;
    c.pieRadius = static_cast<int16_t>(r1 < r2 ? r1 : r2);
    c.chartType = 0;
    c.chartVariant = 0;

    p->save.chartDone = 0;
    // Index 0 is a real series and point, so -1 marks that none has been drawn.
    p->save.lastSeriesDrawn = -1;
    p->save.lastPointDrawn = -1;
    p->save.drawStep = 0;
    p->save.pieAngle = 0;
}

// Sets only selected fields and leaves the others as they are; InitGraphIO clears the section
// beforehand when it prepares one.
void DoGraphDefaults(proc* p) {
    ChartInfo& c = p->section.chart;
    c.frameAttribs.line.width = 1;
    c.frameAttribs.line.visible = 1;
    c.legendAttribs.line.width = 1;
    c.legendAttribs.line.visible = 1;
    c.legendVisible = 1;
    c.titleStyle.visible = 1;
    c.subtitleStyle.visible = 1;
    c.xTitleStyle.visible = 1;
    c.yTitleStyle.visible = 1;
    c.chartFlags = CHART_FLAG_CATEGORY_AXIS | CHART_FLAG_VALUE_AXIS | CHART_FLAG_32;

    for (int i = 0; i < CHART_DEFAULT_SERIES; ++i) {
        SeriesInfo& s = c.series[i];
        s.barAttribs.fill.colour = kSeriesColours[i];
        s.barAttribs.fill.visible = 1;
        // The copies depend on their order: the bar's line is taken from the finished series line
        // and only then loses its colour, while slices and areas copy lineAttribs and so keep the
        // series colour in their outlines.
        s.lineAttribs.fill = s.barAttribs.fill;
        s.lineAttribs.line.colour = kSeriesColours[i];
        s.lineAttribs.line.width = 1;
        s.lineAttribs.line.visible = 1;
        s.barAttribs.line = s.lineAttribs.line;
        s.barAttribs.line.colour = static_cast<uint32_t>(-1); // no outline colour
        s.sliceAttribs = s.lineAttribs;
        s.areaAttribs = s.lineAttribs;
    }
}
