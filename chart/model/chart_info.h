// Building the chart description: the fixed defaults, a worksheet's own chart settings and
// strings, and the chart records.
#pragma once

#include "interface/proc.h"

// The default layout: drawing header, plot, legend, title and subtitle boxes, pie geometry;
// and the drawing progress reset.
void InitChartData(proc* p);
// The default attributes of the frame, legend and titles, and the colours of the first six
// series.
void DoGraphDefaults(proc* p);

// Applies the worksheet's settings record (803 subtype 5) and chart strings (803 subtype 6) of
// chart `chartNumber`.  The file position is the same before and after.
void GetGraphAttribsAndStrings(CharFile* f, proc* p);
// One settings record whose subtype has been read; `length` is the data left after the
// subtype.  Returns the bytes consumed.  A record too short for its fields changes nothing.
int GetGraphAttribs(CharFile* f, int length, proc* p);
// One chart string record whose subtype has been read; as above.
int GetGraphStrings(CharFile* f, int length, proc* p);
// Number of categories of worksheet chart `chartNumber`: the cells of its category range, or
// 0 when it has none.  The file position is the same before and after.
int16_t CountCats(CharFile* f, proc* p);

// Each of target's line colour, fill colour, fill width and fill style that is 0 takes the
// value of `source`.
void ChangeDefaultAttribs(Attribs* target, const Attribs& source);
// Reads the current chart's records into the description.  InitChartData has run and the
// chart reader is at the start of the chart's stream.
void GetChartInfo(proc* p);
