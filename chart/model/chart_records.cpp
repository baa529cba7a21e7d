// The chart records: each record is a u16 type, a u16 body length and the body, read through
// the chart reader.  A handler reads the fields it knows; the rest of the body is skipped.
// A record shorter than its handler's fields, or one the data ends inside, ends the parsing as
// the end of the data does: nothing of it is applied, and nothing is ever read twice.
#include "chart/render/drawing.h"
#include "chart_info.h"
#include "chart_math.h"
#include "chart_reader.h"
#include "interface/hostcalls.h"

namespace {

// Handlers return the number of body bytes they consumed, which is 0 or more, so -1 cannot be
// mistaken for a count. GetChartInfo leaves its loop on it and aborts, whereas a record that is
// merely of no use (a series number out of range, say) returns its count and parsing goes on.
constexpr int SHORT_RECORD = -1;

// The reads report no failure of their own. A handler therefore takes its fields into locals, asks
// Ended() once after the last read, and only then stores them in the description. Keep that order
// in new handlers, or a record cut off halfway leaves half its values behind.
struct Parse {
    CharFile* f;
    proc* p;
    ChartInfo& c;

    // The end marker -1 comes out as 255 here, a value a real byte can have, so the result means
    // something only once Ended() has been found false.
    int U8() { return gxgetc(f, p) & 0xFF; }
    int I16() { return gGetShort(f, p); }
    uint32_t U32() { return gGetLong(f, p); }
    // Consumes four bytes although the result has 16 bits; the lengths in the handlers count four
    // for each coordinate.
    int16_t Coord() { return Low16(gGetLong(f, p)); }
    double F64() { return gGetDouble(f, p); }
    LineAttr Line() { return getLineAttribs(f, p); }
    Attribs Attr() { return getAttribs(f, p); }
    void Skip(int n) { gxseek(f, n, VW_SEEK_CUR, p); }
    bool Ended() const { return ChartDataEnded(p); }
    // Reads `count` text bytes, keeping as many as fit the field with its zero byte.
    int Text(char* field, int size, int count) {
        int n = 0;
        for (; n < count; ++n) {
            int ch = gxgetc(f, p);
            if (ch < 0) break;
            if (n < size - 1) field[n] = static_cast<char>(ch);
        }
        // Covers both cases: a text of 5 bytes gets its zero at field[5], while 32 bytes for a
        // 24-byte field keep 23 and put it at field[23]. The count returned is of bytes read, not
        // kept, so the caller's total stays in step with the stream.
        field[n < size - 1 ? n : size - 1] = '\0';
        return n;
    }
};

// The records store left, bottom, right, top, whereas VwBox is filled as left, top, right, bottom.
// Building boxes here keeps that swap in one place.
VwBox BoxLBRT(int left, int bottom, int right, int top) {
    return VwBox{Low16(left), Low16(top), Low16(right), Low16(bottom)};
}

int Background(Parse& r, int length) {
    if (length < 14) return SHORT_RECORD;
    r.Skip(10);
    uint32_t colour = r.U32();
    if (r.Ended()) return SHORT_RECORD;
    uint32_t host = GetORBColor(static_cast<int32_t>(colour));
    // A zero from GetORBColor is not used as the background; the colour for -2 takes its place.
    r.c.drawingHeader.backColour = host != 0 ? host : GetORBColor(-2);
    return 14;
}

// The fields end at byte 41 (20 + 1 + 10 + 2 + 1 + 5 + 2), yet a body under 58 is refused.
// GetChartInfo skips the bytes between.
int Frame(Parse& r, int length) {
    if (length < 58) return SHORT_RECORD;
    Attribs frame = r.Attr();
    r.Skip(1);
    LineAttr grid = r.Line();
    r.Skip(2);
    int axes = r.U8();
    r.Skip(5);
    int g1 = r.U8();
    int g2 = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    r.c.frameAttribs = frame;
    r.c.gridLine = grid;
    // Starting from 0 means this record replaces all flags set earlier, those of the worksheet
    // settings included. With axes 4, g1 1 and g2 0 the result is 8 + 16 + 2 = 26.
    uint8_t flags = 0;
    if (axes == 2 || axes == 4 || axes == 5) flags |= CHART_FLAG_CATEGORY_AXIS;
    if (axes == 3 || axes == 4 || axes == 5) flags |= CHART_FLAG_VALUE_AXIS;
    if (axes == 5) flags |= CHART_FLAG_32;
    if (g1 != 0) flags |= CHART_FLAG_CATEGORY_GRID;
    if (g2 != 0) flags |= CHART_FLAG_VALUE_GRID;
    r.c.chartFlags = flags;
    return 41;
}

// The minimum length equals the bytes read, 55. When adding or resizing a field, change the skips,
// the check and the return value together.
int Legend(Parse& r, int length) {
    if (length < 55) return SHORT_RECORD;
    Attribs box = r.Attr();
    r.Skip(1);
    Attribs entry = r.Attr();
    r.Skip(2);
    int fontStyle = r.U8();
    r.Skip(2);
    uint32_t colour = r.U32();
    int align = r.U8();
    r.Skip(3);
    int visible = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    r.c.legendAttribs = box;
    r.c.legendEntryAttribs = entry;
    r.c.legendFontStyle = static_cast<uint8_t>(fontStyle);
    r.c.legendTextColour = colour;
    r.c.legendAlign = static_cast<uint8_t>(align);
    r.c.legendVisible = static_cast<uint8_t>(visible);
    return 55;
}

int ChartType(Parse& r, int length) {
    // The worksheet's own setting of the type wins.
    if (r.c.valuesInWorksheet == 1 && r.c.chartType != 0) return 0;
    if (length < 6) return SHORT_RECORD;
    int type = r.I16();
    int variant = r.I16();
    int stacked = r.I16();
    if (r.Ended()) return SHORT_RECORD;
    if (type == 20) type = variant = 0;
    // The tests below look at the stored byte, not at the 16-bit value that was read.
    r.c.chartType = static_cast<uint8_t>(type);
    r.c.chartVariant = static_cast<uint8_t>(variant);
    r.c.stacked = static_cast<uint8_t>(stacked == 3 ? 3 : 0);
    // For type 1 the series keep their own plot styles, which PlotStyle records may then set one
    // by one. Types 2, 3, 4, 5 and 7 force one style on the whole series array, and other types
    // leave the styles alone.
    if (r.c.chartType != 1) {
        int style = -1;
        switch (r.c.chartType) {
        case 2:
            style = PLOT_AREA;
            break;
        case 3:
            // 8 contains none of the line, area and marker bits, so these series draw as bars.
            style = 8;
            break;
        case 4:
            style = PLOT_LINE | PLOT_MARKERS;
            break;
        case 5:
            style = 0;
            break;
        case 7:
            style = 8;
            break;
        default:
            break;
        }
        if (style >= 0)
            for (SeriesInfo& s : r.c.series) s.plotStyle = static_cast<uint8_t>(style);
    }
    return 6;
}

int SeriesOptions(Parse& r, int length) {
    if (length < 109) return SHORT_RECORD;
    int s = r.U8();
    r.Skip(1);
    int k = r.U8();
    int v = r.U8();
    r.Skip(38);
    Attribs bar = r.Attr();
    r.Skip(1);
    Attribs area = r.Attr();
    Attribs line = r.Attr();
    r.Skip(1);
    int marker = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    // The number is an unsigned byte, so only the upper limit needs a test. The check stands after
    // the reads so that the count returned matches what was consumed.
    if (s >= CHART_MAX_SERIES) return 105;
    SeriesInfo& si = r.c.series[s];
    // The value v is a label position only when k is 2; otherwise the series has no labels.
    si.dataLabels = static_cast<uint8_t>(k == 2 ? v : 0);
    // What the series already has (defaults, worksheet settings) wins; the record fills gaps.
    ChangeDefaultAttribs(&si.barAttribs, bar);
    ChangeDefaultAttribs(&si.areaAttribs, area);
    ChangeDefaultAttribs(&si.lineAttribs, line);
    // Unlike the attributes above, the marker is taken from the record even when the series
    // already has one.
    si.markerSymbol = static_cast<uint8_t>(marker);
    return 105;
}

int SeriesData(Parse& r, int length) {
    // From here on the chart counts as holding its own values, even if this record proves too
    // short. A ChartType record that comes later is then no longer ignored in favour of the
    // worksheet's type.
    r.c.valuesInWorksheet = 0;
    if (length < 5) return SHORT_RECORD;
    int s = r.U8();
    int count = r.I16();
    r.I16(); // the first point's index
    if (r.Ended()) return SHORT_RECORD;
    if (s >= CHART_MAX_SERIES) return 5;
    // The record holds its count of values and nothing after them: a count that disagrees
    // with the length is damage (one that claims more than the record holds ends the records).
    if (count < 0 || 5 + 8 * count < length) HostAbort(r.p, ABORT_BAD_FORM);
    if (count < 0) count = 0;
    // A body of 21 bytes has room for (21 - 5) / 8 = 2 values. A count of 2 passes, a count of 1
    // gives 13 and meets the abort above, and a count of 3 gives 29 and ends here before a value
    // is read.
    if (5 + 8 * count > length) return SHORT_RECORD;
    SeriesInfo& si = r.c.series[s];
    for (int i = 0; i < count; ++i) {
        // The values themselves are not kept; this pass takes only the counts and the extremes
        // from them.
        double x = r.F64();
        if (r.Ended()) return SHORT_RECORD;
        // A value counts once it has been read: a record that claims more than the file
        // holds adds no points beyond what it holds.
        if (r.c.seriesCount < s + 1) r.c.seriesCount = static_cast<int16_t>(s + 1);
        // The chart's count is that of its longest series: series of 3 and then 5 values leave 5,
        // in either order.
        if (r.c.categoryCount < i + 1) r.c.categoryCount = static_cast<int16_t>(i + 1);
        // The chart's maximum is tested only when the series' own maximum rises. That suffices as
        // long as dataMax is never below a series' valueMax, which holds because both are raised
        // together; the minimum works the same way.
        if (x > si.valueMax) {
            si.valueMax = x;
            if (x > r.c.dataMax) r.c.dataMax = x;
        }
        if (x < si.valueMin) {
            si.valueMin = x;
            if (x < r.c.dataMin) r.c.dataMin = x;
        }
    }
    return 5 + 8 * count;
}

int LegendText(Parse& r, int length) {
    if (length < 1) return SHORT_RECORD;
    int s = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    if (s >= CHART_MAX_SERIES) return 1;
    // Up to 32 bytes are consumed, but the field keeps 23 of them and its zero byte. A body of
    // just the series byte gives an empty text.
    int count = length - 1 < 32 ? length - 1 : 32;
    return 1 + r.Text(r.c.series[s].legendText, CHART_LABEL_SIZE, count);
}

int CategoryLabel(Parse& r, int length) {
    if (length < 4) return SHORT_RECORD;
    int index = r.I16();
    r.Skip(2);
    if (r.Ended()) return SHORT_RECORD;
    // A missing or negative index must be refused as well as one of 128 or more, since it selects
    // the row of categoryLabels to write to.
    if (index < 0 || index >= CHART_MAX_LABELS) return 4;
    int count = length - 4 < 16 ? length - 4 : 16;
    return 4 + r.Text(r.c.categoryLabels[index], CHART_LABEL_SIZE, count);
}

// Serves both axes; HandleRecord picks the target. The fields take 85 bytes of a body that must
// have at least 86.
int Axis(Parse& r, int length, AxisInfo& axis) {
    if (length < 86) return SHORT_RECORD;
    r.Skip(22);
    int fontStyle = r.U8();
    r.Skip(2);
    uint32_t colour = r.U32();
    int align = r.U8();
    r.Skip(1);
    LineAttr line = r.Line();
    r.Skip(43);
    int tick = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    axis.labelFontStyle = static_cast<uint8_t>(fontStyle);
    axis.labelColour = colour;
    axis.labelAlign = static_cast<uint8_t>(align);
    axis.axisLine = line;
    axis.tickStyle = static_cast<uint8_t>(tick);
    return 85;
}

// Shared by the title, the subtitle and both axis titles, whose style records have the same
// layout.
int TitleStyle(Parse& r, int length, TextStyle& style) {
    if (length < 32) return SHORT_RECORD;
    Attribs box = r.Attr();
    r.Skip(2);
    int fontStyle = r.U8();
    r.Skip(2);
    uint32_t colour = r.U32();
    int align = r.U8();
    r.Skip(1);
    int visible = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    style.boxAttribs = box;
    style.fontStyle = static_cast<uint8_t>(fontStyle);
    style.textColour = colour;
    style.align = static_cast<uint8_t>(align);
    style.visible = static_cast<uint16_t>(visible);
    return 32;
}

int TitleText(Parse& r, int length, char* field) {
    // There is no minimum length: an empty body clears the title. Of the 256 bytes at most that
    // are read, 127 are kept.
    return r.Text(field, CHART_TITLE_SIZE, length < 256 ? length : 256);
}

int Pie(Parse& r, int length) {
    if (length < 12) return SHORT_RECORD;
    // The three reads run from left to right because each declarator is complete before the next
    // starts. As arguments of one function call they would have no such fixed order.
    int16_t x = r.Coord(), y = r.Coord(), radius = r.Coord();
    if (r.Ended()) return SHORT_RECORD;
    r.c.pieCentreX = x;
    r.c.pieCentreY = y;
    r.c.pieRadius = radius;
    return 12;
}

// Here the record wins over what the series has, the reverse of SeriesOptions. The non-zero
// colours it leaves are then kept by ChangeDefaultAttribs if a SeriesOptions record follows.
int SeriesFill(Parse& r, int length) {
    if (length < 11) return SHORT_RECORD;
    int s = r.U8();
    r.Skip(1);
    uint32_t colour = r.U32();
    r.Skip(1);
    uint32_t style = r.U32();
    if (r.Ended()) return SHORT_RECORD;
    if (s >= CHART_MAX_SERIES) return 11;
    SeriesInfo& si = r.c.series[s];
    si.barAttribs.fill.colour = colour;
    si.barAttribs.fill.style = static_cast<uint8_t>(style & 0xFF);
    si.barAttribs.fill.width = 0xFFFFFF; // white behind a hatch
    si.barAttribs.fill.visible = 1;
    si.barAttribs.line = LineAttr{static_cast<uint32_t>(-1), 1, 7, 1};
    // The order of the copies matters. The line attributes start as the bar's and then take the
    // fill colour for their line, and the area copies that result, so the bar alone keeps the line
    // colour -1.
    si.lineAttribs = si.barAttribs;
    si.lineAttribs.line.colour = si.barAttribs.fill.colour;
    si.areaAttribs = si.lineAttribs;
    return 11;
}

int PlotStyle(Parse& r, int length) {
    if (length < 2) return SHORT_RECORD;
    int s = r.U8();
    int k = r.U8();
    if (r.Ended()) return SHORT_RECORD;
    // This depends on the chart type already being known: a plot style read before the record that
    // makes the type 1 has no effect.
    if (s >= CHART_MAX_SERIES || r.c.chartType != 1) return 2;
    uint8_t& style = r.c.series[s].plotStyle;
    if (k == 1)
        style = PLOT_LINE;
    else if (k == 2)
        style = 8;
    else if (k == 3)
        style = PLOT_AREA;
    return 2;
}

int PlotArea(Parse& r, int length) {
    if (r.c.chartType == 0 && r.c.chartVariant == 0) return 0;
    if (length < 17) return SHORT_RECORD;
    r.Skip(1);
    int left = r.Coord(), bottom = r.Coord(), right = r.Coord(), top = r.Coord();
    if (r.Ended()) return SHORT_RECORD;
    // Variant 3 gives up a fifth of the width on the right, so 0 to 1000 becomes 0 to 800. Variant
    // 2 moves every side in by a sixth, so 0 to 600 becomes 100 to 500; w and h are taken first so
    // that opposite sides move equally.
    if (r.c.chartVariant == 3) {
        right = Low16(right - (right - left) / 5);
    } else if (r.c.chartVariant == 2) {
        int w = Low16(right - left), h = Low16(top - bottom);
        right = Low16(right - w / 6);
        left = Low16(left + w / 6);
        top = Low16(top - h / 6);
        bottom = Low16(bottom + h / 6);
    }
    r.c.plotBox = BoxLBRT(left, bottom, right, top);
    // Tells Bounds to leave the plot box alone if its record comes later.
    r.c.plotBoxFromFile = 1;
    // A radius from a Pie record stands. Otherwise the pie is centred in the box as already
    // reduced, with two fifths of the shorter side as radius: 1000 by 500 gives 200.
    if (r.c.pieRadius == 0) {
        r.c.pieCentreX = Low16((right + left) / 2);
        r.c.pieCentreY = Low16((top + bottom) / 2);
        int a = (right - left) * 2 / 5, b = (top - bottom) * 2 / 5;
        r.c.pieRadius = Low16(a < b ? a : b);
    }
    return 17;
}

int Box(Parse& r, int length) {
    if (length < 20) return SHORT_RECORD;
    int kind = r.U8();
    r.Skip(3);
    int left = r.Coord(), bottom = r.Coord(), right = r.Coord(), top = r.Coord();
    if (r.Ended()) return SHORT_RECORD;
    VwBox box = BoxLBRT(left, bottom, right, top);
    switch (kind) {
    case 0:
        r.c.legendBox = box;
        // A legend box also switches the legend on, though a Legend record read afterwards sets
        // its own value.
        r.c.legendVisible = 1;
        break;
    case 1:
        r.c.titleBox = box;
        break;
    case 2:
        r.c.xTitleBox = box;
        break;
    case 3:
        r.c.yTitleBox = box;
        break;
    default:
        break;
    }
    return 20;
}

int LegendPosition(Parse& r, int length) {
    if (r.c.chartVariant != 3) return 0;
    if (length < 64) return SHORT_RECORD;
    r.Skip(32);
    int a = r.Coord(), b = r.Coord(), c = r.Coord(), d = r.Coord();
    if (r.Ended()) return SHORT_RECORD;
    // A single point; the legend drawing derives the legend box from it.
    r.c.legendBox = BoxLBRT(a, b, a, b);
    VwBox& t = r.c.titleBox;
    // Shifts the title by c across and d up without changing its size, so the title box must have
    // been read before. With c = 50, a box from 100 to 300 ends at 150 to 350.
    t = BoxLBRT(t.left + c, t.bottom + d, t.right + c, t.top + d);
    return 48;
}

int PieSlice(Parse& r, int length) {
    if (length < 21) return SHORT_RECORD;
    int s = r.U8();
    Attribs slice = r.Attr();
    if (r.Ended()) return SHORT_RECORD;
    if (s < CHART_MAX_SERIES) r.c.series[s].sliceAttribs = slice;
    return 21;
}

int Bounds(Parse& r, int length) {
    if (length < 24) return SHORT_RECORD;
    int left = r.Coord(), bottom = r.Coord(), right = r.Coord(), top = r.Coord();
    double units = r.F64();
    if (r.Ended()) return SHORT_RECORD;
    DrawingHeader& h = r.c.drawingHeader;
    h.bounds = BoxLBRT(left, bottom, right, top);
    h.unitsX = h.unitsY = static_cast<uint16_t>(TruncToInt(units) & 0xFFFF);
    // Until a plot area has been read, the plot takes the middle third of the bounds each way: 0
    // to 900 gives 300 to 600.
    if (!r.c.plotBoxFromFile) {
        int dx = (right - left) / 3, dy = (top - bottom) / 3;
        r.c.plotBox = BoxLBRT(left + dx, bottom + dy, right - dx, top - dy);
    }
    return 24;
}

// Bytes consumed, or SHORT_RECORD.
int HandleRecord(Parse& r, int type, int length) {
    ChartInfo& c = r.c;
    // CREC_END has no case of its own; it yields 0 like an unknown type, and GetChartInfo
    // recognises it after the call.
    switch (type) {
    case CREC_BACKGROUND:
        return Background(r, length);
    case CREC_FRAME:
        return Frame(r, length);
    case CREC_LEGEND:
        return Legend(r, length);
    case CREC_CHART_TYPE:
        return ChartType(r, length);
    case CREC_SERIES_OPTIONS:
        return SeriesOptions(r, length);
    case CREC_SERIES_DATA:
        return SeriesData(r, length);
    case CREC_LEGEND_TEXT:
        return LegendText(r, length);
    case CREC_CATEGORY_LABEL:
        return CategoryLabel(r, length);
    case CREC_X_AXIS:
        return Axis(r, length, c.xAxis);
    case CREC_Y_AXIS:
        return Axis(r, length, c.yAxis);
    case CREC_TITLE_STYLE:
        return TitleStyle(r, length, c.titleStyle);
    case CREC_SUBTITLE_STYLE:
        return TitleStyle(r, length, c.subtitleStyle);
    case CREC_X_TITLE_STYLE:
        return TitleStyle(r, length, c.xTitleStyle);
    case CREC_Y_TITLE_STYLE:
        return TitleStyle(r, length, c.yTitleStyle);
    case CREC_TITLE_TEXT:
        return TitleText(r, length, c.titleText);
    case CREC_SUBTITLE_TEXT:
        return TitleText(r, length, c.subtitleText);
    case CREC_X_TITLE_TEXT:
        return TitleText(r, length, c.xTitleText);
    case CREC_Y_TITLE_TEXT:
        return TitleText(r, length, c.yTitleText);
    case CREC_PIE:
        return Pie(r, length);
    case CREC_SERIES_FILL:
        return SeriesFill(r, length);
    case CREC_PLOT_STYLE:
        return PlotStyle(r, length);
    case CREC_PLOT_AREA:
        return PlotArea(r, length);
    case CREC_BOX:
        return Box(r, length);
    case CREC_LEGEND_POSITION:
        return LegendPosition(r, length);
    case CREC_PIE_SLICE:
        return PieSlice(r, length);
    case CREC_BOUNDS:
        return Bounds(r, length);
    default:
        return 0; // not read here; skipped by its length
    }
}

} // namespace

// Zero stands for "not set" in each field tested. The line's width and style and both visible
// values are never taken from the source, so the target must have them already.
void ChangeDefaultAttribs(Attribs* target, const Attribs& source) {
    if (target->line.colour == 0) target->line.colour = source.line.colour;
    if (target->fill.colour == 0) target->fill.colour = source.fill.colour;
    if (target->fill.width == 0) target->fill.width = source.fill.width;
    if (target->fill.style == 0) target->fill.style = source.fill.style;
}

void GetChartInfo(proc* p) {
    ChartInfo& c = p->section.chart;
    CharFile* f = p->doc.file;
    Parse r{f, p, c};
    if (p->doc.filterId == VW_FILTER_WORKSHEET) {
        c.valuesInWorksheet = 1;
        // Defaults come first, then the worksheet's settings, then the chart records, each layer
        // building on the one before.
        DoGraphDefaults(p);
        GetGraphAttribsAndStrings(f, p);
        c.categoryCount = CountCats(f, p);
        // A worksheet chart without chart records is complete at this point, so no end record is
        // expected.
        if (!p->doc.chartReader.hasChartData) return;
    } else {
        c.valuesInWorksheet = 0;
        DoGraphDefaults(p);
        int type, length;
        gGetRecordHead(f, p, &type, &length);
        if (type != CREC_FILE_HEADER) HostAbort(p, ABORT_BAD_FORM);
        if (length > 0) r.Skip(length);
    }
    for (;;) {
        int type, length;
        if (!gGetRecordHead(f, p, &type, &length) || r.Ended()) break;
        int used = HandleRecord(r, type, length);
        if (used == SHORT_RECORD) break;
        if (type == CREC_END) return;
        // Brings the stream to the next header: a Frame body of 58 bytes, 41 of them used, skips
        // 17. The handlers' length checks keep `used` from exceeding the length, so the move is
        // always forward.
        if (used < length) r.Skip(length - used);
    }
    // The stream ended before its end record.
    HostAbort(p, ABORT_BAD_FORM);
}
