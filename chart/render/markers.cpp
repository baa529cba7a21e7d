// Markers of line series and data labels of points.
#include "chart/model/chart_reader.h"
#include "chart/render/drawing.h"
#include "chart/render/record_index.h"
#include "chart/render/render.h"
#include "chart/render/values.h"

namespace {

enum { LABEL_SIZE = 64 };

HostPoint Pt(int x, int y) {
    return HostPoint{S16(x), S16(y)};
}

// The alignment of a data label by its position; positions without one of their own are
// centred on the point, like position 5.
uint16_t LabelAlign(uint8_t position) {
    switch (position) {
    case 1:
        return ALIGN_RIGHT | ALIGN_BASELINE; // left of the point
    case 2:
        return ALIGN_LEFT | ALIGN_BASELINE; // right of the point
    case 3:
        return ALIGN_HCENTRE | ALIGN_TOP; // below
    case 4:
        return ALIGN_HCENTRE | ALIGN_BOTTOM; // above
    default:
        return ALIGN_HCENTRE | ALIGN_BASELINE; // on the point
    }
}

// The text of a label stored in the chart records for this series and point, cut to the label
// buffer; -1 when there is none.  The first record for the point wins.
int StoredLabel(int series, int point, char* text, proc* p) {
    CharFile* f = p->doc.file;
    IndexedRecord r;
    if (!FindIndexedRecord(p->section.labels, IndexedKind::dataLabel, series, point, f, p, &r))
        return -1;
    gxseekTo(f, r.at, p);
    int n = 0;
    for (int i = 0; i < r.size; ++i) {
        const int ch = gxgetc(f, p);
        if (ch < 0) break;
        if (n < LABEL_SIZE - 1) text[n++] = static_cast<char>(ch);
    }
    text[n] = '\0';
    return n;
}

} // namespace

void PutMarker(int series, const VwBox& box, proc* p) {
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    const int cx = r / 2 + l / 2, cy = t / 2 + b / 2;
    switch (p->section.chart.series[series % CHART_MAX_SERIES].markerSymbol) {
    case 1:
        SendLine(p, l, t, r, b);
        SendLine(p, r, t, l, b);
        break;
    case 2:
        SendLine(p, cx, t, cx, b);
        SendLine(p, l, cy, r, cy);
        break;
    case 3: {
        const HostPoint pts[5] = {Pt(cx, t), Pt(r, cy), Pt(cx, b), Pt(l, cy), Pt(cx, t)};
        SendPoints(p, POLY_OPEN, pts, 5);
        break;
    }
    case 4: {
        const HostPoint pts[5] = {Pt(l, t), Pt(r, t), Pt(r, b), Pt(l, b), Pt(l, t)};
        SendPoints(p, POLY_OPEN, pts, 5);
        break;
    }
    case 5: {
        const int third = (t - b) / 3;
        const HostPoint up[3] = {Pt(cx, t), Pt(r, b + third), Pt(l, b + third)};
        const HostPoint down[3] = {Pt(cx, b), Pt(r, t - third), Pt(l, t - third)};
        SendPoints(p, POLY_CLOSED, up, 3);
        SendPoints(p, POLY_CLOSED, down, 3);
        break;
    }
    case 6: {
        SendLine(p, l, t, r, b);
        SendLine(p, r, t, l, b);
        const HostPoint pts[4] = {Pt(l, t), Pt(r, t), Pt(r, b), Pt(l, b)};
        SendPoints(p, POLY_CLOSED, pts, 4);
        break;
    }
    case 7: {
        const HostPoint pts[4] = {Pt(cx, t), Pt(r, cy), Pt(cx, b), Pt(l, cy)};
        SendPoints(p, POLY_CLOSED, pts, 4);
        break;
    }
    case 8: {
        const HostPoint pts[4] = {Pt(l, t), Pt(r, t), Pt(r, b), Pt(l, b)};
        SendPoints(p, POLY_CLOSED, pts, 4);
        break;
    }
    case 9: {
        const int tw = (r - l) / 3, th = (t - b) / 3;
        SendRectangle(p, l + tw, t - th, r - tw, b + th);
        break;
    }
    case 10:
        HostDrawItem(p, ITEM_ELLIPSE, sizeof box, &box);
        break;
    default:
        break;
    }
}

void PutALabel(int entry, uint8_t position, int series, int point, proc* p) {
    const ChartInfo& c = p->section.chart;
    HostFont& font = p->doc.chartFont;
    SendTextsWithoutBackground(p);
    SetFontStyle(p, 0);
    font.fontHeight = S16((c.plotBox.right - c.plotBox.left) / 40);
    SendFont(p);
    char text[LABEL_SIZE];
    int length = c.valuesInWorksheet != 0 ? -1 : StoredLabel(series, point, text, p);
    if (length < 0) length = NumberToText(text, NUMBER_TEXT_SIZE, p);
    const HostPoint at = p->doc.draw.pointBuffer[entry];
    SendText(p, at.x, at.y, LabelAlign(position), text, length);
}
