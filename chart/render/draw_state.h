// The drawing state the instance record keeps for the length of one drawing call.
#pragma once

#include "vs_wg2.h"

#include <cstdint>

struct DrawState {
    HostPen curPen;
    HostBrush curBrush;
    double chartValue;
    HostPoint pointBuffer[128];
};
