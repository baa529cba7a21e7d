// Colours, pens, brushes and the three drawing helpers.  Every record goes to the host in the
// platform's byte order: attributes through HostDrawAttr, shapes through HostDrawItem.
#include "drawing.h"

namespace {

// Host colours of the chart colour values -5..15.
constexpr uint32_t kFixedColours[21] = {
    0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000,                               // -5..-1
    0x000000, 0xFF0000, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFFFF00, 0x00FFFF, 0x808080, // 0..7
    0x202020, 0x800000, 0x000080, 0x800080, 0x008000, 0x808000, 0x008080, 0xCCCCCC, // 8..15
};

// Categories as a divisor: a chart reaches the drawing with at least one, but a description
// restored from elsewhere is not trusted with a division.
int Categories(const ChartInfo& c) {
    return c.categoryCount > 0 ? c.categoryCount : 1;
}

} // namespace

void SendPoints(proc* p, uint16_t kind, const HostPoint* points, int count) {
    HostPolyBegin begin{kind, static_cast<uint16_t>(count)};
    HostDrawItem(p, ITEM_POLY_BEGIN, sizeof begin, &begin);
    HostDrawItem(p, ITEM_POLY_POINTS, static_cast<int32_t>(sizeof(HostPoint)) * count, points);
    HostDrawItem(p, ITEM_POLY_END, 0, nullptr);
}

void SendText(proc* p, int x, int y, uint16_t align, const char* text, int length) {
    enum { MAX_TEXT = 255 };
    // Head and text travel as one item, so the bytes must follow the head directly; only the head
    // and the first length bytes are sent, without a terminator.
    struct {
        HostTextItem head;
        char bytes[MAX_TEXT];
    } item{};
    if (length > MAX_TEXT) length = MAX_TEXT;
    if (length < 0) length = 0;
    item.head = HostTextItem{S16(x), S16(y), align, static_cast<uint16_t>(length)};
    for (int i = 0; i < length; ++i) item.bytes[i] = text[i];
    HostDrawItem(p, ITEM_TEXT, static_cast<int32_t>(sizeof(HostTextItem)) + length, &item);
}

uint32_t GetORBColor(int32_t colour) {
    if (colour >= -5 && colour <= 15) return kFixedColours[colour + 5];
    // Tested before the byte swap, which would turn -255 (0xFFFFFF01) into 0x01FFFF instead of
    // black.
    if (colour == -65538 || colour == -65537 || colour == -255) return 0;
    uint32_t v = static_cast<uint32_t>(colour);
    // Red and blue change places and the top byte is dropped: 0x112233 becomes 0x332211.
    return (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
}

uint16_t GetORBPenStyle(uint8_t style) {
    switch (style) {
    case 1:
        return 2;
    case 2:
    case 5:
        return 1;
    case 3:
        return 3;
    case 4:
    case 6:
        return 4;
    case 8:
        return PEN_NONE;
    default:
        return PEN_SOLID; // 0, 7, 9, 255, and the styles without a meaning
    }
}

HostPen GetORBPen(LineAttr line, proc* /*p*/) {
    HostPen pen{};
    pen.penStyle = GetORBPenStyle(line.style);
    // Only the low 16 bits count as a width; 0xFFFF reads as -1 and is drawn as width 1.
    int16_t width = S16(static_cast<int>(line.width & 0xFFFF));
    if (width == -1) width = 1;
    pen.penWidth = pen.penWidth2 = width;
    int32_t colour = static_cast<int32_t>(line.colour);
    // The colour table holds white for -3, so a line is redirected to -1, black.
    if (colour == 0 || colour == -3) colour = -1;
    pen.penColour = GetORBColor(colour);
    return pen;
}

HostBrush GetORBBrush(LineAttr fill, proc* p) {
    // Patterns 9..14 are the six hatches, 15 no fill; 0..8, 16 and the patterns without a
    // meaning fill solid.
    static constexpr uint16_t kHatchOfPattern[6] = {1, 0, 3, 2, 4, 5};
    HostBrush brush{};
    brush.brushStyle = BRUSH_SOLID;
    if (fill.style >= 9 && fill.style <= 14) {
        brush.brushStyle = BRUSH_HATCHED;
        brush.hatch = kHatchOfPattern[fill.style - 9];
    } else if (fill.style == 15) {
        brush.brushStyle = BRUSH_NONE;
    }
    int32_t colour = static_cast<int32_t>(fill.colour);
    // Colour 0 is black in the table, so a fill with it is redirected to -2, white; GetORBPen
    // takes black for the same value.
    if (colour == 0 || colour == -3) colour = -2;
    brush.brushColour = GetORBColor(colour);
    // These two attributes reach the host at once, while the brush is only returned and takes
    // effect when the caller sends it. Mode 2 stays in force afterwards, which is why the label
    // code sets mode 1 again before its texts.
    uint16_t mode = 2;
    HostDrawAttr(p, ATTR_BACK_MODE, sizeof mode, &mode);
    uint32_t back = GetORBColor(static_cast<int32_t>(fill.width));
    HostDrawAttr(p, ATTR_BACK_COLOUR, sizeof back, &back);
    return brush;
}

void DrawABox(const Attribs& attribs, const VwBox& box, proc* p) {
    DrawState& d = p->doc.draw;
    if (attribs.fill.visible)
        d.curBrush = GetORBBrush(attribs.fill, p);
    else
        d.curBrush.brushStyle = BRUSH_NONE;
    if (attribs.line.visible)
        d.curPen = GetORBPen(attribs.line, p);
    else
        d.curPen.penStyle = PEN_NONE;
    // By now curPen and curBrush have been updated even if nothing is drawn, while the host keeps
    // the pen and brush it had.
    if (!attribs.fill.visible && !attribs.line.visible) return;
    SendBrush(p, d.curBrush);
    SendPen(p, d.curPen);
    HostDrawItem(p, ITEM_RECTANGLE, sizeof box, &box);
}

void DrawFrame(proc* p) {
    const ChartInfo& c = p->section.chart;
    if (c.chartVariant != 2) {
        DrawABox(c.frameAttribs, c.plotBox, p);
        return;
    }
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    DrawState& d = p->doc.draw;
    const LineAttr& line = c.frameAttribs.line;
    if (line.visible)
        d.curPen = GetORBPen(line, p);
    else
        d.curPen.penStyle = PEN_NONE;
    if (c.frameAttribs.fill.visible || line.visible) {
        SendPen(p, d.curPen);
        SendLine(p, L, B, L, T); // the left wall's front edge
        SendLine(p, L, B, R, B); // the floor's front edge
    }
    // The back wall is shifted right and up by this depth: a plot 2400 wide with 4 categories
    // gives 2400 / 48 = 50. DrawGrid computes the same depth so that its lines lie on the wall;
    // the two formulas must change together.
    const int depth = (R - L) / (12 * Categories(c));
    VwBox back{S16(L + depth), S16(T + depth), S16(R + depth), S16(B + depth)};
    DrawABox(c.frameAttribs, back, p);
    // The receding edges, with the pen the back wall left in force.
    SendLine(p, L, T, L + depth, T + depth);
    SendLine(p, L, B, L + depth, B + depth);
    SendLine(p, R, B, R + depth, B + depth);
}

void DrawGrid(proc* p) {
    const ChartInfo& c = p->section.chart;
    const bool threeD = c.chartVariant == 2;
    if (!c.gridLine.visible && !threeD) return;
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;

    HostPen pen{};
    // With neither flag set, only the value lines of variant 2 can follow, and they take the fixed
    // pen below.
    if (c.chartFlags & (CHART_FLAG_CATEGORY_GRID | CHART_FLAG_VALUE_GRID)) {
        pen = GetORBPen(c.gridLine, p);
    } else {
        pen.penStyle = PEN_SOLID;
        pen.penWidth = pen.penWidth2 = 1;
        pen.penColour = 0x404040;
    }
    SendPen(p, pen);

    if (c.chartFlags & CHART_FLAG_CATEGORY_GRID) {
        const int n = c.categoryCount;
        // Without categories the loop draws nothing, and the test only avoids a division by zero.
        // For a width of 1000 and 4 categories, step is 250 and the lines stand 125, 375, 625 and
        // 875 right of L.
        const int step = n != 0 ? (R - L) / n : R - L;
        for (int i = 0; i < n; ++i) {
            int x = L + i * step + step / 2;
            SendLine(p, x, B, x, T);
        }
    }
    if ((c.chartFlags & CHART_FLAG_VALUE_GRID) || threeD) {
        const int d = threeD ? (R - L) / (12 * Categories(c)) : 0;
        const int ticks = c.tickCount > 0 ? c.tickCount : 1;
        const int h = (T - B) / ticks;
        // Both ends are included, so 5 ticks over a height of 1000 give six lines, 200 apart, from
        // B up to T.
        for (int i = 0; i <= ticks; ++i) {
            int y = B + i * h;
            SendLine(p, L + d, y + d, R + d, y + d);
            // Joins the line on the back wall to the same tick on the left wall's front edge.
            if (d != 0) SendLine(p, L + d, y + d, L, y);
        }
    }
}
