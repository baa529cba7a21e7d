// The chart description and the chart readers' state that the instance record holds.
//
// ChartInfo lives in the section data, next to the section name, so a host that restores a
// checkpoint restores the whole description with it.  Its layout is private to this build of
// the filter (the host copies it as an opaque block), but it is pinned below so that a slip
// shows at once and the description can never outgrow its region.
#pragma once

#include "interface/vs_wg2.h"

#include <cstddef>
#include <cstdint>

enum {
    CHART_MAX_SERIES = 23,    // series records in a description
    CHART_DEFAULT_SERIES = 6, // series that get default colours and worksheet settings
    CHART_MAX_LABELS = 128,   // category labels kept
    CHART_LABEL_SIZE = 24,    // a category label or a legend text, with its zero byte
    CHART_TITLE_SIZE = 128,   // a title line, with its zero byte
    CHART_SECTION_NAME_SIZE = 16,
    CHART_MAX_POINTS = 4095 // points per series: the values one series-data record holds
};

// A cell address inside the filter: sheet, column, row, counted from 0.
struct ChartCell {
    int16_t sheet;
    int16_t col;
    int16_t row;
};

// A line or an area: `width` is the pen width of a line, the background colour of a fill.
struct LineAttr {
    uint32_t colour;
    uint32_t width;
    uint8_t style;
    uint16_t visible;
};

struct Attribs {
    LineAttr line;
    LineAttr fill;
};

// The style of one title line.
struct TextStyle {
    Attribs boxAttribs;
    uint8_t fontStyle;
    uint32_t textColour;
    uint8_t align;
    uint16_t visible;
};

struct AxisInfo {
    uint8_t labelFontStyle;
    uint32_t labelColour;
    uint8_t labelAlign;
    LineAttr axisLine;
    uint8_t tickStyle;
};

// Plot style bits of a series; a style with none of them draws bars.
enum { PLOT_LINE = 1, PLOT_AREA = 2, PLOT_MARKERS = 4 };

struct SeriesInfo {
    ChartCell rangeStart; // worksheet range of the values
    ChartCell rangeEnd;
    uint8_t hasRange;   // 1 once the worksheet names a data range for the series
    uint8_t dataLabels; // 0 none, else the label position
    Attribs barAttribs;
    Attribs areaAttribs; // also the legend swatch
    Attribs lineAttribs; // line: the series line; fill: the marker fill
    Attribs sliceAttribs;
    uint8_t markerSymbol;
    uint8_t plotStyle;
    double valueMax; // both start at 0, so the extremes always include 0
    double valueMin;
    char legendText[CHART_LABEL_SIZE];
};

// Largest end cell and smallest start cell of all series ranges.
struct SeriesExtent {
    ChartCell maxEnd;
    ChartCell minStart;
};

// Chart flag bits.
enum {
    CHART_FLAG_1 = 1,
    CHART_FLAG_CATEGORY_GRID = 2,
    CHART_FLAG_VALUE_GRID = 4,
    CHART_FLAG_CATEGORY_AXIS = 8,
    CHART_FLAG_VALUE_AXIS = 16,
    CHART_FLAG_32 = 32
};

enum { CHART_TYPE_PIE = 5 };

struct ChartInfo {
    int16_t chartNumber; // number of a worksheet chart
    SeriesInfo series[CHART_MAX_SERIES];
    uint8_t chartType;
    uint8_t chartVariant;
    uint8_t stacked;
    uint16_t defaultAxisTitleBoxes;
    uint8_t categoryOrder; // 0: category cells down each column first; else along each row
    uint8_t valueOrder;    // the same for the cells of a series range
    int16_t categoryCount; // points per series; 0: the chart has no data
    char xTitleText[CHART_TITLE_SIZE];
    char yTitleText[CHART_TITLE_SIZE];
    char titleText[CHART_TITLE_SIZE];
    char subtitleText[CHART_TITLE_SIZE];
    char categoryLabels[CHART_MAX_LABELS][CHART_LABEL_SIZE];
    DrawingHeader drawingHeader;
    VwBox legendBox;
    VwBox titleBox;
    VwBox subtitleBox;
    VwBox xTitleBox;
    VwBox yTitleBox;
    VwBox plotBox;
    uint16_t plotBoxFromFile;
    int16_t seriesCount;
    SeriesExtent seriesExtent;
    uint8_t chartFlags;
    Attribs frameAttribs;
    LineAttr gridLine;
    Attribs legendAttribs;
    Attribs legendEntryAttribs;
    uint8_t legendFontStyle;
    uint32_t legendTextColour;
    uint8_t legendAlign;
    uint8_t legendVisible;
    AxisInfo xAxis;
    AxisInfo yAxis;
    TextStyle titleStyle;
    TextStyle subtitleStyle;
    TextStyle xTitleStyle;
    TextStyle yTitleStyle;
    double dataMax;
    double dataMin;
    double axisMin;
    double axisMax;
    double axisRange;
    int16_t tickCount;
    int16_t zeroLineY;
    int16_t axisScaleExp;
    int16_t pieCentreX;
    int16_t pieCentreY;
    int16_t pieRadius;
    uint16_t valuesInWorksheet; // 1: values from worksheet ranges; 0: from the chart records
};

static_assert(sizeof(ChartCell) == 6);
static_assert(sizeof(LineAttr) == 12 && offsetof(LineAttr, style) == 8 &&
              offsetof(LineAttr, visible) == 10);
static_assert(sizeof(Attribs) == 24 && offsetof(Attribs, fill) == 12);
static_assert(sizeof(TextStyle) == 36);
static_assert(sizeof(AxisInfo) == 28);
static_assert(sizeof(SeriesInfo) == 160 && offsetof(SeriesInfo, valueMax) == 120);
static_assert(sizeof(ChartInfo) == 7728);
static_assert(sizeof(ChartInfo) + CHART_SECTION_NAME_SIZE <= VW_SECTION_DATA_SIZE,
              "the chart description and the section name fit the section data");

// Which chart-record reader is in force and where the embedded one stands.  Kept per document,
// so several documents can be read at once, interleaved or on several threads.
//
// The embedded reader walks a chart's stream through the payload of its worksheet record and
// the continuation records after it.  `payloadStart` is the file offset of the current
// payload's first byte, so the reader finds its place again whatever else moved the file.
struct ChartReaderState {
    uint32_t graphRecordTop;     // type field of the chart's first worksheet record
    int32_t graphRecordPosition; // payload bytes of the current record already consumed
    int32_t graphRecordSize;     // payload bytes in the current record; -1: no more data
    uint32_t payloadStart;       // file offset of the current payload's first byte
    uint32_t payloadOffset;      // stream offset of the current payload's first byte
    uint8_t embedded;            // 1: the embedded reader is in force, 0: the plain one
    uint8_t hasChartData;        // the embedded reader found the chart's records
    uint8_t ended;               // a read met the end of the chart data since the last rewind
    uint8_t reserved;
};

static_assert(sizeof(ChartReaderState) == 24);

// A place in a chart's stream with the reader's state there, so that a walk can go back to it
// without the embedded reader's walk through the continuation records before it.
struct ChartStreamMark {
    uint32_t at;           // stream offset; 0: no mark
    uint32_t payloadStart; // the embedded reader's state there
    int32_t size;
    int32_t position;
};

static_assert(sizeof(ChartStreamMark) == 16);
