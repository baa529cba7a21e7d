// Chart values and number text.
#include "chart/model/chart_reader.h"
#include "chart/render/values.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using namespace charttest;

TEST(PackedNumberValue, IntegersAndScaledIntegers) {
    const std::pair<int, double> table[] = {
        {0x0006, 3},      {0xFFFE, -1},    {0x0000, 0},       {0x7FFE, 16383}, {0x8000, -16384},
        {0x0021, 10000},  {0x0023, 1000},  {0x0025, 0.1},     {0x0027, 0.01},  {0x0029, 0.001},
        {0x002B, 0.0001}, {0x00AD, 0.625}, {0x002F, 0.03125}, {0xFFF1, -5000}};
    for (auto [word, value] : table) EXPECT_DOUBLE_EQ(PackedNumberValue(word), value) << word;
}

std::string NumText(double v, int exp, int size = NUMBER_TEXT_SIZE) {
    Doc d(Byteseq{});
    d.p->doc.draw.chartValue = v;
    d.chart().axisScaleExp = static_cast<int16_t>(exp);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    int16_t n = NumberToText(buffer, size, d.p);
    EXPECT_EQ(n, static_cast<int16_t>(std::strlen(buffer)));
    for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], '#') << "written past the field at " << i;
    return buffer;
}

TEST(NumberToText, FixedForm) {
    struct Case {
        double v;
        const char* text;
    };
    for (Case k : {Case{5, "5.00"}, Case{-5, "-5.00"}, Case{12.5, "12.50"}, Case{123.4, "123"},
                   Case{-12.5, "-12"}, Case{0.5, "0.50"}, Case{1990, "1990"}, Case{7, "7.00"},
                   Case{1995, "1995"}, Case{12.75, "12.75"}, Case{-0.5, "-0.50"},
                   Case{0.001, "0.00"}, Case{9.999, "9.99"}})
        EXPECT_EQ(NumText(k.v, 0), k.text) << k.v;
    for (int exp : {-2, 0, 7}) EXPECT_EQ(NumText(1234, exp), "1234");
}

TEST(NumberToText, ZeroWhateverTheExponent) {
    for (int exp : {-100, -3, 0, 8, 300}) EXPECT_EQ(NumText(0, exp), "0");
    EXPECT_EQ(NumText(std::nan(""), 0), "0");
}

TEST(NumberToText, ScientificForms) {
    EXPECT_EQ(NumText(123456789, 8), "1.23e8");
    EXPECT_EQ(NumText(1e12, 8), "1.00e12");
    EXPECT_EQ(NumText(-250000000, 8), "-2.50e8");
    EXPECT_EQ(NumText(0.5, 8), "0.50e0");
    EXPECT_EQ(NumText(0.001, -3), "1.00e-3");
    EXPECT_EQ(NumText(-0.025, -3), "-2.50e-2");
    EXPECT_EQ(NumText(DBL_MAX, 8), "1.79e308");
}

// A fixed-form number too long for the field is written in the scientific form, so the label
// still shows its value; only a field too small even for that gets the text cut.
TEST(NumberToText, TextThatDoesNotFitTheField) {
    EXPECT_EQ(NumText(1e22, 0), std::string("1") + std::string(22, '0'));
    EXPECT_EQ(NumText(1e23, 0), "1.00e23");
    EXPECT_EQ(NumText(-1e21, 0), std::string("-1") + std::string(21, '0'));
    EXPECT_EQ(NumText(-1e22, 0), "-1.00e22");
    EXPECT_EQ(NumText(DBL_MAX, 0), "1.79e308");
    EXPECT_EQ(NumText(123.4, 0, 4), "123");
    EXPECT_EQ(NumText(1234, 0, 4), "1.2");
    EXPECT_EQ(NumText(5, 0, 4), "5.0");
    EXPECT_EQ(NumText(5, 0, 1), "");
}

// Sheet 0 holds column 1 rows 0..4 (10..14 as 10-byte numbers) and column 2 rows 0..4
// (20, 21, 22 packed, 23 a formula, 24 a formula of the other kind).
struct ValueSheet {
    Sheet s;
    std::unique_ptr<Doc> d;
    ValueSheet() {
        s.Add(Rec(256, Byteseq(60)));
        s.SheetStart(0);
        s.Add(NumberRun(0, 1, 0, 4, {{3, 0, 10}, {3, 0, 11}, {3, 0, 12}, {3, 0, 13}, {3, 0, 14}}));
        s.Add(NumberRun(0, 2, 0, 2, {{1, 0, 40}, {1, 0, 42}, {1, 0, 44}}));
        s.Add(Formula(0, 2, 3, 23));
        s.Add(Formula(0, 2, 4, 24, 776));
        s.SheetStart(1);
        s.Add(NumberRun(1, 1, 0, 0, {{3, 0, 99}}));
        s.End();
        d = std::make_unique<Doc>(s);
        ChartInfo& c = d->chart();
        c.valuesInWorksheet = 1;
        c.series[0].rangeStart = ChartCell{0, 1, 0};
        c.series[0].rangeEnd = ChartCell{0, 2, 4};
        c.series[0].hasRange = 1;
    }
    double Value(int series, int point) { return GetCellValue(series, point, d->f, d->p); }
};

TEST(GetCellValue, OrderAndClamping) {
    ValueSheet v;
    for (int order : {0, 1}) {
        v.d->chart().valueOrder = static_cast<uint8_t>(order);
        for (int point = 0; point < 14; ++point) {
            int col, row;
            if (point >= 10) {
                col = 2, row = 4; // past the range: its last cell
            } else if (order == 0) {
                col = 1 + point / 5, row = point % 5;
            } else {
                col = 1 + point % 2, row = point / 2;
            }
            EXPECT_EQ(v.Value(0, point), (col == 1 ? 10 : 20) + row) << order << " " << point;
        }
    }
    v.d->chart().valueOrder = 0;
    EXPECT_EQ(v.Value(0, 6), 21);
    v.d->chart().valueOrder = 1;
    EXPECT_EQ(v.Value(0, 6), 13);
}

TEST(GetCellValue, CellsThatGiveNothing) {
    ValueSheet v;
    ChartInfo& c = v.d->chart();
    // A range over empty cells, a series without a range, indexes out of range.
    c.series[1].rangeStart = ChartCell{0, 5, 0};
    c.series[1].rangeEnd = ChartCell{0, 5, 9};
    c.series[1].hasRange = 1;
    EXPECT_EQ(v.Value(1, 3), 0);
    // A search that met no cell at or after its own leaves the next one nothing to walk.
    EXPECT_TRUE(v.d->p->doc.draw.valueCursorValid);
    const uint32_t ended = v.d->p->doc.draw.valueCursorStart;
    EXPECT_EQ(v.Value(1, 4), 0);
    EXPECT_EQ(v.d->p->doc.draw.valueCursorStart, ended);
    EXPECT_EQ(v.Value(2, 0), 0);
    EXPECT_EQ(v.Value(-1, 0), 0);
    EXPECT_EQ(v.Value(23, 0), 0);
    EXPECT_EQ(v.Value(0, -1), 0);
    // The second sheet.
    c.series[3].rangeStart = ChartCell{1, 1, 0};
    c.series[3].rangeEnd = ChartCell{1, 1, 0};
    c.series[3].hasRange = 1;
    EXPECT_EQ(v.Value(3, 0), 99);
    // A range whose end lies before its start reads its end cell.
    c.series[4].rangeStart = ChartCell{0, 2, 4};
    c.series[4].rangeEnd = ChartCell{0, 1, 2};
    c.series[4].hasRange = 1;
    EXPECT_EQ(v.Value(4, 1), 12);
}

// Points down a long run come from where the last one's walk ended, in any order of asking.
TEST(GetCellValue, PointsDownALongRunInAnyOrder) {
    std::vector<RunCellData> cells;
    std::vector<double> expected(90, 0);
    int gap = 0;
    for (int r = 0; r < 90; ++r) {
        if (r % 5 == 4) { // left empty: the next entry's gap passes over it
            ++gap;
            continue;
        }
        const bool packed = r % 2 == 0;
        cells.push_back({packed ? 1 : 3, gap, packed ? 2.0 * r : r * 1.5});
        expected[static_cast<size_t>(r)] = packed ? r : r * 1.5;
        gap = 0;
    }
    Sheet s;
    s.Add(Rec(256, Byteseq(60)));
    s.SheetStart(0);
    s.Add(NumberRun(0, 1, 0, 89, cells));
    s.End();
    Doc d(s);
    ChartInfo& c = d.chart();
    c.valuesInWorksheet = 1;
    c.series[0].rangeStart = ChartCell{0, 1, 0};
    c.series[0].rangeEnd = ChartCell{0, 1, 89};
    c.series[0].hasRange = 1;
    std::vector<int> order;
    for (int r = 0; r < 90; ++r) order.push_back(r);                          // down the run
    for (int r = 89; r >= 0; --r) order.push_back(r);                         // up it
    for (int r = 0; r < 90; r += 7) order.insert(order.end(), {r, r / 2, r}); // back and forth
    for (int point : order)
        ASSERT_EQ(GetCellValue(0, point, d.f, d.p), expected[static_cast<size_t>(point)]) << point;
}

TEST(GetNumberValue, GapsKindsAndRunsCutShort) {
    // Rows 2 (gap 2), 3 kind 2, 4 kind 0, 7 (gap 2) packed 7.
    Byteseq run = NumberRun(0, 0, 0, 7, {{3, 2, 5.5}, {2, 0, 0}, {0, 0, 0}, {1, 2, 14}});
    Doc d(Cat({run, Formula(0, 9, 9, 1234)}));
    const int32_t cells = static_cast<int32_t>(run.size()) - 4 - 12;
    struct Case {
        int32_t remaining;
        int row;
        double value;
    };
    for (Case k : {Case{cells, 2, 5.5}, Case{cells, 0, 0}, Case{cells, 3, 0}, Case{cells, 4, 0},
                   Case{cells, 5, 0}, Case{cells, 7, 7}, Case{cells, 8, 0}, Case{0, 2, 0},
                   // The last cell cut off by the record's end, whatever follows it.
                   Case{cells - 1, 7, 0}, Case{cells - 7, 7, 0}, Case{14, 2, 0}}) {
        VwCharSeek(d.f, 16, VW_SEEK_SET);
        EXPECT_EQ(GetNumberValue(k.remaining, k.row, 0, d.f, d.p), k.value)
            << k.remaining << " " << k.row;
        EXPECT_LE(VwCharTell(d.f), 16u + static_cast<uint32_t>(k.remaining) + 1);
    }
}

Byteseq SeriesData(int s, int first, std::initializer_list<double> values) {
    Bytes b;
    b.u8(s).u16(static_cast<int>(values.size())).u16(first);
    for (double v : values) b.f64(v);
    return Rec(CREC_SERIES_DATA, b.v);
}

TEST(GetInternalValue, FromTheSeriesDataRecords) {
    Byteseq lying = SeriesData(2, 0, {1, 2});
    lying[5] = 9; // says 9 values but holds 2
    Byteseq file = Cat({Rec(CREC_FILE_HEADER, {}), SeriesData(0, 0, {1, 2, 3, 4}),
                        SeriesData(1, 0, {-1}), SeriesData(0, 4, {5, 6}), lying,
                        SeriesData(2, 3, {33}), Rec(CREC_END, {}), SeriesData(0, 6, {7})});
    Doc d(file, VW_FILTER_CHART);
    for (int point = 0; point < 8; ++point)
        EXPECT_EQ(GetInternalValue(0, point, d.f, d.p), point < 6 ? point + 1 : 0) << point;
    EXPECT_EQ(GetInternalValue(1, 0, d.f, d.p), -1);
    EXPECT_EQ(GetInternalValue(2, 1, d.f, d.p), 2);
    EXPECT_EQ(GetInternalValue(2, 2, d.f, d.p), 0) << "not read past its record";
    EXPECT_EQ(GetInternalValue(2, 3, d.f, d.p), 33);
    EXPECT_EQ(GetInternalValue(5, 0, d.f, d.p), 0);
    // Through GetCellValue for a chart whose values are in its records.
    d.chart().valuesInWorksheet = 0;
    EXPECT_EQ(GetCellValue(0, 5, d.f, d.p), 6);
}

// More series-data records than the index holds: series 1 fills it, one point per record;
// the records past it are found by walking them, the earliest record still winning.
Byteseq ManySeriesRecords() {
    Byteseq full = Rec(CREC_FILE_HEADER, {});
    for (int i = 0; i < RECORD_INDEX_SIZE; ++i) full = Cat({full, SeriesData(1, i, {100.0 + i})});
    return Cat({full, Rec(CREC_FRAME, Byteseq(3)), SeriesData(0, 5, {50, 51}),
                SeriesData(1, 3, {-3}), SeriesData(0, 0, {1, 2, 3, 4, 5, 6, 7}),
                SeriesData(1, RECORD_INDEX_SIZE, {-1, -2}), Rec(CREC_END, {})});
}

double ManyRecordsValue(int series, int point) {
    if (series == 0) return point >= 5 && point < 7 ? 50 + point - 5 : point < 7 ? point + 1 : 0;
    if (series == 1)
        return point < RECORD_INDEX_SIZE       ? 100 + point
               : point < RECORD_INDEX_SIZE + 2 ? RECORD_INDEX_SIZE - 1 - point
                                               : 0;
    return 0;
}

TEST(GetInternalValue, PastTheIndexAndInAChartOfAWorksheet) {
    const Byteseq stream = ManySeriesRecords();
    Doc file(stream, VW_FILTER_CHART);
    // The same records as a worksheet chart's stream, cut into payloads of every size.
    Sheet s;
    s.Add(Rec(256, Byteseq(60)));
    s.Charts();
    s.Add(GraphSettings{.number = 2}.Record());
    s.Add(EmbeddedChart(2, stream, {40, 1, 0, 333, 7, 2}));
    s.Add(Rec(802, {}));
    s.End();
    Doc sheet(s);
    ASSERT_EQ(InitGraphIO(sheet.p, true), 0);
    for (Doc* d : {&file, &sheet}) {
        // Forwards, then backwards: the reader's place never decides a value.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < RECORD_INDEX_SIZE + 4; ++k) {
                const int point = pass == 0 ? k : RECORD_INDEX_SIZE + 3 - k;
                for (int series : {0, 1, 2})
                    ASSERT_EQ(GetInternalValue(series, point, d->f, d->p),
                              ManyRecordsValue(series, point))
                        << series << " " << point << " pass " << pass;
            }
        }
    }
}

// A worksheet with legend names for series 0..4 of chart 3 and cells behind them.
struct LegendSheet {
    Sheet s;
    std::unique_ptr<Doc> d;
    LegendSheet() {
        s.Add(Rec(256, Byteseq(60)));
        s.Add(Names({NameEntry(1, ChartName(3, 'F')), NameEntry(2, ChartName(3, 'F' + 1)),
                     NameEntry(3, ChartName(3, 'F' + 2)), NameEntry(4, ChartName(3, 'F' + 3)),
                     NameEntry(5, ChartName(3, 'F' + 4)), NameEntry(6, ChartName(3, 'F' + 5)),
                     NameEntry(7, ChartName(3, 'F' + 6))}));
        s.Add(Ranges({RangeEntry(1, {0, 0, 1}, {0, 0, 1}), RangeEntry(2, {0, 1, 0}, {0, 1, 0}),
                      RangeEntry(3, {0, 1, 2}, {0, 1, 2}), RangeEntry(4, {0, 2, 0}, {0, 2, 0}),
                      RangeEntry(5, {1, 0, 0}, {1, 0, 0}), RangeEntry(6, {0, 1, 1}, {0, 1, 1}),
                      RangeEntry(7, {0, 7, 7}, {0, 7, 7})}));
        s.SheetStart(0);
        s.Add(NumberRun(0, 0, 0, 0, {{3, 0, 111}})); // A1: not a legend of any series
        s.Add(Text(0, 0, 1, std::string(30, 'n')));
        s.Add(NumberRun(0, 1, 0, 2, {{3, 0, 1995}, {3, 1, 7}}));
        s.Add(Formula(0, 2, 0, 2.5));
        s.Add(StringResult(0, 2, 0, "ignored"));
        s.SheetStart(1);
        s.Add(Formula(1, 0, 0, 0, 776));
        s.Add(StringResult(1, 0, 0, "Result"));
        s.End();
        d = std::make_unique<Doc>(s);
        d->chart().chartNumber = 3;
    }
};

TEST(GetSeriesName, LegendTextsFromTheWorksheet) {
    LegendSheet t;
    for (int series = 0; series < 8; ++series) GetSeriesName(series, t.d->p);
    const ChartInfo& c = t.d->chart();
    EXPECT_EQ(std::string(c.series[0].legendText), std::string(23, 'n'));
    EXPECT_STREQ(c.series[1].legendText, "1995");
    EXPECT_STREQ(c.series[2].legendText, "7.00");
    EXPECT_STREQ(c.series[3].legendText, "2.50");
    // A formula cell at the cell comes first; its value is 0.
    EXPECT_STREQ(c.series[4].legendText, "0");
    // An empty row inside a run gives "0"; a cell found nowhere leaves the text empty.
    EXPECT_STREQ(c.series[5].legendText, "0");
    EXPECT_STREQ(c.series[6].legendText, "");
    // No legend name: the text is not taken from the first cell of the sheet.
    EXPECT_STREQ(c.series[7].legendText, "");
}

TEST(GetSeriesName, OnlyForWorksheets) {
    LegendSheet t;
    t.d->p->doc.filterId = VW_FILTER_CHART;
    GetSeriesName(0, t.d->p);
    EXPECT_STREQ(t.d->chart().series[0].legendText, "");
    t.d->p->doc.filterId = VW_FILTER_WORKSHEET;
    VwCharSeek(t.d->f, 9, VW_SEEK_SET);
    GetSeriesName(6, t.d->p);
    EXPECT_EQ(VwCharTell(t.d->f), 9u) << "an unsuccessful search seeks back";
}

} // namespace
