// A worksheet's own chart settings (803 subtype 5), chart strings (803 subtype 6) and the
// category count of its charts.
#include "chart_info.h"
#include "chart_reader.h"
#include "series_data.h"
#include "sheet_records.h"

#include <cstring>

namespace {

// Fill pattern of a worksheet setting as a chart fill style; -1 leaves the style as it is.
int PatternStyle(int pattern) {
    // Several patterns share a style: 2 and 5 give 14, 6 and 7 give 11, 1 and 255 give 16. Because
    // 0 is a real style, callers must test for a result of 0 or more, not for non-zero.
    switch (pattern) {
    case 0:
        return 0;
    case 1:
        return 16;
    case 2:
        return 14;
    case 3:
        return 13;
    case 4:
        return 12;
    case 5:
        return 14;
    case 6:
        return 11;
    case 7:
        return 11;
    case 8:
        return 15;
    case 255:
        return 16;
    default:
        return -1;
    }
}

// Series format of a worksheet setting as a plot style; -1 leaves it as it is.
int FormatPlotStyle(int format) {
    switch (format) {
    case 0:
        return PLOT_LINE | PLOT_MARKERS;
    case 1:
        return PLOT_LINE;
    case 2:
        return PLOT_MARKERS;
    case 3:
        return 8;
    case 4:
        return PLOT_AREA;
    default:
        return -1;
    }
}

// Most cases set only what they name and leave the variant and the stacking as they were; an
// unknown byte clears type and variant. While valuesInWorksheet is 1, a non-zero type set here
// makes the ChartType record of the chart data be ignored.
void ApplyChartTypeByte(ChartInfo& c, int type) {
    switch (type) {
    case 0:
        c.chartType = 0;
        break;
    case 1:
        c.chartType = 1;
        break;
    case 2:
        c.chartType = 4;
        break;
    case 3:
        c.chartType = 1, c.stacked = 1;
        break;
    case 4:
        c.chartType = CHART_TYPE_PIE, c.chartVariant = 3;
        break;
    case 5:
        c.chartType = 7, c.chartVariant = 1;
        break;
    case 7:
        c.chartType = 1;
        break;
    case 129:
        c.chartType = 1, c.chartVariant = 2;
        break;
    case 130:
        c.chartType = 2;
        break;
    default:
        c.chartType = 0, c.chartVariant = 0;
        break;
    }
}

// The outline, line, slice and area attributes of a series follow its bar fill.
void SetUpSeriesAttribs(SeriesInfo& s) {
    s.barAttribs.fill.visible = 1;
    s.lineAttribs.fill = s.barAttribs.fill;
    s.lineAttribs.line.colour = s.barAttribs.fill.colour;
    s.lineAttribs.line.visible = 1;
    s.lineAttribs.line.width = 1;
    s.barAttribs.line.colour = static_cast<uint32_t>(-1);
    s.barAttribs.line.width = 1;
    s.barAttribs.line.visible = 1;
    // These copies come last so that they take in the line settings made above.
    s.sliceAttribs = s.lineAttribs;
    s.areaAttribs = s.lineAttribs;
}

// Used where a setting's colour byte is 0. No entry is 0, so ChangeDefaultAttribs later sees these
// fills as set and keeps them.
constexpr uint32_t kSeriesColours[CHART_DEFAULT_SERIES] = {1, 2, 4, 3, 6, 5};

// Offsets from b (the body offset m + 8, just after the variable block of m + 2 bytes) of the
// settings that are read.  The record holds m + 184 bytes after its subtype.
enum {
    // Colours, patterns and formats are runs of six bytes, one for each default series: the
    // colours, for example, lie at 20 to 25.
    SET_COLOURS = 20,
    SET_PATTERNS = 27,
    SET_GRID = 42,
    SET_TYPE = 44,
    SET_FORMATS = 66,
    SET_FLAGS = 78,
    SET_AXIS_TITLES = 79,
    SET_CATEGORY_ORDER = 83,
    SET_VALUE_ORDER = 84,
    SET_X_LABEL_COLOUR = 85,
    SET_Y_LABEL_COLOUR = 86,
    SET_READ = 87,       // bytes from b that hold the settings above
    SET_FIXED_SIZE = 184 // bytes after the subtype besides the block
};

} // namespace

// `length` excludes the subtype, which the caller has read. The result is the number of bytes
// accounted for; the early returns mean that nothing was applied.
int GetGraphAttribs(CharFile* f, int length, proc* p) {
    ChartInfo& c = p->section.chart;
    if (length < 2) return 0;
    // Both sides are compared as unsigned 16-bit numbers, so the sign of either has no influence.
    if (static_cast<uint16_t>(GetShort(f, p)) != static_cast<uint16_t>(c.chartNumber)) return 2;
    if (length < 4) return 2;
    int m = static_cast<uint16_t>(GetShort(f, p));
    const int total = m + SET_FIXED_SIZE;
    // With m = 10 the record must hold 194 bytes after its subtype. The reads reach 2 + 2 + 12 +
    // 87 = 103 of them, so they stay inside the record.
    if (length < total) return 4;
    VwCharSeek(f, m + 2, VW_SEEK_CUR);
    uint8_t s[SET_READ];
    // All settings are fetched before one is applied, so a failed read leaves the description as
    // it was.
    if (!ReadBytes(f, s, SET_READ)) return 4;

    for (int i = 0; i < CHART_DEFAULT_SERIES; ++i) {
        uint8_t colour = s[SET_COLOURS + i];
        c.series[i].barAttribs.fill.colour = colour != 0 ? colour : kSeriesColours[i];
    }
    for (int i = 0; i < CHART_DEFAULT_SERIES; ++i) {
        int style = PatternStyle(s[SET_PATTERNS + i]);
        if (style >= 0) c.series[i].barAttribs.fill.style = static_cast<uint8_t>(style);
        // Must follow the colour and the pattern, because it copies the finished bar fill to the
        // other attributes.
        SetUpSeriesAttribs(c.series[i]);
    }
    if (s[SET_GRID] & 1) c.chartFlags |= CHART_FLAG_CATEGORY_GRID;
    if (s[SET_GRID] & 2) c.chartFlags |= CHART_FLAG_VALUE_GRID;
    ApplyChartTypeByte(c, s[SET_TYPE]);
    for (int i = 0; i < CHART_DEFAULT_SERIES; ++i) {
        int style = FormatPlotStyle(s[SET_FORMATS + i]);
        if (style >= 0) c.series[i].plotStyle = static_cast<uint8_t>(style);
    }
    // 5 is CHART_FLAG_1 together with CHART_FLAG_VALUE_GRID, so the value grid can come on here
    // even if its bit in SET_GRID is clear.
    if (s[SET_FLAGS] == 0 || s[SET_FLAGS] == 2) c.chartFlags |= 5;
    c.defaultAxisTitleBoxes = s[SET_AXIS_TITLES] != 0 ? 1 : 0;
    c.categoryOrder = s[SET_CATEGORY_ORDER];
    c.valueOrder = s[SET_VALUE_ORDER];
    c.xAxis.labelColour = s[SET_X_LABEL_COLOUR];
    c.yAxis.labelColour = s[SET_Y_LABEL_COLOUR];
    return total;
}

int GetGraphStrings(CharFile* f, int length, proc* p) {
    ChartInfo& c = p->section.chart;
    if (length < 2) return 0;
    int id = GetShort(f, p);
    char* field = nullptr;
    int size = CHART_TITLE_SIZE;
    // Series ids count from 1, so id 1 goes to series[0]; the field and its size must be chosen
    // together.
    if (id >= 1 && id <= CHART_MAX_SERIES) {
        field = c.series[id - 1].legendText;
        size = CHART_LABEL_SIZE;
    } else if (id == 27) {
        field = c.xTitleText;
    } else if (id == 28) {
        field = c.yTitleText;
    } else if (id == 30) {
        field = c.titleText;
    } else if (id == 31) {
        field = c.subtitleText;
    } else {
        return 2;
    }
    if (length < 4) return 2;
    int k = GetShort(f, p);
    // Fixed part: id 2, k 2, skipped block k + 2, n 2 and chart number 1, together k + 9 bytes.
    if (k < 0 || length < k + 9) return 4;
    VwCharSeek(f, k + 2, VW_SEEK_CUR);
    int n = GetShort(f, p);
    int number = xgetc(f);
    // The record has one byte for the chart number, so only the low byte is compared: chart 258
    // matches 2.
    if (number != (static_cast<uint16_t>(c.chartNumber) & 0xFF)) return k + 9;
    if (length < k + 10) return k + 9;
    xgetc(f);
    int available = length - (k + 10);
    int count = n < 0 ? 0 : n;
    // The stored text length may exceed the record. With k = 3 and a length of 40, the text has 40
    // - 13 = 27 bytes at most.
    if (count > available) count = available;
    return k + 10 + ReadTextInto(f, field, size, count);
}

void GetGraphAttribsAndStrings(CharFile* f, proc* p) {
    uint32_t noted = VwCharTell(f);
    SheetRecord rec;
    bool first = true;
    while (FindSheetRecord(REC_CHART, first, f, p, &rec)) {
        first = false;
        if (rec.length >= 2) {
            int subtype = GetShort(f, p);
            if (subtype == CHART_SETTINGS)
                GetGraphAttribs(f, rec.length - 2, p);
            else if (subtype == CHART_STRING)
                GetGraphStrings(f, rec.length - 2, p);
        }
        // Goes by the record rather than by what the two functions consumed, so their early
        // returns cannot put the search out of step.
        SkipToRecordEnd(f, rec);
    }
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
}

namespace {

// Carries the wanted name into the walk and the range id back out. The name is four plain bytes
// without a zero at the end.
struct CategoryNameSearch {
    uint8_t name[4];
    bool found;
    uint16_t rangeId;
};

bool MatchCategoryName(const RangeNameEntry& e, void* context) {
    auto* s = static_cast<CategoryNameSearch*>(context);
    // The length test comes before the comparison, so a longer name that starts with the same four
    // bytes does not match.
    if (e.kind != 1 || e.second != 1 || e.nameLength != 4) return false;
    if (std::memcmp(e.name, s->name, 4) != 0) return false;
    s->found = true;
    s->rangeId = e.rangeId;
    return true;
}

} // namespace

int16_t CountCats(CharFile* f, proc* p) {
    uint32_t noted = VwCharTell(f);
    CategoryNameSearch search{};
    ChartRangeName(p, RANGE_CODE_CATEGORY, search.name);
    int16_t count = 0;
    ChartCell start{}, end{};
    // The name leads to a range id and the id to the cells; if either step fails the count stays
    // 0. GetChartInfo stores the result before the chart records, which may still raise it.
    if (WalkRangeNames(f, p, MatchCategoryName, &search) &&
        FindRangeById(search.rangeId, &start, &end, f, p))
        count = RangeCellCount(start, end);
    // Puts the file back where the caller had it, whether or not a range was found.
    VwCharSeek(f, static_cast<int32_t>(noted), VW_SEEK_SET);
    return count;
}
