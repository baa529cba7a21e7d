// The texts around the plot: the four titles, the legend with its samples, and the notes the
// chart records carry (framed texts, and lines with arrowheads).
#include "chart/model/chart_math.h"
#include "chart/model/chart_reader.h"
#include "chart/render/drawing.h"
#include "chart/render/render.h"
#include "chart/render/values.h"

#include <cstring>

namespace {

// Limits both the note text ReadNoteText keeps, whose terminator can then land at index 255, and
// the length DrawATitle sends.
enum { MAX_TITLE_TEXT = 255 };

// The bound is tested before the character, so a field filled to `size` without a zero byte is not
// read past its end.
int TextLength(const char* text, int size) {
    int n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

VwBox Box(int left, int top, int right, int bottom) {
    return VwBox{S16(left), S16(top), S16(right), S16(bottom)};
}

// Makes the corners x1 >= x2, y1 >= y2 a square about their centre, of the smaller side.
void MakeSquare(int& x1, int& y1, int& x2, int& y2) {
    // The longer side shrinks and the shorter one stays. Corners (100, 50) and (40, 30) are 60 by
    // 20: the centre x is 50 + 20 = 70 and half is 10, giving x from 80 to 60.
    if (x1 - x2 < y1 - y2) {
        const int cy = y1 / 2 + y2 / 2, half = (x1 - x2) / 2;
        y1 = cy + half;
        y2 = cy - half;
    } else {
        const int cx = x1 / 2 + x2 / 2, half = (y1 - y2) / 2;
        x1 = cx + half;
        x2 = cx - half;
    }
}

// The text of legend entry i: a series' legend text (taken from the worksheet when empty) or,
// in a pie, a category label.
const char* EntryText(int i, bool pie, proc* p) {
    ChartInfo& c = p->section.chart;
    // DrawLegend does not cap a pie's entries, so those past the stored labels get an empty text
    // here.
    if (pie) return i < CHART_MAX_LABELS ? c.categoryLabels[i] : "";
    // The name found is stored in the series, so later calls skip the search. A name that stays
    // empty is looked for again at each call.
    if (c.series[i].legendText[0] == '\0') GetSeriesName(i, p);
    return c.series[i].legendText;
}

// Reads the `length` bytes of a note's text, keeping into the scratch buffer the bytes up to
// its first zero byte and at most the longest title; returns the text.
const char* ReadNoteText(int length, CharFile* f, proc* p) {
    char* text = p->doc.textScratch;
    int n = 0;
    bool ended = false;
    // The loop goes on after the zero byte or a full buffer, so that the stream ends up behind the
    // note, where the next record head is read.
    for (int i = 0; i < length; ++i) {
        const int ch = gxgetc(f, p);
        if (ch < 0) break;
        if (ch == 0) ended = true;
        if (!ended && n < MAX_TITLE_TEXT) text[n++] = static_cast<char>(ch);
    }
    text[n] = '\0';
    return text;
}

int16_t Coordinate(CharFile* f, proc* p) {
    return Low16(gGetLong(f, p));
}

// The fields are read in stored order and take 50 bytes in all. The caller checks that the length
// is at least 50, so the text length passed on is not negative.
void DrawTextNote(int length, CharFile* f, proc* p) {
    TextStyle style{};
    style.boxAttribs = getAttribs(f, p);
    gxseek(f, 2, 1, p);
    style.fontStyle = static_cast<uint8_t>(gxgetc(f, p));
    gxseek(f, 2, 1, p);
    style.textColour = gGetLong(f, p);
    style.align = static_cast<uint8_t>(gxgetc(f, p));
    gxseek(f, 1, 1, p);
    // The record stores bottom before top, unlike the order of VwBox, so these reads must stay in
    // sequence.
    const int16_t left = Coordinate(f, p), bottom = Coordinate(f, p);
    const int16_t right = Coordinate(f, p), top = Coordinate(f, p);
    gxseek(f, 3, 1, p);
    // The record has no such flag, and DrawATitle returns at once when it is zero.
    style.visible = 1;
    const char* text = ReadNoteText(length - 50, f, p);
    DrawATitle(style, VwBox{left, top, right, bottom}, text, true, p);
}

void DrawLineNote(CharFile* f, proc* p) {
    DrawState& d = p->doc.draw;
    const LineAttr line = getLineAttribs(f, p);
    const int arrows = gxgetc(f, p);
    const int ends = gxgetc(f, p);
    const int x1 = Coordinate(f, p), y1 = Coordinate(f, p);
    const int x2 = Coordinate(f, p), y2 = Coordinate(f, p);
    d.curPen = GetORBPen(line, p);
    SendPen(p, d.curPen);
    SendLine(p, x1, y1, x2, y2);
    if (arrows != 3 && arrows != 4) return;
    // A head is a twentieth of the line long and equally wide. For (0, 0) to (200, 0), dx is 10
    // and dy 0, so the head at the start is (0, 0), (10, -5), (10, 5). A line under 20 units both
    // ways gets a head shrunk to a point.
    const int dx = (x2 - x1) / 20, dy = (y2 - y1) / 20;
    if (ends & 1) {
        const HostPoint head[3] = {{S16(x1), S16(y1)},
                                   {S16(x1 + dx + dy / 2), S16(y1 + dy - dx / 2)},
                                   {S16(x1 + dx - dy / 2), S16(y1 + dy + dx / 2)}};
        SendPoints(p, POLY_CLOSED, head, 3);
    }
    if (ends & 2) {
        const HostPoint head[3] = {{S16(x2), S16(y2)},
                                   {S16(x2 - dx - dy / 2), S16(y2 - dy + dx / 2)},
                                   {S16(x2 - dx + dy / 2), S16(y2 - dy - dx / 2)}};
        SendPoints(p, POLY_CLOSED, head, 3);
    }
}

} // namespace

// With fontFromBox the font height becomes three quarters of the box height and stays in the chart
// font afterwards. Without it the height the caller has set is used, as the legend needs.
void DrawATitle(const TextStyle& style, const VwBox& box, const char* text, bool fontFromBox,
                proc* p) {
    if (!style.visible) return;
    HostFont& font = p->doc.chartFont;
    DrawABox(style.boxAttribs, box, p);
    SendTextColour(p, GetORBColor(static_cast<int32_t>(style.textColour)));
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    if (fontFromBox) font.fontHeight = S16((3 * (t - b)) / 4);
    SetFontStyle(p, style.fontStyle);
    SendFont(p);
    SendTextsWithoutBackground(p);

    int x = l, y = t;
    uint16_t align = 0;
    const uint8_t bits = style.align;
    // The bits are applied in turn and a later one overrides the position set by an earlier one,
    // while the alignment flags add up.
    if (bits & 1) align |= ALIGN_HCENTRE, x = r / 2 + l / 2;
    if (bits & 2) align |= ALIGN_RIGHT, x = r;
    if (bits & 4) x = l;
    if (bits & 8) y = t;
    // The baseline goes two fifths of the font height below the middle: for a box from 100 to 60
    // and a height of 30, y = 80 - 12 = 68.
    if (bits & 16) align |= ALIGN_BASELINE, y = t / 2 + b / 2 - 2 * (font.fontHeight / 5);
    if (bits & 32) align |= ALIGN_BOTTOM, y = b;
    // Bits 4 and 8 add no flag, so a style with just those ends up centred at the top as well.
    if (align == 0) x = r / 2 + l / 2, y = t, align = ALIGN_HCENTRE;
    SendText(p, x, y, align, text, TextLength(text, MAX_TITLE_TEXT));
}

void DrawTitles(proc* p) {
    ChartInfo& c = p->section.chart;
    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    const int H = T - B;
    const bool plain = c.chartType == 0 && c.chartVariant == 0;

    // The subtitle is placed before the title, whose default place depends on this box's height.
    // The boxes worked out here are written back to the chart.
    if (c.subtitleStyle.visible && (Degenerate(c.subtitleBox) || plain)) {
        const int bottom = T + H / 20;
        c.subtitleBox = Box(L, bottom + H / 10, R, bottom);
    }
    if (c.titleStyle.visible && (Degenerate(c.titleBox) || plain)) {
        int bottom = T + H / 20, top = bottom + H / 5;
        if (c.subtitleStyle.visible) {
            // The first line stands above the second.
            const int raise = c.subtitleBox.top - c.subtitleBox.bottom;
            // With T = 1000 and H = 800 the default subtitle spans 1040 to 1120, so the title
            // moves from 1040..1200 up to 1120..1280.
            bottom += raise, top += raise;
        }
        c.titleBox = Box(L, top, R, bottom);
    }
    if (c.xTitleStyle.visible && (Degenerate(c.xTitleBox) || c.chartType == 6 ||
                                  c.chartVariant == 2 || c.defaultAxisTitleBoxes || plain)) {
        const int top = B - H / 16;
        int bottom = top - H / 8;
        // Keeps the title inside the drawing. The lower box height also gives a smaller font, as
        // DrawATitle derives one from the other.
        if (bottom < c.drawingHeader.bounds.bottom) bottom = c.drawingHeader.bounds.bottom;
        c.xTitleBox = Box(L, top, R, bottom);
    }
    if (c.yTitleStyle.visible && (Degenerate(c.yTitleBox) || c.defaultAxisTitleBoxes || plain)) {
        const int bottom = T + H / 20;
        // The box is centred on the left edge of the plot and reaches a tenth of its width to each
        // side.
        c.yTitleBox = Box(L - (R - L) / 10, bottom + H / 10, L + (R - L) / 10, bottom);
    }

    DrawATitle(c.titleStyle, c.titleBox, c.titleText, true, p);
    DrawATitle(c.subtitleStyle, c.subtitleBox, c.subtitleText, true, p);
    if (c.chartType != CHART_TYPE_PIE) {
        DrawATitle(c.xTitleStyle, c.xTitleBox, c.xTitleText, true, p);
        DrawATitle(c.yTitleStyle, c.yTitleBox, c.yTitleText, true, p);
    }
}

// Finds the longest entry, places the box if need be, then splits it into equal rows with a sample
// in the left third and the text beside it. Entry texts are fetched twice, for measuring and for
// drawing.
void DrawLegend(proc* p) {
    ChartInfo& c = p->section.chart;
    DrawState& d = p->doc.draw;
    HostFont& font = p->doc.chartFont;
    if (!c.legendVisible) return;
    const bool pie = c.chartType == CHART_TYPE_PIE;
    int entries = pie ? c.categoryCount : c.seriesCount;
    // Outside a pie the entry number indexes the series directly, so it must stay below the
    // array's size.
    if (!pie && entries > CHART_MAX_SERIES) entries = CHART_MAX_SERIES;
    if (entries <= 0) return; // a legend of nothing draws nothing

    // Starts at 1 because the text width is divided by it below, even when all the entries are
    // empty.
    int m = 1;
    for (int i = 0; i < entries; ++i) {
        const int length = TextLength(EntryText(i, pie, p), CHART_LABEL_SIZE);
        if (length > m) m = length;
    }

    const int L = c.plotBox.left, T = c.plotBox.top, R = c.plotBox.right, B = c.plotBox.bottom;
    if (Degenerate(c.legendBox) || (c.chartType == 0 && c.chartVariant == 0)) {
        const uint16_t plotWidth = static_cast<uint16_t>(R - L);
        const uint16_t diameter = static_cast<uint16_t>(2 * static_cast<uint16_t>(c.pieRadius));
        const int w = plotWidth > diameter ? plotWidth : diameter;
        const int h = T - B;
        const uint16_t pieRight = static_cast<uint16_t>(static_cast<uint16_t>(c.pieCentreX) +
                                                        static_cast<uint16_t>(c.pieRadius));
        // A pie may reach beyond the plot box, so the legend starts right of whichever ends
        // further right, with a gap of a fifth of the larger width.
        const int left =
            (static_cast<uint16_t>(R) > pieRight ? static_cast<uint16_t>(R) : pieRight) + w / 5;
        // Allows a tenth of the plot height per character, plus two: a height of 800 and 8
        // characters give a width of 80 * 10 = 800.
        int right = left + (h / 10) * (m + 2);
        const int boundsRight = c.drawingHeader.bounds.right;
        if (S16(right) > boundsRight || S16(right) < S16(left)) right = boundsRight;
        c.legendBox = Box(left, T, right, B / 2 + T / 2);
    }

    const VwBox lb = c.legendBox;
    const int left = lb.left, right = lb.right;
    const int W = right - left;
    const int eh = (lb.top - lb.bottom) / entries;
    // The right margin is the font height in force on entry, so this must come before the height
    // is replaced below.
    VwBox text = Box(left + W / 3, lb.top, right - font.fontHeight, lb.top - eh);
    // Takes a character as half as wide as it is high. A text width of 500 with 8 characters
    // allows 125, a row of 100 allows 60, and the smaller wins.
    const int byWidth = 2 * (text.right - text.left) / m, byHeight = (3 * eh) / 5;
    font.fontHeight = S16(byWidth < byHeight ? byWidth : byHeight);

    TextStyle style{};
    style.boxAttribs = c.legendEntryAttribs;
    style.fontStyle = c.legendFontStyle;
    style.textColour = c.legendTextColour;
    style.align = c.legendAlign;
    style.visible = c.legendVisible;
    DrawABox(c.legendAttribs, c.legendBox, p);

    for (int i = 0; i < entries; ++i) {
        const int et = text.top, eb = text.bottom;
        DrawATitle(style, text, EntryText(i, pie, p), false, p);
        const SeriesInfo& s = c.series[pie ? SliceSeries(i) : i];
        const bool threeD = c.chartVariant == 2;
        // A series with both lines and markers gets both samples. One with neither gets a filled
        // square, as does each entry of a pie or of variant 2.
        if ((s.plotStyle & PLOT_LINE) && !pie && !threeD) {
            d.curPen = GetORBPen(s.lineAttribs.line, p);
            SendPen(p, d.curPen);
            SendLine(p, left + W / 4, (et + eb) / 2, left + W / 3 - W / 4, (et + eb) / 2);
        }
        if (!(s.plotStyle & (PLOT_LINE | PLOT_MARKERS)) || pie || threeD) {
            // x1 is the right side, as MakeSquare expects the larger corner first: a W of 1200
            // gives offsets 300 and 100.
            int x1 = left + W / 4, x2 = left + W / 3 - W / 4;
            int y1 = et - (et - eb) / 4, y2 = eb + (et - eb) / 4;
            MakeSquare(x1, y1, x2, y2);
            d.curPen = GetORBPen(s.areaAttribs.line, p);
            d.curBrush = GetORBBrush(s.areaAttribs.fill, p);
            SendPen(p, d.curPen);
            SendBrush(p, d.curBrush);
            SendRectangle(p, x1, y1, x2, y2);
        }
        if ((s.plotStyle & PLOT_MARKERS) && !pie && !threeD) {
            int x1 = left + W / 4, x2 = left + W / 16;
            int y1 = et - (et - eb) / 4, y2 = eb + (et - eb) / 4;
            MakeSquare(x1, y1, x2, y2);
            d.curPen = GetORBPen(s.lineAttribs.line, p);
            d.curBrush = GetORBBrush(s.lineAttribs.fill, p);
            SendPen(p, d.curPen);
            SendBrush(p, d.curBrush);
            PutMarker(i, Box(x2, y1, x1, y2), p);
        }
        text.top = S16(text.top - eh);
        text.bottom = S16(text.bottom - eh);
    }
}

// The notes are read through the chart reader from the start of the chart's records.  A note
// too short for its fields is passed over.
void DrawNotes(proc* p) {
    // Each branch of the loop must use up exactly `length` bytes, or the next head would be read
    // from the middle of a record.
    CharFile* f = p->doc.file;
    gxseek(f, 0, 0, p);
    for (;;) {
        int type, length;
        if (!gGetRecordHead(f, p, &type, &length) || ChartDataEnded(p)) return;
        if (type == CREC_NOTE && length >= 50) {
            DrawTextNote(length, f, p);
        } else if (type == CREC_NOTE2 && length >= 28) {
            DrawLineNote(f, p);
            // DrawLineNote reads 28 bytes whatever the length, so the rest is skipped here.
            gxseek(f, length - 28, 1, p);
        } else {
            gxseek(f, length, 1, p);
        }
        if (type == CREC_END) return;
    }
}
