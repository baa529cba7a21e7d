// The drawing vocabulary: chart colours, line styles and fill patterns as host colours, pens
// and brushes, and the framed box, the chart frame and the grid that the chart drawing uses.
#pragma once

#include "interface/hostcalls.h"
#include "interface/proc.h"

#include <cstdint>

// ---- Sending attributes and items ------------------------------------------------------------

// A coordinate as the 16-bit field it is sent in.
inline int16_t S16(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

inline void SendPen(proc* p, const HostPen& pen) {
    HostDrawAttr(p, ATTR_PEN, sizeof pen, &pen);
}
inline void SendBrush(proc* p, const HostBrush& brush) {
    HostDrawAttr(p, ATTR_BRUSH, sizeof brush, &brush);
}
inline void SendFont(proc* p) {
    HostDrawAttr(p, ATTR_FONT, sizeof(HostFont), &p->doc.chartFont);
}
inline void SendTextColour(proc* p, uint32_t colour) {
    HostDrawAttr(p, ATTR_TEXT_COLOUR, sizeof colour, &colour);
}
// Background mode 1: texts are drawn without a background.
inline void SendTextsWithoutBackground(proc* p) {
    uint16_t mode = 1;
    HostDrawAttr(p, ATTR_BACK_MODE, sizeof mode, &mode);
}
inline void SendLine(proc* p, int x1, int y1, int x2, int y2) {
    HostLine line{S16(x1), S16(y1), S16(x2), S16(y2)};
    HostDrawItem(p, ITEM_LINE, sizeof line, &line);
}
inline void SendRectangle(proc* p, int l, int t, int r, int b) {
    VwBox box{S16(l), S16(t), S16(r), S16(b)};
    HostDrawItem(p, ITEM_RECTANGLE, sizeof box, &box);
}
// A point list: the three calls 775, 787 and 776, with nothing between them.
void SendPoints(proc* p, uint16_t kind, const HostPoint* points, int count);
// One line of text at a point; at most 255 bytes of it are sent.
void SendText(proc* p, int x, int y, uint16_t align, const char* text, int length);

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
