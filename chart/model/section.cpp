// Setting up a chart's drawing section and scaling its value axis.
#include "section.h"
#include "chart.h"
#include "chart_info.h"
#include "chart_math.h"
#include "chart_reader.h"
#include "interface/hostcalls.h"
#include "series_data.h"
#include "worksheet/records.h"

#include <cstring>

namespace {

double Abs(double x) {
    return x < 0 ? -x : x;
}

int Exponent(double x) {
    return x == 0 ? -32768 : static_cast<int>(TruncToInt(mylog10(Abs(x))));
}

// The axis end for an extreme: a whole number of units, rounded away from zero.
double AxisEnd(double x, double unit) {
    return (x < 0 ? -1 : 1) * unit * myceil(Abs(x) / unit);
}

} // namespace

void ScaleValueAxis(ChartInfo& c) {
    if (c.dataMax == 0 && c.dataMin == 0) c.dataMax = 1;
    int eMax = Exponent(c.dataMax), eMin = Exponent(c.dataMin);
    int e = eMax > eMin ? eMax : eMin;
    c.axisScaleExp = Low16(e);
    double unit = mypow(10, e);
    c.axisMax = AxisEnd(c.dataMax, unit);
    c.axisMin = AxisEnd(c.dataMin, unit);
    int64_t n = Low16(TruncToInt((c.axisMax - c.axisMin) / unit));
    if (n <= 0) n = 4; // nothing to divide (or a description that makes no sense)
    while (n < 2) n *= 2;
    if (n > 10) {
        // Intervals of two units, from even ends.
        if (TruncToInt(c.axisMax / unit) % 2 != 0) c.axisMax += unit;
        if (TruncToInt(c.axisMin / unit) % 2 != 0) c.axisMin -= unit;
        n = Low16(TruncToInt((c.axisMax - c.axisMin) / unit)) / 2;
        if (n <= 0) n = 4;
    }
    c.tickCount = static_cast<int16_t>(n);
    c.axisRange = c.axisMax - c.axisMin;
    const double top = c.plotBox.top, bottom = c.plotBox.bottom;
    c.zeroLineY = Low16(TruncToInt(bottom - c.axisMin * (top - bottom) / c.axisRange));
}

void DoVectorSection(proc* p) {
    ChartInfo& c = p->section.chart;
    CharFile* f = p->doc.file;
    const bool worksheet = p->doc.filterId == VW_FILTER_WORKSHEET;
    bool found = true;
    if (worksheet) {
        found = InitGraphIO(p, true) == 0;
    } else {
        // A chart file's description starts from nothing, and its stream from the first byte.
        std::memset(&c, 0, sizeof c);
        gxseek(f, 0, VW_SEEK_SET, p);
    }
    InitChartData(p);
    if (found && f != nullptr) {
        GetChartInfo(p);
        if (c.valuesInWorksheet == 1) {
            if (const int damage = ChartRangesDamage(f, p)) HostAbort(p, damage);
            CountSeries(f, p);
            for (int i = 0; i < c.seriesCount; ++i)
                FindExtSeriesData(i, &c.series[i].rangeStart, &c.series[i].rangeEnd, f, p);
            ScanExternalData(c.seriesExtent.minStart.sheet, c.seriesExtent.maxEnd.sheet, f, p);
        }
    } else {
        // No such chart in the worksheet: the defaults alone, and no categories to draw.
        DoGraphDefaults(p);
        c.categoryCount = 0;
    }
    // No more points than a series-data record can hold.
    if (c.categoryCount > CHART_MAX_POINTS) c.categoryCount = CHART_MAX_POINTS;
    if (c.stacked) {
        c.dataMax = 0;
        c.dataMin = 0;
        for (int i = 0; i < c.seriesCount && i < CHART_MAX_SERIES; ++i) {
            c.dataMax += c.series[i].valueMax;
            if (c.series[i].valueMin < 0) c.dataMin += c.series[i].valueMin;
        }
    }
    ScaleValueAxis(c);

    // A chart without categories is passed over when another chart follows; the section that
    // is announced gets the header of the chart it shows, and only that one.
    if (c.categoryCount == 0 && p->save.currentChart + 1 < p->doc.chartCount) return;
    DrawingHeader& h = c.drawingHeader;
    const VwBox bounds = h.bounds;
    h.bounds = VwBox{Low16(bounds.left - 100), Low16(bounds.top + 100), Low16(bounds.right + 100),
                     Low16(bounds.bottom - 100)};
    HostDrawingHeader(p, &h);
    h.bounds = bounds;
}
