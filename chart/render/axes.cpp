// The axes of a bar, line or stacked chart: category ticks and labels along the bottom of the
// plot box, value ticks and labels along its left side, and the zero line.
#include "chart/render/drawing.h"
#include "chart/render/render.h"
#include "chart/render/values.h"

namespace {

bool TickInside(uint8_t style) {
    return style == 2 || style == 4 || style == 6;
}
bool TickOutside(uint8_t style) {
    return style == 3 || style == 4 || style == 6;
}

// The alignment of the category labels from their alignment bits; centred on the baseline
// when no bit gives one.
uint16_t CategoryLabelAlign(uint8_t bits) {
    uint16_t a = 0;
    if (bits & 1) a |= ALIGN_HCENTRE;
    if (bits & 2) a |= ALIGN_RIGHT;
    if (bits & 16) a |= ALIGN_BASELINE;
    if (bits & 32) a |= ALIGN_BOTTOM;
    return a == 0 ? ALIGN_HCENTRE | ALIGN_BASELINE : a;
}

bool AnyBarSeries(const ChartInfo& c) {
    for (int i = 0; i < c.seriesCount && i < CHART_MAX_SERIES; ++i)
        if ((c.series[i].plotStyle & (PLOT_LINE | PLOT_AREA | PLOT_MARKERS)) == 0) return true;
    return false;
}

int LabelLength(const char* label) {
    int n = 0;
    while (n < CHART_LABEL_SIZE && label[n] != '\0') ++n;
    return n;
}

} // namespace

// Bars stand in slots and are labelled at the slot centres; points stand on the slot edges,
// the first on the left side of the plot box and the last on its right.  Chart types above 7
// have no layout of their own and are laid out as type 1, by the kinds of their series.
CategoryLayout CategoryPositions(const ChartInfo& c) {
    const int width = c.plotBox.right - c.plotBox.left;
    const int n = c.categoryCount;
    if (n <= 0) return {width, false};
    bool centred;
    switch (c.chartType) {
    case 3:
    case 6:
    case 7:
        centred = true;
        break;
    case 0:
    case 2:
    case 4:
        centred = false;
        break;
    default:
        centred = AnyBarSeries(c) || c.chartVariant == 2 || n == 1;
        break;
    }
    if (centred || n == 1) return {width / n, centred};
    return {width / (n - 1), false};
}

void DrawAxes(proc* p) {
    const ChartInfo& c = p->section.chart;
    HostFont& font = p->doc.chartFont;
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    SendTextsWithoutBackground(p);
    const CategoryLayout layout = CategoryPositions(c);
    font.fontHeight = S16((T - B) / 30);

    if (c.chartFlags & CHART_FLAG_CATEGORY_AXIS) {
        SetFontStyle(p, c.xAxis.labelFontStyle);
        SendFont(p);
        SendTextColour(p, GetORBColor(static_cast<int32_t>(c.xAxis.labelColour)));
        SendPen(p, GetORBPen(c.xAxis.axisLine, p));
        const int e = (T - B) / 50;
        const uint8_t tick = c.xAxis.tickStyle;
        const int y1 = TickInside(tick) ? B + e : B;
        const int y2 = TickOutside(tick) ? B - e : B;
        const uint16_t align = CategoryLabelAlign(c.xAxis.labelAlign);
        for (int i = 0; i < c.categoryCount; ++i) {
            const int x = L + i * layout.step + (layout.centred ? layout.step / 2 : 0);
            SendLine(p, x, y1, x, y2);
            const char* label = i < CHART_MAX_LABELS ? c.categoryLabels[i] : "";
            SendText(p, x, y2 - 4 * (font.fontHeight / 3), align, label,
                     i < CHART_MAX_LABELS ? LabelLength(label) : 0);
        }
    }

    if (c.chartFlags & CHART_FLAG_VALUE_AXIS) {
        SetFontStyle(p, c.yAxis.labelFontStyle);
        SendFont(p);
        SendTextColour(p, GetORBColor(static_cast<int32_t>(c.yAxis.labelColour)));
        const HostPen pen = GetORBPen(c.yAxis.axisLine, p);
        SendPen(p, pen);
        SendPen(p, pen);
        const int ticks = c.tickCount > 0 ? c.tickCount : 1;
        const int step = (T - B) / ticks;
        const int e = (R - L) / 50;
        const uint8_t tick = c.yAxis.tickStyle;
        const int x1 = TickInside(tick) ? L + e : L;
        const int x2 = TickOutside(tick) ? L - e : L;
        char* text = p->doc.textScratch;
        for (int i = 0; i <= ticks; ++i) {
            const int y = B + i * step;
            SendLine(p, x1, y, x2, y);
            p->doc.draw.chartValue = c.axisMin + i * (c.axisRange / ticks);
            const int length = NumberToText(text, NUMBER_TEXT_SIZE, p);
            SendText(p, x2 - (2 * font.fontHeight) / 3, y - font.fontHeight / 2,
                     ALIGN_RIGHT | ALIGN_BASELINE, text, length);
        }
    }

    // The zero line, with the pen in force.
    SendLine(p, L, c.zeroLineY, R, c.zeroLineY);
}
