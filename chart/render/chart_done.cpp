// The drawing of a chart section, cut into steps: after each the host may stop, and the next
// read call goes on with the step after it.  The progress (drawStep, lastSeriesDrawn,
// lastPointDrawn, pieAngle) lives in the save data, so a restored checkpoint resumes the
// drawing where it was taken.
#include "chart/model/chart.h"
#include "chart/model/chart_math.h"
#include "chart/model/chart_reader.h"
#include "chart/render/drawing.h"
#include "chart/render/render.h"
#include "chart/render/values.h"
#include "interface/exports.h"
#include "worksheet/records.h"

namespace {

constexpr uint32_t LID_COLOUR = 0x808080;  // the top of a three-dimensional bar
constexpr uint32_t SIDE_COLOUR = 0x404040; // its right side

HostBrush SolidBrush(uint32_t colour) {
    HostBrush b{};
    b.brushStyle = BRUSH_SOLID;
    b.brushColour = colour;
    return b;
}

bool IsBarSeries(const SeriesInfo& s) {
    return (s.plotStyle & (PLOT_LINE | PLOT_AREA | PLOT_MARKERS)) == 0;
}

// The y of a value above (or below) a base line.
int ValueY(int base, int height, double v, double range) {
    return static_cast<int>(TruncToInt(base + height * v / range));
}

// The pen and brush of series i in the general chart; parts not visible are not used.
void SeriesPenAndBrush(const ChartInfo& c, const SeriesInfo& s, proc* p) {
    DrawState& d = p->doc.draw;
    d.curPen.penStyle = PEN_NONE;
    d.curBrush.brushStyle = BRUSH_NONE;
    const bool lineOrMarkers = (s.plotStyle & (PLOT_LINE | PLOT_MARKERS)) != 0;
    if (lineOrMarkers && c.chartVariant != 2) {
        if (s.lineAttribs.line.visible) d.curPen = GetORBPen(s.lineAttribs.line, p);
    } else if (!IsBarSeries(s)) {
        if (s.areaAttribs.line.visible) d.curPen = GetORBPen(s.areaAttribs.line, p);
        if (s.areaAttribs.fill.visible) d.curBrush = GetORBBrush(s.areaAttribs.fill, p);
    } else {
        if (s.barAttribs.fill.visible) d.curBrush = GetORBBrush(s.barAttribs.fill, p);
        if (s.barAttribs.line.visible || c.chartVariant == 2)
            d.curPen = GetORBPen(s.barAttribs.line, p);
    }
}

// One bar of series i at category j, with its lid and side in a three-dimensional chart and
// its data label.
void DrawBar(const ChartInfo& c, int i, int j, double v, proc* p) {
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    const int n = c.categoryCount, s = c.seriesCount > 0 ? c.seriesCount : 1;
    const int slot = (R - L) / n, gap = slot / 6, width = (slot - 2 * gap) / s;
    const int x1 = L + j * slot + i * width + gap, x2 = x1 + width;
    const int y1 = c.zeroLineY, y2 = ValueY(c.zeroLineY, T - B, v, c.axisRange);
    SendRectangle(p, x1, y1, x2, y2);
    int labelY = y2;
    if (c.chartVariant == 2) {
        const int depth = gap / 2;
        const int top = y1 > y2 ? y1 : y2, bottom = y1 > y2 ? y2 : y1;
        SendBrush(p, SolidBrush(LID_COLOUR));
        const HostPoint lid[4] = {{S16(x2), S16(top)},
                                  {S16(x1), S16(top)},
                                  {S16(x1 + depth), S16(top + depth)},
                                  {S16(x2 + depth), S16(top + depth)}};
        SendPoints(p, POLY_CLOSED, lid, 4);
        SendBrush(p, SolidBrush(SIDE_COLOUR));
        const HostPoint side[4] = {{S16(x2), S16(top)},
                                   {S16(x2 + depth), S16(top + depth)},
                                   {S16(x2 + depth), S16(bottom + depth)},
                                   {S16(x2), S16(bottom)}};
        SendPoints(p, POLY_CLOSED, side, 4);
        SendBrush(p, p->doc.draw.curBrush);
        labelY = top;
    }
    if (c.series[i].dataLabels) {
        p->doc.draw.pointBuffer[2] = HostPoint{S16((x1 + x2) / 2), S16(labelY)};
        PutALabel(2, c.series[i].dataLabels, i, j, p);
    }
}

// The point list of a line or area series, gathered in the point buffer.  A list holds at most
// 126 points; a longer series is sent as several lists, each after the first beginning with the
// last point of the one before, so that the line has no gap.  Every area list is closed down to
// the zero line under its own first and last points, so the lists fill the area side by side.
class PointList {
public:
    PointList(const ChartInfo& c, bool area, proc* p) : c_(c), area_(area), p_(p) {}

    // Adds a point; returns the point buffer entry that holds it.
    int add(int x, int y) {
        HostPoint* buffer = p_->doc.draw.pointBuffer;
        if (count_ == RING) {
            send();
            buffer[0] = buffer[RING - 1];
            count_ = 1;
        }
        buffer[count_] = HostPoint{S16(x), S16(y)};
        return count_++;
    }
    void finish() {
        if (count_ >= 2) send();
    }

    enum { RING = 126 };

private:
    void send() {
        HostPoint* buffer = p_->doc.draw.pointBuffer;
        int count = count_;
        if (area_) {
            buffer[count++] = HostPoint{buffer[count_ - 1].x, c_.zeroLineY};
            buffer[count++] = HostPoint{buffer[0].x, c_.zeroLineY};
        }
        SendPoints(p_, area_ ? POLY_CLOSED : POLY_OPEN, buffer, count);
    }

    const ChartInfo& c_;
    bool area_;
    proc* p_;
    int count_ = 0;
};

// Series i of the general chart: its pen and brush, then every point as a bar or a line point,
// then its point list.
void DrawSeries(int i, CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    const SeriesInfo& s = c.series[i];
    DrawState& d = p->doc.draw;
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    const int n = c.categoryCount;
    SeriesPenAndBrush(c, s, p);
    if (c.chartType == 7) {
        d.curBrush = SolidBrush(d.curPen.penColour);
        d.curPen.penColour = 0;
    }
    SendBrush(p, d.curBrush);
    SendPen(p, d.curPen);

    const bool bars = IsBarSeries(s) || c.chartVariant == 2 || c.chartType == 7;
    const bool listed = !bars && (s.plotStyle & (PLOT_LINE | PLOT_AREA)) && n >= 2;
    const int step = n == 1 ? R - L : (R - L) / (n - 1);
    const int ring = n < PointList::RING ? n : PointList::RING;
    PointList list(c, (s.plotStyle & PLOT_AREA) != 0, p);
    for (int j = 0; j < n; ++j) {
        double v = GetCellValue(i, j, f, p);
        d.chartValue = v;
        if (bars) {
            DrawBar(c, i, j, v, p);
            continue;
        }
        const int x = L + j * step;
        const int y = ValueY(c.zeroLineY, T - B, v, c.axisRange);
        int k = j % ring;
        if (listed)
            k = list.add(x, y);
        else
            d.pointBuffer[k] = HostPoint{S16(x), S16(y)};
        if (s.dataLabels) PutALabel(k, s.dataLabels, i, j, p);
        if (s.plotStyle & PLOT_MARKERS) {
            const int m = (T - B) / 40;
            PutMarker(i, VwBox{S16(x - m), S16(y + m), S16(x + m), S16(y - m)}, p);
        }
    }
    if (listed) list.finish();
}

// The categories of a stacked chart: the bar series of category j one on top of the other.
void DrawStackedCategory(int j, CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    DrawState& d = p->doc.draw;
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    int base = c.zeroLineY;
    for (int i = 0; i < c.seriesCount && i < CHART_MAX_SERIES; ++i) {
        const SeriesInfo& s = c.series[i];
        double v = GetCellValue(i, j, f, p);
        d.chartValue = v;
        if (!IsBarSeries(s)) continue; // read, not drawn
        const int slot = (R - L) / c.categoryCount, gap = slot / 6;
        const int x1 = L + j * slot + gap, x2 = x1 + slot - 2 * gap;
        const int y1 = base, y2 = ValueY(base, T - B, v, c.axisRange);
        base = y2;
        if (s.barAttribs.fill.visible)
            d.curBrush = GetORBBrush(s.barAttribs.fill, p);
        else
            d.curBrush.brushStyle = BRUSH_NONE;
        if (s.barAttribs.line.visible)
            d.curPen = GetORBPen(s.barAttribs.line, p);
        else
            d.curPen.penStyle = PEN_NONE;
        SendBrush(p, d.curBrush);
        SendPen(p, d.curPen);
        SendRectangle(p, x1, y1, x2, y2);
        if (s.dataLabels) {
            d.pointBuffer[2] = HostPoint{S16((x1 + x2) / 2), S16(y2)};
            PutALabel(2, s.dataLabels, i, j, p);
        }
    }
}

void Finish(proc* p) {
    p->save.chartDone = 1;
    p->save.currentChart = static_cast<int16_t>(p->save.currentChart + 1);
}

} // namespace

int OfferBreak(proc* p) {
    p->save.drawFontHeight = p->doc.chartFont.fontHeight;
    return HostBreak(p, BREAK_DRAW_STEP);
}

void SetFontStyle(proc* p, uint8_t style) {
    HostFont& font = p->doc.chartFont;
    const bool plain = style == 0 || style == 51;
    font.fontFlag1 = !plain && (style & 1) ? 1 : 0;
    font.fontFlag2 = !plain && (style & 2) ? 1 : 0;
    font.fontFlag16 = !plain && (style & 16) ? 1 : 0;
}

namespace {

// Steps 0 to 3 of the general and the stacked chart: frame, grid, axes, titles.  Returns the
// host's answer at the stop it took, or 0 with drawStep at 4.
int LeadingSteps(proc* p) {
    SaveData& s = p->save;
    void (*const steps[4])(proc*) = {DrawFrame, DrawGrid, DrawAxes, DrawTitles};
    while (s.drawStep >= 0 && s.drawStep < 4) {
        steps[s.drawStep](p);
        ++s.drawStep;
        if (int answer = OfferBreak(p)) return answer;
    }
    return 0;
}

} // namespace

int DrawChart(CharFile* f, proc* p) {
    SaveData& s = p->save;
    const ChartInfo& c = p->section.chart;
    if (int answer = LeadingSteps(p)) return answer;
    int answer;
    for (;;) {
        switch (s.drawStep) {
        case 4:
        case 5:
            for (int i = s.lastSeriesDrawn + 1; i < c.seriesCount && i < CHART_MAX_SERIES; ++i) {
                s.lastSeriesDrawn = static_cast<int16_t>(i);
                DrawSeries(i, f, p);
                if ((answer = OfferBreak(p)) != 0) return answer;
            }
            s.drawStep = 10;
            break;
        case 10:
            DrawLegend(p);
            s.drawStep = 11;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        case 11:
            DrawNotes(p);
            s.drawStep = 12;
            Finish(p);
            if ((answer = OfferBreak(p)) != 0) return answer;
            return 0;
        default:
            return 0;
        }
    }
}

int DrawStackedChart(CharFile* f, proc* p) {
    SaveData& s = p->save;
    const ChartInfo& c = p->section.chart;
    if (int answer = LeadingSteps(p)) return answer;
    int answer;
    for (;;) {
        switch (s.drawStep) {
        case 4:
            for (int j = s.lastPointDrawn + 1; j < c.categoryCount; ++j) {
                s.lastPointDrawn = static_cast<int16_t>(j);
                DrawStackedCategory(j, f, p);
                if ((answer = OfferBreak(p)) != 0) return answer;
            }
            s.drawStep = 5;
            break;
        case 5:
            DrawLegend(p);
            s.drawStep = 10;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        case 10:
            DrawNotes(p);
            s.drawStep = 11;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        case 11:
            Finish(p);
            return 0;
        default:
            return 0;
        }
    }
}

// Draws as much of the current chart as the host lets it.  Every call begins with the chart
// font at a fiftieth of the plot width; a call that resumes a drawing then goes on with the
// height that was in force at the stop.
int ChartDone(proc* p) {
    ChartInfo& c = p->section.chart;
    CharFile* f = p->doc.file;
    HostFont& font = p->doc.chartFont;
    font.fontHeight = S16((c.plotBox.right - c.plotBox.left) / 50);
    SendFont(p);
    const bool resumed = p->save.drawStep != 0;
    if (resumed) font.fontHeight = p->save.drawFontHeight;

    // Values from the worksheet's cells find their records from the sheet starts themselves.
    if (c.valuesInWorksheet == 0 && p->doc.filterId == VW_FILTER_WORKSHEET) {
        InitGraphIO(p, false);
    }
    if (c.chartType == CHART_TYPE_PIE) return DrawPieChart(f, p);
    if (c.stacked) return DrawStackedChart(f, p);
    return DrawChart(f, p);
}
