// The drawing of a chart section.
#include "chart/model/chart.h"

// This is where the drawing of the chart goes: frame, grid, axes, titles, the series one by
// one, legend and notes (pies with their own steps), each step offering the host a stop.
// Until it is written the chart is complete at once and draws nothing.
int ChartDone(proc* p) {
    p->save.chartDone = 1;
    p->save.currentChart = static_cast<int16_t>(p->save.currentChart + 1);
    return 0;
}
