// What the worksheet stream needs of the chart code.
#pragma once

#include "interface/proc.h"

// Selects the chart-record reader of a document: the embedded one over a worksheet's chart
// records, or the plain one over a chart file.
void SelectChartReader(proc* p, bool embedded);
// Sets up the drawing section of chart number currentChart: its description, its name and
// its drawing header.
void DoVectorSection(proc* p);
// Draws the current chart, continuing where an earlier call stopped; nonzero when the host
// asked to stop at a drawing step.  A finished chart sets chartDone and moves currentChart on.
int ChartDone(proc* p);
