// The drawing of a chart section, step by step: the general chart, the stacked chart and the
// pie, with their axes, titles, legend, notes, markers and data labels.
#pragma once

#include "chart/model/chart_state.h"
#include "interface/proc.h"

#include <cstdint>

// Offers the host a stop after a drawing step (HostBreak code 10); returns its answer, nonzero
// to stop.  The font height in force is kept in the save data first.
int OfferBreak(proc* p);

// Sets the chart font's three style flags from a text style byte: bits 1, 2 and 16, all clear
// for 0 and 51.
void SetFontStyle(proc* p, uint8_t style);

// Each returns 0 when it ran to its end, else the host's nonzero answer at the stop it took.
int DrawChart(CharFile* f, proc* p);
int DrawStackedChart(CharFile* f, proc* p);
int DrawPieChart(CharFile* f, proc* p);

// The category positions of the axes and the grid: the slot step and whether categories stand
// at the slot centres (bars) or at the slot edges (points).
struct CategoryLayout {
    int step;
    bool centred;
};
CategoryLayout CategoryPositions(const ChartInfo& c);

void DrawAxes(proc* p);

void DrawATitle(const TextStyle& style, const VwBox& box, const char* text, bool fontFromBox,
                proc* p);
void DrawTitles(proc* p);
void DrawLegend(proc* p);
void DrawNotes(proc* p);

void PutMarker(int series, const VwBox& box, proc* p);
void PutALabel(int entry, uint8_t position, int series, int point, proc* p);

// The series a pie slice or pie legend entry takes its attributes from: its own up to the last
// series record, then the records again from the first.
inline int SliceSeries(int slice) {
    return slice % CHART_MAX_SERIES;
}

// True for a box no record has set: no width and no height.
inline bool Degenerate(const VwBox& b) {
    return b.left == b.right && b.bottom == b.top;
}
