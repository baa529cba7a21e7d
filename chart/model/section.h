// The value-axis scaling of a chart section.
#pragma once

#include "chart/model/chart_state.h"

// From `dataMax` and `dataMin` (and the plot box): `axisScaleExp`, `axisMin`, `axisMax`,
// `axisRange`, `tickCount` (2 to 10 intervals) and `zeroLineY`, the y of the value 0.
void ScaleValueAxis(ChartInfo& c);
