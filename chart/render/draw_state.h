// The drawing state the instance record keeps for the length of one drawing call.  Nothing in
// it has to survive a stop: a resumed drawing builds its pens, brushes and points again.
#pragma once

#include "interface/vs_wg2.h"

#include <cstdint>

enum { POINT_BUFFER_SIZE = 128 };

struct DrawState {
    HostPen curPen;     // the pen most recently built for a shape
    HostBrush curBrush; // the brush most recently built for a shape
    double chartValue;  // the value being plotted or labelled; NumberToText writes it
    HostPoint pointBuffer[POINT_BUFFER_SIZE];
    // Where the last worksheet value was found, so that the next point of a series continues
    // from there instead of from the start of its sheet: valid while cursorWant is at or
    // before the point sought.
    uint8_t valueCursorValid;
    uint32_t valueCursorStart;
    int16_t cursorWant[3]; // sheet, column, row of the point found last
};

static_assert(sizeof(DrawState) <= 12 + 12 + 8 + 4 * POINT_BUFFER_SIZE + 16);
