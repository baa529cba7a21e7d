// Writes the seed corpus of the fuzz targets with the fixture writer:
//   wg2-fuzz-seeds DIR
// makes DIR/worksheet (for fuzz_worksheet) and DIR/chart (for fuzz_chart): well-formed
// documents that reach every record reader, and damaged ones that reach the failure paths
// (lengths that read negative or zero, records that claim more than the file holds, chart
// continuations that do not end, counts far beyond what the file holds).
#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace wg2fix;
namespace fs = std::filesystem;

using Seed = std::pair<const char*, std::function<ByteVector()>>;

// Each word is written through Bytes in turn, so the result holds two bytes per word and nothing
// else. The damaged seeds use it to lay out a record's type and length by hand, where the length
// need not agree with what follows.
ByteVector U16s(std::initializer_list<std::uint16_t> words) {
    Bytes b;
    for (std::uint16_t w : words) b.u16(w);
    return std::move(b).vec();
}

// ---- Chart records -------------------------------------------------------------------------

ChartRecords FullChart(std::int16_t type, std::int16_t variant, std::int16_t stacked) {
    // Only the chart type record depends on the three arguments; all other records are the same
    // for every type, so two seeds differ in how the reader treats the type and not in their data.
    // The one attribute set is shared by every box, line and area that takes one.
    const Attribs red{{0xFF0000, 1, 0, 1}, {0x00FF00, 0xFFFFFF, 9, 1}};
    ChartRecords r;
    r.background(0x00C0C0C0).bounds({0, 0, 4000, 3000}, 1440.0);
    r.frame(
        {.frame = red, .grid = {0x808080, 1, 2, 1}, .axes = 5, .categoryGrid = 1, .valueGrid = 1});
    r.legend({.box = red, .entryBox = red, .fontStyle = 1, .textColour = 3, .align = 2});
    r.chartType(type, variant, stacked);
    // Three series, numbered 0 to 2, with markers 1 to 3. Their data differ only in the first
    // value (1.5, 3 and 4.5); the rest brings a negative number, a large one, a zero and a
    // fraction into every series.
    for (std::uint8_t s = 0; s < 3; ++s) {
        r.seriesOptions({.series = s,
                         .labelKind = 2,
                         .labelPosition = 1,
                         .bar = red,
                         .area = red,
                         .line = red,
                         .marker = static_cast<std::uint8_t>(s + 1)});
        r.seriesData(s, {1.5 * (s + 1), -2.0, 1e6, 0.0, 42.25});
        r.legendText(s, "series " + std::to_string(s));
        r.dataLabel(s, 1, "label");
        r.seriesFill(s, 0x0000FF, 10 + s);
        r.plotStyle(s, static_cast<std::uint8_t>(s + 1));
        r.pieSlice(s, red);
    }
    // Five labels, 0 to 4, one for each of the five values a series has above. Change both
    // together, or the chart no longer has a label for every value.
    for (std::int16_t i = 0; i < 5; ++i) r.categoryLabel(i, "cat " + std::to_string(i));
    r.axis(Axis::X, {.labelFontStyle = 1,
                     .labelColour = 2,
                     .axisLine = {0, 1, 0, 1},
                     .values = {0, 10, 1, 0},
                     .tickStyle = 1});
    r.axis(Axis::Y, {.labelColour = 4, .values = {-5, 5, 2.5, 0}, .tickStyle = 2});
    for (Title t : {Title::Main, Title::Sub, Title::X, Title::Y}) {
        r.titleStyle(t, {.box = red, .fontStyle = 2, .textColour = 5, .align = 1});
        r.titleText(t, "title " + std::to_string(static_cast<int>(t)));
    }
    r.textNote({.box = {100, 100, 900, 400}, .text = "a note"});
    r.lineNote({.line = {0, 2, 1, 1},
                .arrowStyle = 3,
                .arrowEnds = 6,
                .x1 = 10,
                .y1 = 20,
                .x2 = 300,
                .y2 = 400});
    r.pie(2000, 1500, 800).plotArea({500, 500, 3500, 2500});
    r.box(0, {3000, 200, 3900, 900}).box(1, {100, 2700, 3900, 2950});
    r.box(2, {100, 0, 3900, 200}).box(3, {0, 100, 200, 2900});
    r.legendPosition(3100, 300, 10, -10);
    return r;
}

// Each entry pairs a file name with a function that builds the bytes. Nothing is built until Write
// calls the function, and the functions capture nothing, so the list can be returned and used
// after this call has ended.
std::vector<Seed> ChartSeeds() {
    std::vector<Seed> seeds = {
        {"bar", [] { return ChartFile(FullChart(1, 0, 0)).build(); }},
        {"bar-3d", [] { return ChartFile(FullChart(1, 2, 0)).build(); }},
        {"stacked", [] { return ChartFile(FullChart(1, 0, 3)).build(); }},
        {"line", [] { return ChartFile(FullChart(4, 0, 0)).build(); }},
        {"area", [] { return ChartFile(FullChart(2, 1, 0)).build(); }},
        {"pie", [] { return ChartFile(FullChart(5, 3, 0)).build(); }},
        {"type-20", [] { return ChartFile(FullChart(20, 1, 0)).build(); }},
        {"minimal", [] { return ChartFile().build(); }},
        {"values-only",
         [] {
             // One series of eight values and no other record asked for: no type, labels, legend
             // or titles, so the reader has to manage with what it assumes by itself.
             ChartRecords r;
             r.seriesData(0, {3, 1, 4, 1, 5, 9, 2, 6});
             return ChartFile(r).build();
         }},
        // Damage: no end record, no header, a header that claims the whole file, records of
        // length 0 and of lengths that read negative, a record that claims more than is left.
        {"no-end", [] { return ChartFile(FullChart(1, 0, 0).omitEnd()).build(); }},
        {"no-header", [] { return ChartFile(FullChart(1, 0, 0)).omitHeader().build(); }},
        {"huge-header",
         [] {
             // The usual header is left out before build(), and four hand-made bytes take its
             // place: the type word 0x0100 and a length of 0x7FFF, 32767 bytes. The normal records
             // follow directly, inside the range that length claims.
             ChartFile c(FullChart(1, 0, 0));
             c.omitHeader();
             ByteVector head = U16s({0x0100, 0x7FFF});
             ByteVector body = c.build();
             head.insert(head.end(), body.begin(), body.end());
             return head;
         }},
        {"zero-lengths",
         [] {
             // Both ends are included, so this writes 0x58 - 0x03 + 1 = 86 records in a row, each
             // with a type of its own and an empty payload. A reader that takes fixed fields
             // without looking at the length would read into the next record.
             ChartRecords r;
             for (std::uint16_t t = 0x2003; t <= 0x2058; ++t) r.record(t, {});
             return ChartFile(r).build();
         }},
        {"negative-length",
         [] {
             // The bad record stands between two good series. Its length 0xFFFF is -1 as a signed
             // 16-bit number, and a reader that added it to its position would step backwards.
             // raw() is used because the length must not be worked out from the payload.
             ChartRecords r;
             r.seriesData(0, {1, 2});
             r.raw(U16s({0x2009, 0xFFFF, 0, 0}));
             r.seriesData(1, {3});
             return ChartFile(r).build();
         }},
        {"claims-more",
         [] {
             // The record claims 0x7000, or 28672, bytes and only 20 follow. omitEnd() matters
             // here: the 20 bytes are then the last ones asked for, with no end record behind
             // them.
             ChartRecords r;
             r.seriesData(0, {1, 2});
             r.raw(U16s({0x2037, 0x7000}));
             r.raw(std::vector<std::uint8_t>(20, 'x')).omitEnd();
             return ChartFile(r).build();
         }},
        {"huge-counts",
         [] {
             // Both payloads are 1 + 2 + 2 + 8 = 13 bytes and have room for a single double, while
             // a word in each reads 32767. The second also starts from a byte of 200 and a word of
             // -5, to try values far above and below the usual ones.
             ChartRecords r;
             Bytes b;
             b.u8(0).i16(0x7FFF).i16(0).f64(1.0);
             r.record(0x2009, b.vec());
             Bytes c;
             c.u8(200).i16(-5).i16(0x7FFF).f64(2.0);
             r.record(0x2009, c.vec());
             // Indexes at the edges of a signed 16-bit number and of a byte: labels at 32767 and
             // -1, a data label on series 250 and a legend text for 255, though the chart has no
             // such series. The title of 600 characters is longer than one byte can count.
             r.categoryLabel(0x7FFF, "far").categoryLabel(-1, "before").dataLabel(250, 0x7FFF, "x");
             r.legendText(255, "none").titleText(Title::Main, std::string(600, 'T'));
             return ChartFile(r).build();
         }},
    };
    return seeds;
}

// ---- Worksheets ----------------------------------------------------------------------------

// Format group 0 and 1 with every code window, alignments, attributes and two user formats.
void Formats(Worksheet& w) {
    // The position in this list is the entry number by which cells name a format, so {0, 6} in
    // Rich is code 302 and {0, 8} is user format 1. An entry inserted in the middle shifts the
    // later ones and changes what those cells test; add new ones at the end.
    std::vector<FormatEntry> group0 = {{},
                                       {.code = 1, .valueAlign = 1},
                                       {.code = 3, .valueAlign = 2},
                                       {.code = 101, .valueAlign = 3},
                                       {.code = 64, .valueAlign = 4},
                                       {.code = 215, .valueAlign = 5},
                                       {.code = 302, .textAlign = 2, .attributes = 0x33},
                                       {.code = 402, .textAlign = 3, .attributes = 255},
                                       {.code = 65533, .userFormatId = 1},
                                       {.code = 65533, .userFormatId = 2},
                                       {.code = 65533, .userFormatId = 3},
                                       {.code = 65534, .textAlign = 4, .attributes = 0x0C}};
    // The twelve entries above are 0 to 11, so these eleven codes become entries 12 to 22; {0,
    // 13}, used in Rich, is code 601.
    for (std::uint16_t code = 600; code <= 610; ++code) group0.push_back({.code = code});
    // Codes 0, 64, 128 and so on up to 704, as entries 23 to 34: one sample at every multiple of
    // 64, which brings the group to 35 entries.
    for (int i = 0; i < 12; ++i) group0.push_back({.code = static_cast<std::uint16_t>(i * 64)});
    w.formatGroup(0, group0);
    w.formatGroup(1, {{.code = 2}, {.textAlign = 4}}, rec::Format782);
    // The ids 1 to 3 are the ones that entries 8 to 10 of group 0 refer to through userFormatId.
    // The second is given no pattern, so a cell with {0, 9} leads to a user format described by
    // its class alone.
    w.userFormat({.id = 1, .pattern = {0x1A, 0x18, 0x16, 0x10}});
    w.userFormat({.id = 2, .formatClass = 'P'});
    w.userFormat({.id = 3, .pattern = {0x10, 0x12}, .count = 1});
}

// Every cell kind on three sheets.
Worksheet Rich() {
    // Addresses are sheet, column, row. The pairs given with the cells are a format group and an
    // entry in it, so they hold only as long as Formats writes the groups in its present order.
    Worksheet w;
    Formats(w);
    w.fileDefaultWidth(9000).columnWidth(0, 0, 14000).columnWidth(0, 2, 5000, 0);
    w.sheetDefaultWidth(1, 7000).columnWidth(1, 1, -1);
    for (int sheet = 0; sheet < 3; ++sheet) {
        // The seven values run down column 0 from row 0. The nullopt is the third, so row 2 has no
        // number and the reader meets a gap within the run.
        w.numbers({sheet, 0, 0}, {1, 2.5, std::nullopt, -7, 1e10, 36526, 0.5}, {0, 1});
        // One run mixes packed, full, empty and raw entries, so the reader has to change from one
        // form to the next within a single record.
        w.numberRun({sheet, 1, 1},
                    {RunEntry::packed(0x0033, 1, {0, 2}), RunEntry::packed(0xFFF1, 0, {0, 8}),
                     RunEntry::number(0.25, 0, {0, 13}), RunEntry::empty(3),
                     RunEntry::raw(0, 0, {}, {}), RunEntry::packed(0x0014)});
        w.text({sheet, 2, 0}, "short", {0, 6});
        // The text lengths are chosen as neighbours and extremes: 128 and 129 characters differ by
        // one, 300 is more than a byte can count, and the last text is empty.
        w.text({sheet, 2, 1}, std::string(128, 'a'), {0, 7});
        w.text({sheet, 2, 2}, std::string(129, 'b'), {1, 1});
        w.text({sheet, 2, 3}, std::string(300, 'c'));
        w.text({sheet, 2, 4}, "");
        w.formulaText({sheet, 3, 0}, "result", {0, 6});
        w.formula({sheet, 3, 1}, 42.0, {0, 9});
        w.formula({.at = {sheet, 3, 2},
                   .value = ext10(-2.5),
                   .format = {0, 10},
                   .code = {1, 2, 3},
                   .type = rec::Formula776});
        // The value is a marker for a string result instead of a number, and formula() is used,
        // not formulaText(), so no text is supplied with it here. The next cell is the ordinary
        // case, with a text of 300 characters.
        w.formula({sheet, 3, 3}, stringResultMarker(0xFF));
        w.formulaText({sheet, 3, 4}, std::string(300, 'r'));
        w.blank({sheet, 4, 2});
    }
    return w;
}

// Charts from worksheet ranges and from chart records carried in the worksheet.
Worksheet WithCharts() {
    // Labels stand in column 0 and numbers in column 1, both at rows 1 to 3, with a second set of
    // numbers on sheet 1. The ranges below name these cells by address, so a cell that moves needs
    // its ranges moved too.
    Worksheet w;
    w.text({0, 0, 1}, "North").text({0, 0, 2}, "South").text({0, 0, 3}, "East");
    w.numbers({0, 1, 1}, {12, 30, 18});
    w.numbers({1, 1, 1}, {-4, 0.5, 2000});
    w.chartSettings({.chartNumber = 7,
                     .seriesColours = {1, 2, 3, 0, 0, 0},
                     .fillPatterns = {0, 1, 2, 3, 4, 8},
                     .gridLines = 6,
                     .chartType = 1,
                     .seriesFormats = {0, 1, 2, 3, 4, 5},
                     .axisTitles = 1});
    w.chartString({.id = chartStringId::Title, .chartNumber = 7, .text = "Regions"});
    w.chartString({.id = chartStringId::Subtitle, .chartNumber = 7, .text = "by quarter"});
    w.chartString({.id = chartStringId::XTitle, .chartNumber = 7, .text = "x"});
    w.chartString({.id = chartStringId::YTitle, .chartNumber = 7, .text = "y"});
    w.chartString({.id = chartStringId::legend(0), .chartNumber = 7, .text = "first"});
    // Everything with the number 7 belongs to one chart. This range reads North, South, East;
    // series 0 pairs them with 12, 30, 18, and series 1 takes -4, 0.5, 2000 from the other sheet.
    // The legend of series 0 is the string "first", that of series 1 the cell holding "South".
    w.chartCategoryRange(7, {0, 0, 1}, {0, 0, 3});
    w.chartSeriesRange(7, 0, {0, 1, 1}, {0, 1, 3});
    w.chartSeriesRange(7, 1, {1, 1, 1}, {1, 1, 3});
    w.chartLegendCell(7, 1, {0, 0, 2});
    // A pie and a stacked bar chart over the same ranges, and a chart with no categories.
    w.chartSettings({.chartNumber = 3, .chartType = 4});
    w.chartCategoryRange(3, {0, 0, 1}, {0, 0, 3});
    w.chartSeriesRange(3, 0, {0, 1, 1}, {0, 1, 3});
    w.chartSettings({.chartNumber = 4, .chartType = 3});
    w.chartCategoryRange(4, {0, 0, 1}, {0, 0, 3});
    w.chartSeriesRange(4, 0, {0, 1, 1}, {0, 1, 3});
    w.chartSeriesRange(4, 1, {1, 1, 1}, {1, 1, 3});
    w.chartSettings({.chartNumber = 5, .chartType = 5});
    w.chartSettings({.chartNumber = 105, .chartType = 129});
    w.chartStream(105, FullChart(1, 0, 0), 7);
    w.chartSettings({.chartNumber = 9, .chartType = 130, .categoryOrder = 1, .valueOrder = 1});
    // These ranges cross sheets, unlike the ones above. The categories cover 2 sheets, 2 columns
    // and 3 rows, 12 cells, and the series 2 sheets and 3 rows, 6 cells. The series has number 6
    // although none comes before it.
    w.chartCategoryRange(9, {0, 0, 1}, {1, 1, 3});
    w.chartSeriesRange(9, 6, {0, 1, 1}, {1, 1, 3});
    w.namedRange("plain", {0, 0, 0}, {0, 3, 3});
    return w;
}

std::vector<Seed> WorksheetSeeds() {
    std::vector<Seed> seeds = {
        {"rich", [] { return Rich().build(); }},
        {"charts", [] { return WithCharts().build(); }},
        {"one-cell",
         [] {
             Worksheet w;
             w.text({0, 0, 0}, "a");
             return w.build();
         }},
        {"sparse",
         [] {
             Worksheet w;
             // Sheet 0 has cells at column 0 row 5 and at column 7 rows 0, 12 and 13; sheet 1 has
             // none; sheet 2 has column 3, rows 2 to 11. The reader must cope with empty columns,
             // gaps in a column and a sheet without cells.
             w.text({0, 0, 5}, "x").text({0, 7, 0}, "y").numbers({0, 7, 12}, {9, 8});
             w.numbers({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
             return w.build();
         }},
        {"protected",
         [] {
             Worksheet w;
             w.password(0x1234).text({0, 0, 0}, "secret");
             return w.build();
         }},
        {"info",
         [] {
             Worksheet w;
             w.info(2, 3, 1).text({0, 0, 0}, "a").text({1, 2, 1}, "b");
             return w.build();
         }},
        {"high-rows",
         [] {
             Worksheet w;
             // Seven numbers from row 32760 end at row 32766, the row of the text in the next
             // column. That is one short of 32767, the largest signed 16-bit number, so a row
             // counter that goes one further still fits.
             w.numbers({0, 0, 32760}, {1, 2, 3, 4, 5, 6, 7}).text({0, 1, 32766}, "last");
             return w.build();
         }},
        // Damage.
        {"cell-lengths",
         [] {
             Worksheet w;
             w.text({0, 0, 0}, "a");
             // Six record types with eight lengths each make 48 records. Payload and address are
             // the same in all; only the length field changes, from 0 to 0x7FFF and then to 0x8000
             // and 0xFFFF, which are -32768 and -1 when read as signed. Good cells at rows 0 and 2
             // stand around them.
             for (std::uint16_t t : {rec::NumberRun, rec::Text, rec::Formula, rec::Formula776,
                                     rec::StringResult, rec::Blank}) {
                 for (std::uint16_t length : {0, 1, 5, 6, 11, 0x7FFF, 0x8000, 0xFFFF}) {
                     w.cell({0, 0, 1}, record(t, textData({0, 0, 1}, "payload"), length));
                 }
             }
             w.text({0, 0, 2}, "b");
             return w.rawCellOrder().build();
         }},
        {"claims-more",
         [] {
             Worksheet w;
             w.text({0, 0, 0}, "a")
                 .cell({0, 0, 1}, record(rec::Text, textData({0, 0, 1}, "b"), 0x7000));
             return w.omit(Group::Formats).omit(Group::End).build();
         }},
        {"group-lengths",
         [] {
             Worksheet w = Rich();
             // The groups keep their contents and only their length fields change, to -1 when read
             // as signed. All the cells of Rich are still there, so a reader that gets past these
             // records has much left to read.
             for (Group g : {Group::Header, Group::Info, Group::UserFormatStart, Group::ChartStart,
                             Group::End})
                 w.lengthField(g, 0xFFFF);
             return w.build();
         }},
        {"huge-counts",
         [] {
             Worksheet w;
             w.info(0x7FFF, 0x7FFF, 0x7FFF);
             // As signed numbers the three counts are 32767, -32768 and -1. Each goes into a
             // payload of 2 + 4 + 2 + 10 + 1 + 1 = 20 bytes, which ends in a single pattern byte.
             for (std::uint16_t n : {0x7FFF, 0x8000, 0xFFFF}) {
                 Bytes u;
                 u.u16(1).zeros(4).u16(n).zeros(10).u8('Q').u8(0x16);
                 w.insertAfter(Group::UserFormatStart, record(rec::UserFormat, u.vec()));
             }
             // User format 2, with a count of -1 and an empty terminator, is reached through group
             // 255: its entry 0 names the format, and the text at column 255 below uses {255, 0}.
             // Without that cell no cell would point to it.
             w.userFormat({.id = 2, .pattern = {0x16}, .count = -1, .terminator = {}});
             w.formatGroup(255, {{.code = 65533, .userFormatId = 2}});
             // The run names row 32767 as its end but holds one entry, so the range it claims is
             // 32768 rows long.
             w.numberRun({.first = {0, 0, 0},
                          .entries = {RunEntry::packed(0x10, 31)},
                          .last = Address{0, 0, 32767}});
             w.text({0, 255, 0}, "far", {255, 0});
             // 300 does not fit in a byte. It is tried first as the column and then as the sheet,
             // each time in a record that is otherwise well formed.
             w.cell({0, 300, 0}, record(rec::Text, textData({0, 300, 0}, "beyond")));
             w.cell({300, 0, 0}, record(rec::Text, textData({300, 0, 0}, "beyond")));
             Bytes text;
             text.address({0, 1, 1}).u16(0x7FFF).u8(0).u8(0).u16(0).text("short");
             w.cell({0, 1, 1}, record(rec::Text, text.vec()));
             return w.build();
         }},
        {"endless-continuations",
         [] {
             Worksheet w;
             w.text({0, 0, 0}, "a");
             w.chartSettings({.chartNumber = 1});
             w.chartStream(
                 {.chartNumber = 1, .stream = FullChart(1, 0, 0).omitEnd().build(), .split = 5});
             // Continuations with no payload, then ones whose lengths cannot hold their header.
             Bytes empty;
             // 4 + 2 = 6 bytes, all zero: just the header of a continuation. The loop below uses
             // lengths 0, 3 and 5, and 5 is the longest that still cannot hold it.
             empty.zeros(4).u16(0);
             for (int i = 0; i < 64; ++i) w.chartRecord(rec::ChartMore, empty.vec());
             for (std::uint16_t length : {0, 3, 5}) {
                 w.chartRecord(rec::ChartMore,
                               std::vector<std::uint8_t>(length, static_cast<std::uint8_t>(1)));
             }
             return w.build();
         }},
        {"continuations-to-the-end",
         [] {
             // The chart's continuations run to the end of the file: no end record anywhere.
             Worksheet w;
             w.text({0, 0, 0}, "a");
             w.chartSettings({.chartNumber = 1});
             w.chartStream(
                 {.chartNumber = 1, .stream = FullChart(4, 0, 0).omitEnd().build(), .split = 3});
             // Only the groups listed are wanted, and Charts stands last, so the chart's final
             // continuation is the end of the file. A group added after it would give the reader
             // something to stop at and defeat the seed.
             w.order({Group::Header, Group::Info, Group::Columns, Group::Cells,
                      Group::UserFormatStart, Group::Record806, Group::ChartStart, Group::Charts});
             return w.build();
         }},
        {"chart-no-data",
         [] {
             Worksheet w;
             w.text({0, 0, 0}, "a");
             // The chart number 1 comes twice, and none of the charts gets a range, so the reader
             // meets a duplicate and charts without data. The records after the loop are made by
             // hand; the last has a single word where the others have three.
             for (std::uint16_t n : {1, 0, 255, 1, 2}) w.chartSettings({.chartNumber = n});
             w.chartRecord(rec::Chart, U16s({7, 2, 0x7FFF}));
             w.chartRecord(rec::Chart, U16s({7, 1, 0xFFFF}));
             w.chartRecord(rec::Chart, U16s({6}));
             return w.build();
         }},
        {"truncated", [] { return Rich().truncateAt(700).build(); }},
        {"missing-groups",
         [] {
             Worksheet w = WithCharts();
             // The chart records themselves stay in, so they stand without the group that would
             // close them, in a file that also lacks its info and column groups.
             return w.omit(Group::Info).omit(Group::Columns).omit(Group::ChartEnd).build();
         }},
    };
    return seeds;
}

// Makes the folder with any missing parents, and accepts one that exists. The seed names become
// file names in it, so they must differ within a list. Files of an earlier run under other names
// are left alone.
int Write(const fs::path& dir, const std::vector<Seed>& seeds) {
    fs::create_directories(dir);
    // make() runs inside the loop, so only one document is held in memory at a time.
    for (const auto& [name, make] : seeds) writeFile(dir / name, make());
    return static_cast<int>(seeds.size());
}

} // namespace

// Exits with 2 when the folder is not given as the one argument, and with 0 once both lists are
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wg2-fuzz-seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int sheets = Write(dir / "worksheet", WorksheetSeeds());
    const int charts = Write(dir / "chart", ChartSeeds());
    std::printf("wrote %d worksheet and %d chart seeds under %s\n", sheets, charts, dir.c_str());
    return 0;
}
