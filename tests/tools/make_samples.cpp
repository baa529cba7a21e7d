// Writes the sample files of examples/ with the fixture writer:
//   wg2-make-samples DIR
// sample.wg2: a workbook of four sheets (numbers, texts, formulas, dates and times in several
// formats, code page 850 accents) and six charts of every kind drawn from its sheet D;
// sample-chart.wg2: a stand-alone chart file whose values live in its own records.
#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using wg2fix::Address;
using wg2fix::ChartRecords;
using wg2fix::FormatRef;
using wg2fix::Worksheet;

// Format group 0.
enum Format : std::uint8_t {
    kGeneral = 0,
    kRightGeneral, // 1 general, right-aligned
    kFixed2,       // 2 fixed, 2 decimals
    kCurrency1,    // 3 currency, 1 decimal
    kPercent1,     // 4 percent, 1 decimal
    kDate,         // 5 day-month-year
    kTime,         // 6 hours, minutes, seconds, AM/PM
    kHeading,      // 7 bold, centred text
    kUserDate,     // 8 a user format: year, month, day
    kComma2,       // 9 comma, 2 decimals
    kScientific,   // 10 scientific, 3 decimals
    kNote,         // 11 italic, underlined text
    kShortTime,    // 12 hours and minutes, 24 hours
    kMonthDay,     // 13 month, day, year
    kCurrency2,    // 14 currency, 2 decimals
};

FormatRef F(Format f) {
    return {0, static_cast<std::uint8_t>(f)};
}

void Formats(Worksheet& w) {
    w.formatGroup(0, {{},
                      {.code = 0, .valueAlign = 3},
                      {.code = 3},
                      {.code = 302},
                      {.code = 402},
                      {.code = 601},
                      {.code = 606},
                      {.textAlign = 2, .attributes = 1},
                      {.code = 65533, .userFormatId = 1},
                      {.code = 203},
                      {.code = 104},
                      {.attributes = 0x12},
                      {.code = 609},
                      {.code = 604},
                      {.code = 303}});
    w.userFormat({.id = 1, .formatClass = 'Q', .pattern = {0x1A, 0x18, 0x16}});
}

// Sheet D, the data of the charts: quarters down column A, three regions across B to D.
constexpr int kSales = 3;
const char* kQuarters[] = {"Q1", "Q2", "Q3", "Q4"};

// A chart of sheet D by its worksheet settings and ranges: `type` is the worksheet's chart
// type byte, `format` each series' format byte (0 line with markers, 3 bars, 4 area).
void SalesChart(Worksheet& w, std::uint8_t number, std::uint8_t type, std::uint8_t format,
                int series, const char* title) {
    wg2fix::ChartSettings s{.chartNumber = number, .chartType = type};
    s.gridLines = 4;
    for (int i = 0; i < 6; ++i) s.seriesFormats[static_cast<std::size_t>(i)] = format;
    w.chartSettings(s);
    w.chartString({.id = wg2fix::chartStringId::Title, .chartNumber = number, .text = title});
    w.chartCategoryRange(number, {kSales, 0, 1}, {kSales, 0, 4});
    const char* regions[] = {"North", "South", "East"};
    for (int i = 0; i < series; ++i) {
        w.chartSeriesRange(number, i, {kSales, i + 1, 1}, {kSales, i + 1, 4});
        w.chartString(
            {.id = wg2fix::chartStringId::legend(i), .chartNumber = number, .text = regions[i]});
    }
}

Worksheet SampleWorkbook() {
    Worksheet w;
    Formats(w);
    w.fileDefaultWidth(9000).columnWidth(0, 0, 14000).columnWidth(1, 2, 12000);

    // Sheet A: a small ledger with formulas.
    const char* items[] = {"Item", "Paper", "Ink", "Stamps", "Envelopes", "Total"};
    for (int r = 0; r < 6; ++r) {
        w.text({0, 0, r}, items[r], r == 0 || r == 5 ? F(kHeading) : F(kGeneral));
    }
    w.text({0, 1, 0}, "Count", F(kHeading)).text({0, 2, 0}, "Price", F(kHeading));
    w.text({0, 3, 0}, "Amount", F(kHeading)).text({0, 4, 0}, "Share", F(kHeading));
    w.numbers({0, 1, 1}, {500, 12, 100, 250}, F(kRightGeneral));
    w.numbers({0, 2, 1}, {0.02, 7.5, 0.55, 0.04}, F(kCurrency2));
    const double amounts[] = {10, 90, 55, 10};
    for (int r = 0; r < 4; ++r) w.formula({0, 3, r + 1}, amounts[r], F(kCurrency1));
    w.formula({0, 3, 5}, 165, F(kCurrency1));
    w.numbers({0, 4, 1}, {0.0606, 0.5455, 0.3333, 0.0606}, F(kPercent1));
    w.formula({0, 4, 5}, 1, F(kPercent1));

    // Sheet B: dates and times, and texts with accents (code page 850).
    w.text({1, 0, 0}, "Date", F(kHeading)).text({1, 1, 0}, "Time", F(kHeading));
    w.text({1, 2, 0}, "Note", F(kHeading)).text({1, 3, 0}, "Due", F(kHeading));
    w.text({1, 4, 0}, "Opens", F(kHeading));
    w.numbers({1, 0, 1}, {36526, 36950, 45000}, F(kDate));
    w.numbers({1, 1, 1}, {0.5, 0.75, 0.3125}, F(kTime));
    w.text({1, 2, 1}, "Caf\x82 cr\x8Ame", F(kNote));
    w.formulaText({1, 2, 2}, "Stra\xE1"
                             "e");
    w.text({1, 2, 3}, std::string("A long note: ") + std::string(150, '.'));
    w.numbers({1, 3, 1}, {44927, 45292}, F(kUserDate));
    w.numbers({1, 3, 3}, {45658}, F(kMonthDay));
    w.numbers({1, 4, 1}, {0.375, 0.6875}, F(kShortTime));

    // Sheet C: measurements with gaps, large and small.
    w.text({2, 0, 0}, "Reading", F(kHeading)).text({2, 1, 0}, "Scaled", F(kHeading));
    w.numbers({2, 0, 1}, {1.5, 2.25, std::nullopt, -3.125, 1e6, 123456789.25, std::nullopt, 0});
    w.numbers({2, 1, 1}, {1234567.891, -98765.4321, 0.000123}, F(kComma2));
    w.numbers({2, 2, 1}, {6.02214076e23, -1.6e-19}, F(kScientific));

    // Sheet D: the data of the charts.
    w.text({kSales, 0, 0}, "Quarter", F(kHeading));
    const char* regions[] = {"North", "South", "East"};
    for (int c = 0; c < 3; ++c) w.text({kSales, c + 1, 0}, regions[c], F(kHeading));
    for (int r = 0; r < 4; ++r) w.text({kSales, 0, r + 1}, kQuarters[r]);
    w.numbers({kSales, 1, 1}, {120, 135, 150, 180});
    w.numbers({kSales, 2, 1}, {90, 110, 95, 130});
    w.numbers({kSales, 3, 1}, {60, 75, 85, 70});

    // Charts of every kind over sheet D.
    SalesChart(w, 1, 1, 3, 3, "Sales by quarter"); // bars
    SalesChart(w, 2, 129, 3, 3, "Sales in depth"); // three-dimensional bars
    SalesChart(w, 3, 0, 0, 2, "North and South");  // lines with markers
    wg2fix::SeriesOptions labels;
    labels.labelKind = 2;
    labels.labelPosition = 4; // above the points
    labels.marker = 7;
    w.chartStream(3, ChartRecords().seriesOptions(labels));
    SalesChart(w, 4, 0, 4, 2, "Area");             // areas
    SalesChart(w, 5, 3, 3, 3, "Stacked");          // stacked bars
    SalesChart(w, 6, 4, 3, 1, "North by quarter"); // pie
    return w;
}

wg2fix::ChartFile SampleChartFile() {
    ChartRecords r;
    r.chartType(4); // lines with markers
    r.seriesData(0, {3.5, 4.25, 2.75, 5.0, 6.5}).seriesData(1, {1.0, 2.5, 4.0, 3.0, 4.5});
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May"};
    for (int i = 0; i < 5; ++i) r.categoryLabel(static_cast<std::int16_t>(i), months[i]);
    r.legendText(0, "Rainfall").legendText(1, "Sunshine");
    r.titleText(wg2fix::Title::Main, "Weather").titleText(wg2fix::Title::Sub, "Spring");
    r.titleText(wg2fix::Title::X, "Month").titleText(wg2fix::Title::Y, "Hours");
    wg2fix::LineNote note;
    note.line.visible = 1;
    note.arrowStyle = 3;
    note.arrowEnds = 2;
    note.x1 = 2400, note.y1 = 1900, note.x2 = 2000, note.y2 = 1500;
    r.lineNote(note);
    return wg2fix::ChartFile(r);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wg2-make-samples DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    SampleWorkbook().writeFile(dir / "sample.wg2");
    SampleChartFile().writeFile(dir / "sample-chart.wg2");
    std::printf("wrote %s and %s\n", (dir / "sample.wg2").c_str(),
                (dir / "sample-chart.wg2").c_str());
    return 0;
}
