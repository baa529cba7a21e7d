// The document model from raw host calls: where cells land, texts in pieces, point lists.
#include "host/document/document.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace wg2::host {
namespace {

// The view covers the record's own memory without copying it, so the record must outlive the call
// that takes it. An array binds as a whole: for three HostPoint values, sizeof gives the size of
// all three.
template <class T> std::span<const std::uint8_t> Bytes(const T& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof record};
}

// A view into the string, not a copy. A literal passed here becomes a temporary string that lives
// until the end of the full call expression, so the result may be used as an argument but must not
// be stored.
std::span<const std::uint8_t> Text(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Cells carry no coordinates; the place follows from the running index and the band. With three
// rows a column, cell i lands in column i / 3 and row 2 + i % 3, so empty cells must be sent too,
// or the later ones would shift.
TEST(DocumentBuilder, CellsTakeTheirPlaceFromTheBandAndTheirOrder) {
    const CharMap chars;
    Document doc;
    DocumentCollector collector(doc);
    DocumentBuilder b(chars, collector);
    b.hostSectionKind(SECTION_SHEET);
    b.hostSectionName(Text("A"));
    b.hostDateBase(DATE_BASE_1899, 0);
    ColumnInfo column{48, 0, 11, "A", {}};
    b.hostColumnInfo(column);
    b.hostSheetInfo({16, 5, 1, 0});
    b.hostQuery(QUERY_ROW_BAND, RowBand{2, 4}); // rows 2 to 4: three rows a column
    DataCell empty{};
    empty.valueKind = VALUE_EMPTY;
    DataCell number{};
    number.valueKind = VALUE_PACKED;
    const std::int32_t seven = 7;
    // A packed value is an integer in the first bytes of the value field. The format flags stay
    // zero, so no scale applies and the cell is worth 7.
    std::memcpy(number.value, &seven, sizeof seven);
    number.formatKind = kFormatFixed;
    number.formatDetail = 1;
    const TextCell text{6, kAlignRight, kAttrBold};
    const std::string first(128, 'x');
    // Column 0: empty, 7, empty; column 1: a text in two pieces, empty, empty.
    b.hostDataCell(empty);
    b.hostBreak(BREAK_CELL, 0);
    b.hostDataCell(number);
    b.hostBreak(BREAK_CELL, 1); // a stop changes nothing
    b.hostDataCell(empty);
    b.hostBreak(BREAK_CELL, 0);
    // The 1 after the bytes announces that more text follows; a text that is complete in one piece
    // passes 0 there.
    b.hostTextCell(text, 128, Text(first), 1, 0);
    // The count is in code page bytes: 0x82 is one byte here but becomes the two bytes of é in
    // UTF-8, so five bytes in give six out.
    b.hostMoreText(5, Text("Caf\x82!"), 0);
    b.hostBreak(BREAK_CELL, 0);
    b.hostDataCell(empty);
    b.hostBreak(BREAK_CELL, 0);
    b.hostDataCell(empty);
    b.hostBreak(BREAK_CELL, 0);
    b.hostBreak(BREAK_LAST_SECTION_END, 0);

    ASSERT_EQ(doc.sheets.size(), 1u);
    const Sheet& s = doc.sheets[0];
    EXPECT_EQ(s.header.name, "A");
    ASSERT_EQ(s.header.columns.size(), 1u);
    EXPECT_EQ(s.header.columns[0].width, 11u);
    EXPECT_EQ(s.header.rows, 5u);
    // Six cells were sent, but the four empty ones leave no entry; they only moved the position
    // on.
    ASSERT_EQ(s.cells.size(), 2u);
    // Index 1: row 2 + 1 = 3, column 0.
    EXPECT_EQ(s.cells[0].row, 3u);
    EXPECT_EQ(s.cells[0].column, 0u);
    EXPECT_EQ(s.cells[0].number, 7);
    EXPECT_EQ(s.cells[0].display, "7.0");
    // Index 3: 3 / 3 = column 1, and 3 % 3 = 0 puts it back on the band's first row, 2.
    EXPECT_EQ(s.cells[1].row, 2u);
    EXPECT_EQ(s.cells[1].column, 1u);
    EXPECT_EQ(s.cells[1].text, first + "Caf\xC3\xA9!");
    EXPECT_EQ(s.cells[1].format.alignment, kAlignRight);
    EXPECT_EQ(s.cells[1].format.attributes, kAttrBold);
}

// A writer that shows no display texts (XLSX) has the document collected without them.
TEST(DocumentBuilder, ACollectorWithoutDisplayTextsKeepsValuesAndTexts) {
    // The same calls run through both kinds of collector, so only the display texts may differ
    // between the passes.
    for (const bool display : {true, false}) {
        const CharMap chars;
        Document doc;
        DocumentCollector collector(doc, display);
        DocumentBuilder b(chars, collector);
        b.hostSectionKind(SECTION_SHEET);
        // Two rows a column, so both cells below fall in column 0.
        b.hostQuery(QUERY_ROW_BAND, RowBand{0, 1});
        DataCell number{};
        number.valueKind = VALUE_PACKED;
        const std::int32_t five = 5;
        std::memcpy(number.value, &five, sizeof five);
        // With no flags and a detail of 0 the currency shows neither grouping nor decimals: "$5".
        number.formatKind = kFormatCurrency;
        b.hostDataCell(number);
        b.hostBreak(BREAK_CELL, 0);
        b.hostTextCell({6, 0, 0}, 2, Text("ab"), 0, 0);
        b.hostBreak(BREAK_CELL, 0);
        b.hostBreak(BREAK_LAST_SECTION_END, 0);
        ASSERT_EQ(doc.sheets.at(0).cells.size(), 2u);
        const auto& cells = doc.sheets[0].cells;
        EXPECT_EQ(cells[0].number, 5);
        EXPECT_EQ(cells[0].display, display ? "$5" : "");
        EXPECT_EQ(cells[1].text, "ab");
        EXPECT_EQ(cells[1].display, display ? "ab" : "");
    }
}

TEST(DocumentBuilder, DrawingsKeepTheirOrderAndPointListsBecomeOneOperation) {
    const CharMap chars;
    Document doc;
    DocumentCollector collector(doc);
    DocumentBuilder b(chars, collector);
    b.hostSectionKind(SECTION_DRAWING);
    const DrawingHeader header{20, {0, 1000, 2000, 0}, 144, 144, 5, 0x00FF00};
    b.hostDrawingHeader(header);
    const HostPen pen{PEN_NONE, 3, 3, 0, 0xFF};
    b.hostDrawAttr(ATTR_PEN, sizeof pen, Bytes(pen));
    // Begin, points and end arrive as three separate items; the count of 3 stated here matches the
    // points sent next.
    const HostPolyBegin poly{POLY_CLOSED, 3};
    b.hostDrawItem(ITEM_POLY_BEGIN, sizeof poly, Bytes(poly));
    const HostPoint points[3] = {{0, 0}, {10, 20}, {30, -5}};
    b.hostDrawItem(ITEM_POLY_POINTS, sizeof points, Bytes(points));
    b.hostDrawItem(ITEM_POLY_END, 0, {});
    // A text item: its header, then the bytes it states.
    std::vector<std::uint8_t> item(sizeof(HostTextItem));
    // The last field, 4, is the length in bytes of the text that follows the header, and 30 is the
    // alignment checked below.
    const HostTextItem t{5, 6, 30, 4};
    std::memcpy(item.data(), &t, sizeof t);
    for (const char c : std::string("Caf\x82")) item.push_back(static_cast<std::uint8_t>(c));
    b.hostDrawItem(ITEM_TEXT, static_cast<std::int32_t>(item.size()), item);
    // A code the builder does not know is kept as an operation of its own, with its code, rather
    // than dropped.
    b.hostDrawItem(999, 2, Text("??"));
    b.hostBreak(BREAK_LAST_SECTION_END, 0);

    ASSERT_EQ(doc.charts.size(), 1u);
    const Chart& c = doc.charts[0];
    EXPECT_EQ(c.name, "Chart 1"); // no section name: numbered
    EXPECT_EQ(c.header.backColour, 0x00FF00u);
    // Six drawing calls give four operations, since the three polygon calls merge into one: pen,
    // polygon, text, unknown.
    ASSERT_EQ(c.drawing.size(), 4u);
    EXPECT_EQ(std::get<Pen>(c.drawing[0]).style, PEN_NONE);
    const auto& polygon = std::get<Polygon>(c.drawing[1]);
    EXPECT_TRUE(polygon.closed);
    ASSERT_EQ(polygon.points.size(), 3u);
    EXPECT_EQ(polygon.points[2].y, -5);
    const auto& text = std::get<TextItem>(c.drawing[2]);
    EXPECT_EQ(text.text, "Caf\xC3\xA9");
    EXPECT_EQ(text.align, 30);
    EXPECT_EQ(std::get<UnknownOp>(c.drawing[3]).code, 999);
}

// Damage is told once per distinct event with how often it was met, in the same words
// everywhere; a second reading of the same document adds only what it met more often.
TEST(Damage, DistinctEventsWithTheirCounts) {
    // Events are the same when section, code and kind agree. The empty name with no kind stands
    // for damage met outside any section, which is told as "in the document".
    const Damage inA{"A", ABORT_DATA_ENDED, SectionKind::sheet};
    const Damage inB{"B", ABORT_BAD_FORM, SectionKind::sheet};
    const Damage opening{"", ABORT_DATA_ENDED, std::nullopt};
    const Damage inSales{"Sales", ABORT_BAD_FORM, SectionKind::chart};
    const Damage inChart{"Chart 2", ABORT_BAD_FORM, SectionKind::chart};
    const std::vector<Damage> met = {inA, inA, inB, inA, opening, inSales, inChart, inChart};

    std::vector<std::string> texts;
    for (const DamageCount& d : countDamage(met)) texts.push_back(d.text());
    // Events come in the order they were first met, not by count: sheet A's third occurrence
    // follows sheet B's first, yet is added to the first line. A count of one is left unsaid.
    EXPECT_EQ(texts, (std::vector<std::string>{"the data ended early in sheet A, 3 times",
                                               "a record is malformed in sheet B",
                                               "the data ended early in the document",
                                               "a record is malformed in chart Sales",
                                               "a record is malformed in Chart 2, 2 times"}));
    // The limit and the remainder count distinct events, not occurrences: five events less the two
    // shown leave 3, though those were met four times in all.
    EXPECT_EQ(damageSummary(met, 2), "truncated (the data ended early in sheet A, 3 times; a "
                                     "record is malformed in sheet B; and 3 more)");
    EXPECT_EQ(damageSummary({inB, inB}), "damaged (a record is malformed in sheet B, 2 times)");
    EXPECT_EQ(damageSummary({}), "");

    // Readings of bands meet the same damage again: the most any one met is kept.
    std::vector<Damage> list = {inA, inA};
    // The counts are not added up: sheet A was met twice before and three times in this reading,
    // so it stands at 3, not 5.
    mergeDamage(list, {inA, inB, inA, inA});
    // An event missing from a reading keeps its count, and one met equally often adds nothing:
    // sheet A stays at 3, sheet B at 1.
    mergeDamage(list, {inB});
    ASSERT_EQ(countDamage(list).size(), 2u);
    EXPECT_EQ(countDamage(list)[0].count, 3u);
    EXPECT_EQ(countDamage(list)[1].count, 1u);
}

// A name that is already the kind's word and a number, with or without a space, stands alone,
// which avoids "chart Chart 1". Starting with the word is not enough: "Chartreuse" still gets its
// kind in front.
TEST(Damage, SectionsAreNamedWithTheirKind) {
    const struct {
        SectionKind kind;
        const char* name;
        const char* label;
    } cases[] = {
        {SectionKind::sheet, "A", "sheet A"},
        {SectionKind::chart, "Chart 1", "Chart 1"},
        {SectionKind::chart, "Sales", "chart Sales"},
        {SectionKind::chart, "Chartreuse", "chart Chartreuse"},
        {SectionKind::sheet, "Sheet1", "Sheet1"},
    };
    for (const auto& c : cases) EXPECT_EQ(sectionLabel(c.kind, c.name), c.label) << c.name;
}

} // namespace
} // namespace wg2::host
