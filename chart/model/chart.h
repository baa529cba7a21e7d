// What the worksheet stream code calls to open and draw chart sections.
#pragma once

#include "interface/proc.h"

// Chooses the chart-record reader of a document: the embedded one, which follows a chart's
// stream through its worksheet records, for worksheets; the plain one, over the whole file,
// for chart files.  Called when a document is opened, after its state has been cleared.
void SelectChartReader(proc* p, bool embedded);

// Sets up the drawing section of chart `currentChart`: builds its description, gathers the
// series values that live in worksheet ranges, scales the value axis and hands the drawing
// header to the host.  Leaves `sectionName` set for a worksheet chart ("Chart " and its number)
// and `categoryCount` 0 for a chart that has nothing to draw.
void DoVectorSection(proc* p);

// Draws the current chart, continuing where an earlier call stopped.  Returns nonzero when the
// host asked to stop at a drawing step; once the chart is complete it sets `chartDone` and
// moves `currentChart` on.
int ChartDone(proc* p);
