// The drawing vocabulary: chart colours, line styles and fill patterns as host colours, pens
// and brushes, and the framed box, the chart frame and the grid that the chart drawing uses.
#pragma once

#include "interface/proc.h"

#include <cstdint>

// A chart colour value as a host colour (0x00BBGGRR byte order of the chart's RGB turned
// around).  Values -5..15 are fixed colours; -65538, -65537 and -255 are black.
uint32_t GetORBColor(int32_t colour);
// A chart line style as a host pen style: 0 solid, 1..4 broken, 5 no line.  Styles without a
// meaning of their own (10..254) draw solid lines.
uint16_t GetORBPenStyle(uint8_t style);
// The pen of a line attribute; sends nothing.  Colour 0 (and -3) is black.
HostPen GetORBPen(LineAttr line, proc* p);
// The brush of a fill attribute (colour 0 and -3 are white; `width` is the background colour
// of a hatched fill).  Sends the background mode 2 and the background colour every time.
// Patterns without a meaning of their own (above 16) fill solid.
HostBrush GetORBBrush(LineAttr fill, proc* p);

// A rectangle outlined with the attribute's line and filled with its fill; nothing at all when
// neither is visible.
void DrawABox(const Attribs& attribs, const VwBox& box, proc* p);
// The frame around the plot box: a box, or for variant 2 a three-dimensional frame with a
// back wall and receding edges.
void DrawFrame(proc* p);
// The grid lines of the plot box: at the centres of the category slots, at the value ticks.
void DrawGrid(proc* p);
