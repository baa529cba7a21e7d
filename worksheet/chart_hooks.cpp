// Stand-ins for the chart code while it is being written; the chart code's own definitions
// take their place.
#include "chart/model/chart.h"

__attribute__((weak)) void SelectChartReader(proc*, bool) {}

__attribute__((weak)) void DoVectorSection(proc* p) { p->section.chart.categoryCount = 0; }

__attribute__((weak)) int ChartDone(proc* p) {
    p->save.chartDone = 1;
    ++p->save.currentChart;
    return 0;
}
