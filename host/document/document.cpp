/*
 * Turns the filter's callbacks into sheets, cells, charts and damage reports, and words those
 * reports for people. The builder keeps one open section, a position inside the sheet's row band,
 * one pending cell and one open point list. A section callback resets them, a value callback fills
 * the pending cell, and the break that follows gives the cell its place and hands it to the
 * handler. A sheet is announced only once its band is answered, its first cell comes or it ends,
 * so its name, date base and columns should arrive before that. The collector at the end is a
 * handler that stores everything in one document.
 */
#include "host/document/document.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace wg2::host {

namespace {

// Copies the record into a zeroed value, so a record shorter than T leaves the remaining fields
// zero and a longer one is cut. The copy also makes the alignment of the bytes irrelevant. T has
// to be trivially copyable.
template <class T> T decode(std::span<const std::uint8_t> record) {
    T value{};
    if (!record.empty()) std::memcpy(&value, record.data(), std::min(record.size(), sizeof(T)));
    return value;
}

// The text after a drawing record's fixed part: as many bytes as it states and the record has.
std::span<const std::uint8_t> trailing(std::span<const std::uint8_t> record, std::size_t fixed,
                                       std::size_t length) {
    // The sizes are unsigned, so without this test the subtraction below would wrap for a short
    // record. With 20 bytes, a fixed part of 16 and a stated length of 10, the result is the 4
    // bytes that exist.
    if (record.size() <= fixed) return {};
    return record.subspan(fixed, std::min(record.size() - fixed, length));
}

// The caller must make sure that a whole HostPoint lies at `at`, since subspan does not check it;
// the loop in hostDrawItem does so.
Point pointAt(std::span<const std::uint8_t> record, std::size_t at) {
    const auto p = decode<HostPoint>(record.subspan(at, sizeof(HostPoint)));
    return {p.x, p.y};
}

} // namespace

std::string Cell::stored(std::int32_t dateBase) const {
    std::string out;
    appendStored(out, dateBase);
    return out;
}

// Works from the value and not from `display`, so it gives the same result when the handler asked
// for no display text. Only numbers depend on the format and the date base.
void Cell::appendStored(std::string& out, std::int32_t dateBase) const {
    switch (type) {
    case CellType::text:
        out += text;
        return;
    case CellType::error:
        out += kErrorText;
        return;
    case CellType::number:
        break;
    }
    appendStoredNumber(out, number, format, dateBase);
}

// Rows and columns are counts while a cell's place is zero-based, hence the + 1: a cell at row 4,
// column 2 gives at least 5 rows and 3 columns. The cells may come in any order.
void UsedArea::add(const Cell& cell) {
    rows = std::max(rows, cell.row + 1);
    columns = std::max(columns, cell.column + 1);
}

std::string UsedArea::range() const {
    // An area without cells has no range, and columns - 1 would wrap at zero. 5 rows and 3 columns
    // give "A1:C5".
    if (rows == 0 || columns == 0) return {};
    return "A1:" + columnName(columns - 1) + std::to_string(rows);
}

// Puts the kind before the name unless the name already starts with that word, in any case and not
// as part of a longer word. "A" becomes "sheet A" and "Sheet1" stays, but "Sheets" becomes "sheet
// Sheets", because a letter follows the word.
std::string sectionLabel(SectionKind kind, std::string_view name) {
    const std::string_view word = kind == SectionKind::sheet ? "sheet" : "chart";
    // The cast matters: tolower is undefined for negative values, and bytes above 127 are negative
    // where char is signed.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    const bool named = name.size() >= word.size() &&
                       std::equal(word.begin(), word.end(), name.begin(),
                                  [&](char a, char b) { return a == lower(b); }) &&
                       (name.size() == word.size() ||
                        !std::isalpha(static_cast<unsigned char>(name[word.size()])));
    return named ? std::string(name) : std::string(word) + " " + std::string(name);
}

std::string Damage::what() const {
    switch (reason) {
    case ABORT_DATA_ENDED:
        return "the data ended early";
    case ABORT_BAD_FORM:
        return "a record is malformed";
    case kFileChanged:
        return "the file changed while it was read";
    case ABORT_COLUMN_COUNT:
        return "the file contradicts itself: its cells fill more columns than its column count, "
               "and all are delivered";
    case ABORT_RANGE_NAMES_MISSING:
        return "the file contradicts itself: it holds ranges but no range names, so the chart is "
               "drawn without them";
    case ABORT_CHART_NUMBER_TAKEN:
        return "the file contradicts itself: a chart's number is a multiple of 256 or has the low "
               "byte of another's, so that chart is left out";
    case ABORT_CELLS_AFTER_END:
        return "the file contradicts itself: cells follow its end record, and are left out";
    case ABORT_STRING_RESULT_MISSING:
        return "the file contradicts itself: a formula's value says a string result follows and "
               "none does, so the cell is empty";
    // A reason without a wording of its own keeps its number, so the report can still be told
    // apart from others.
    default:
        return "the filter stopped with reason " + std::to_string(reason);
    }
}

std::string Damage::where() const {
    // A changed file concerns the whole reading, so no place is named and text() leaves out the
    // space before it as well.
    if (reason == kFileChanged) return {};
    if (!kind) return "in the document";
    return "in " + sectionLabel(*kind, section);
}

// Joins reason, place and count, as in "a record is malformed in sheet A, 3 times"; a single event
// has no count.
std::string DamageCount::text() const {
    const std::string where = damage.where();
    std::string out = where.empty() ? damage.what() : damage.what() + " " + where;
    if (count > 1) out += ", " + std::to_string(count) + " times";
    return out;
}

// Groups equal events in the order in which each was first met. Every event is searched for among
// the groups so far, so the cost grows with the number of distinct events.
std::vector<DamageCount> countDamage(const std::vector<Damage>& events) {
    std::vector<DamageCount> out;
    for (const Damage& d : events) {
        const auto same = std::find_if(out.begin(), out.end(),
                                       [&](const DamageCount& c) { return c.damage == d; });
        if (same != out.end()) {
            ++same->count;
        } else {
            out.push_back({d, 1});
        }
    }
    return out;
}

std::string damageSummary(const std::vector<Damage>& events, std::size_t listed) {
    if (events.empty()) return {};
    auto counted = countDamage(events);
    // A file that changed while it was read explains the rest: it comes first.
    std::stable_partition(counted.begin(), counted.end(),
                          [](const DamageCount& c) { return c.damage.reason == kFileChanged; });
    // Looks at all events and not just those listed below, so a file that ended early is called
    // truncated even when that entry falls under "more".
    const bool truncated = std::any_of(
        events.begin(), events.end(), [](const Damage& d) { return d.reason == ABORT_DATA_ENDED; });
    std::string out = truncated ? "truncated (" : "damaged (";
    // At least one entry is shown, even for a limit of 0. With 5 distinct entries and a limit of 2
    // the text ends in "; and 3 more".
    const std::size_t shown = std::min(counted.size(), std::max<std::size_t>(listed, 1));
    for (std::size_t i = 0; i < shown; ++i) out += (i == 0 ? "" : "; ") + counted[i].text();
    if (shown < counted.size()) out += "; and " + std::to_string(counted.size() - shown) + " more";
    return out + ")";
}

// Raises the count of each event in the list to the count in this reading, and never lowers it. If
// the list holds an event twice and the reading met it three times, one is added; reading the same
// file again adds nothing.
void mergeDamage(std::vector<Damage>& list, const std::vector<Damage>& reading) {
    for (const DamageCount& met : countDamage(reading)) {
        const auto held =
            static_cast<std::size_t>(std::count(list.begin(), list.end(), met.damage));
        for (std::size_t i = held; i < met.count; ++i) list.push_back(met.damage);
    }
}

// ---- DocumentBuilder ---------------------------------------------------------------------------

std::string DocumentBuilder::sectionName() const {
    switch (section_) {
    case Section::sheet:
        return sheet_.name;
    case Section::chart:
        return chart_.name;
    case Section::none:
        break;
    }
    return {};
}

void DocumentBuilder::hostSectionKind(std::int32_t kind) {
    // Closes a section whose end was never signalled, so that its sheet or chart still reaches the
    // handler before the state is reset.
    endSection();
    setBand(band_, 0);
    // A cell still waiting for its break is dropped here and cannot surface in the new section.
    hasPending_ = false;
    if (kind == SECTION_DRAWING) {
        section_ = Section::chart;
        chart_ = Chart{};
        // charts_ goes up when a chart ends and sheets_ when a sheet starts, so both are the index
        // of the next one at this point.
        chart_.index = charts_;
        // A chart section that names itself replaces this.
        chart_.name = "Chart " + std::to_string(charts_ + 1);
        polygon_.reset();
    } else {
        // Every kind other than a drawing is treated as a sheet.
        section_ = Section::sheet;
        sheet_ = SheetHeader{};
        sheet_.index = sheets_;
        // A sheet without a name is called by letter, the first one "A"; hostSectionName replaces
        // this.
        sheet_.name = columnName(static_cast<std::uint32_t>(sheets_));
        sheetStarted_ = false;
        // This band holds until hostQuery brings the answered one.
        setBand({0, BandPolicy::kUnknownSheet.last}, 0);
    }
}

void DocumentBuilder::hostSectionName(std::span<const std::uint8_t> name) {
    std::string text = chars_.toUtf8(name);
    // An empty name keeps the default given in hostSectionKind.
    if (text.empty()) return;
    if (section_ == Section::chart) chart_.name = std::move(text);
    if (section_ == Section::sheet) sheet_.name = std::move(text);
}

// The second argument of HostDateBase is always 0 and has no meaning for the host.
void DocumentBuilder::hostDateBase(std::int32_t base, std::int32_t) {
    if (section_ == Section::sheet) sheet_.dateBase = base;
}

void DocumentBuilder::hostColumnInfo(const ColumnInfo& column) {
    if (section_ != Section::sheet) return;
    // The name may fill its field without a terminating zero, so the search stops at the field's
    // size.
    const std::size_t length = strnlen(column.name, sizeof column.name);
    sheet_.columns.push_back({std::string(column.name, length), column.width});
}

void DocumentBuilder::hostSheetInfo(const SheetInfo& info) {
    if (section_ == Section::sheet) sheet_.rows = info.rows;
}

void DocumentBuilder::hostQuery(std::int32_t query, std::optional<RowBand> answered) {
    // Only an answered row band matters here. Once it is known the sheet can be announced, even if
    // no cell ever follows.
    if (section_ != Section::sheet || query != QUERY_ROW_BAND || !answered) return;
    if (answered->first != band_.first || answered->last != band_.last) changeBand(*answered);
    startSheet();
}

// A band answered anew between read calls: the filter goes on from the position after the cell
// it delivered last as the new band places it, down the same column while the band holds the
// next row, else at the band's first row of the next column (of column 0 when the next row lies
// before the band). A reading that has delivered nothing yet starts at column 0.
void DocumentBuilder::changeBand(RowBand band) {
    // Example: in band 0 to 9 the last cell was row 4 of column 2. A new band 3 to 20 goes on at
    // row 5 of column 2 (row_ is 2), 0 to 4 at row 0 of column 3, and 8 to 20 at row 8 of column
    // 0.
    if (row_ == 0 && column_ == 0) return setBand(band, 0);
    // row_ is the next position, so 0 means that the last cell closed the column before. column_
    // is at least 1 in that case, because 0 and 0 returned above.
    const std::int64_t lastColumn =
        row_ > 0 ? static_cast<std::int64_t>(column_) : static_cast<std::int64_t>(column_) - 1;
    const std::int64_t lastRow =
        row_ > 0 ? std::max<std::int64_t>(band_.first, 0) + static_cast<std::int64_t>(row_) - 1
                 : band_.last;
    // Overwrites the band and the position, so the last cell's place has to be worked out before
    // this. The 0 also stands as the result when neither branch below applies.
    setBand(band, 0);
    const std::int64_t first = std::max<std::int64_t>(band.first, 0);
    if (lastRow + 1 > band.last) {
        column_ = static_cast<std::uint64_t>(lastColumn + 1);
    } else if (lastRow + 1 >= first) {
        column_ = static_cast<std::uint64_t>(lastColumn);
        row_ = static_cast<std::uint64_t>(lastRow + 1 - first);
    }
}

// Runs its body once per sheet, and every path that makes a cell pending calls it first, so the
// handler gets beginSheet before any cell. From here on sheets_ is sheet_.index + 1, which
// sectionRepeated relies on.
void DocumentBuilder::startSheet() {
    if (sheetStarted_) return;
    sheetStarted_ = true;
    ++sheets_;
    handler_.beginSheet(sheet_);
}

// The filter delivers every position of the band, column by column and within a column the
// band's rows in order, each cell ended by HostBreak code 4; a cell's place follows from how
// many came before it in the section.
void DocumentBuilder::hostDataCell(const DataCell& cell) {
    if (section_ != Section::sheet) return;
    startSheet();
    // An empty cell leaves nothing pending, but its break still moves the position on.
    hasPending_ = false;
    if (cell.valueKind == VALUE_EMPTY) return;
    // The cell is built in place and handed on by reference: cells come by the million.
    Cell& c = freshPending();
    c.valueKind = cell.valueKind;
    c.formula = (cell.cellFlags & CELL_FORMULA) != 0;
    c.format = {cell.formatKind, cell.formatFlags, cell.formatDetail, cell.alignment,
                cell.attributes};
    // Empty cells have returned above, so a missing number here means an error value.
    if (const auto number = cellNumber(cell)) {
        c.type = CellType::number;
        c.number = *number;
        // The display text is made only for a handler that asks for it.
        if (handler_.wantsDisplay())
            appendDisplayNumber(c.display, *number, c.format, sheet_.dateBase);
    } else {
        c.type = CellType::error;
        c.display = kErrorText;
    }
}

void DocumentBuilder::hostTextCell(const TextCell& cell, std::int32_t,
                                   std::span<const std::uint8_t> text, std::int32_t,
                                   std::uint16_t cellFlags) {
    if (section_ != Section::sheet) return;
    startSheet();
    Cell& c = freshPending();
    c.type = CellType::text;
    c.formula = (cellFlags & CELL_FORMULA) != 0;
    c.format.alignment = cell.alignment;
    c.format.attributes = cell.attributes;
    // The code page has a character per byte, so a text converts piece by piece as it comes.
    chars_.appendUtf8(c.text, text);
}

void DocumentBuilder::hostMoreText(std::int32_t, std::span<const std::uint8_t> text, std::int32_t) {
    // Further pieces belong to the text cell begun last and are ignored once its break has come or
    // when the pending cell is no text.
    if (section_ == Section::sheet && hasPending_ && pending_.type == CellType::text) {
        chars_.appendUtf8(pending_.text, text);
    }
}

// Resets field by field so that the strings can keep their buffers. finishCell may have left the
// cell moved from, and a field added to Cell must be reset here too, or the previous cell's value
// would carry over.
Cell& DocumentBuilder::freshPending() {
    pending_.row = pending_.column = 0;
    pending_.type = CellType::number;
    pending_.valueKind = 0;
    pending_.number = 0;
    pending_.text.clear();
    pending_.format = {};
    pending_.display.clear();
    pending_.formula = false;
    hasPending_ = true;
    return pending_;
}

void DocumentBuilder::setBand(RowBand band, std::uint64_t position) {
    band_ = band;
    // A band whose last row lies before its first counts as one row, which keeps the divisions
    // below from dividing by zero. With 10 rows, position 23 is row 3 of column 2.
    bandRows_ = band_.last >= band_.first ? std::uint64_t(band_.last - band_.first) + 1 : 1;
    row_ = position % bandRows_;
    column_ = position / bandRows_;
}

void DocumentBuilder::finishCell() {
    // The place is taken before the step, and the step comes before the pending test: empty cells
    // have to advance the position, or every later cell would land too early.
    const std::uint64_t row = row_, column = column_;
    if (++row_ == bandRows_) {
        row_ = 0;
        ++column_;
    }
    if (!hasPending_) return;
    hasPending_ = false;
    Cell& c = pending_;
    // row_ counts from the band's first row, so row 3 of a band from 10 to 19 is sheet row 13. A
    // negative first row counts as 0.
    c.row = static_cast<std::uint32_t>(std::max<std::int64_t>(band_.first, 0) + row);
    c.column = static_cast<std::uint32_t>(column);
    // Done at the break because hostMoreText may have added to the text until now.
    if (c.type == CellType::text && handler_.wantsDisplay()) c.display = c.text;
    handler_.cell(sheet_, std::move(c));
}

// The sheet that just ended comes again, under the same header and index.
void DocumentBuilder::sectionRepeated() {
    // Works only for a sheet already announced. Taking back the count lets startSheet announce it
    // again: for index 2, sheets_ goes from 3 to 2 and back to 3. It relies on endSection leaving
    // sheet_ intact.
    if (sheets_ == 0 || sheet_.index + 1 != sheets_) return;
    section_ = Section::sheet;
    --sheets_;
    sheetStarted_ = false;
    hasPending_ = false;
    setBand({0, BandPolicy::kUnknownSheet.last}, 0);
}

void DocumentBuilder::hostBreak(std::int32_t code, std::int32_t) {
    if (code == BREAK_CELL && section_ == Section::sheet) finishCell();
    if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END) endSection();
}

void DocumentBuilder::hostAbort(std::int32_t reason) {
    // What these reasons leave out lies outside every section the reading delivers: a chart
    // that has none, cells after the end of the file.
    if (reason == ABORT_CHART_NUMBER_TAKEN || reason == ABORT_CELLS_AFTER_END) {
        handler_.damaged({{}, reason, std::nullopt});
        return;
    }
    // Stays empty between sections, which Damage::where words as "in the document".
    std::optional<SectionKind> kind;
    if (section_ == Section::sheet) kind = SectionKind::sheet;
    if (section_ == Section::chart) kind = SectionKind::chart;
    handler_.damaged({sectionName(), reason, kind});
}

void DocumentBuilder::endSection() {
    if (section_ == Section::sheet) {
        startSheet(); // a sheet whose reading delivered nothing still counts
        handler_.endSheet(sheet_);
    } else if (section_ == Section::chart) {
        // A point list still open at the end of the chart is kept.
        closePolygon();
        ++charts_;
        handler_.chart(std::move(chart_));
        chart_ = Chart{};
    }
    // Makes a second call do nothing, as when an end break is followed by the next section's kind.
    section_ = Section::none;
}

// ---- Drawings ----------------------------------------------------------------------------------

void DocumentBuilder::hostDrawingHeader(const DrawingHeader& header) {
    if (section_ == Section::chart) chart_.header = header;
}

// Adds the open point list to the drawing, if there is one. The reset is needed because a
// moved-from optional still holds a value.
void DocumentBuilder::closePolygon() {
    if (polygon_) chart_.drawing.emplace_back(std::move(*polygon_));
    polygon_.reset();
}

void DocumentBuilder::hostDrawAttr(std::int32_t code, std::int32_t size,
                                   std::span<const std::uint8_t> record) {
    if (section_ != Section::chart) return;
    // Comes before the attribute is added, so that the drawing keeps the order in which things
    // arrived.
    closePolygon();
    auto& ops = chart_.drawing;
    switch (code) {
    case ATTR_FONT: {
        const auto f = decode<HostFont>(record);
        // The span points into the local copy `f`, and the length is bounded because the face may
        // lack a terminating zero.
        const std::span face(reinterpret_cast<const std::uint8_t*>(f.fontFace),
                             strnlen(f.fontFace, sizeof f.fontFace));
        ops.emplace_back(Font{f.fontHeight, f.fontFlag1 != 0, f.fontFlag2 != 0, f.fontFlag16 != 0,
                              chars_.toUtf8(face)});
        break;
    }
    case ATTR_PEN: {
        const auto p = decode<HostPen>(record);
        ops.emplace_back(Pen{p.penStyle, p.penWidth, p.penColour});
        break;
    }
    case ATTR_BRUSH: {
        const auto b = decode<HostBrush>(record);
        ops.emplace_back(Brush{b.brushStyle, b.brushColour, b.hatch});
        break;
    }
    case ATTR_TEXT_COLOUR:
        ops.emplace_back(TextColour{decode<std::uint32_t>(record)});
        break;
    case ATTR_BACK_MODE:
        ops.emplace_back(BackMode{decode<std::uint16_t>(record)});
        break;
    case ATTR_BACK_COLOUR:
        ops.emplace_back(BackColour{decode<std::uint32_t>(record)});
        break;
    default:
        // True marks an unknown attribute and false, in hostDrawItem, an unknown item; the code
        // and size are kept for both.
        ops.emplace_back(UnknownOp{true, code, size});
        break;
    }
}

// A point list comes as three calls: its kind and count (775), the points (787) and its end
// (776). A list that is not ended before the next item or attribute ends there.
void DocumentBuilder::hostDrawItem(std::int32_t code, std::int32_t size,
                                   std::span<const std::uint8_t> record) {
    if (section_ != Section::chart) return;
    // Handled before closePolygon, so that several point records extend the same list. Points
    // without a beginning open a list of their own.
    if (code == ITEM_POLY_POINTS) {
        if (!polygon_) polygon_.emplace();
        // Bytes at the end that do not make up a whole point are ignored.
        for (std::size_t at = 0; at + sizeof(HostPoint) <= record.size(); at += sizeof(HostPoint)) {
            polygon_->points.push_back(pointAt(record, at));
        }
        return;
    }
    closePolygon();
    auto& ops = chart_.drawing;
    switch (code) {
    case ITEM_POLY_BEGIN:
        polygon_.emplace();
        polygon_->closed = decode<HostPolyBegin>(record).kind == POLY_CLOSED;
        break;
    // Nothing is left to do, as closePolygon above has already stored the list.
    case ITEM_POLY_END:
        break;
    case ITEM_ELLIPSE:
        ops.emplace_back(Ellipse{decode<VwBox>(record)});
        break;
    case ITEM_RECTANGLE:
        ops.emplace_back(Rectangle{decode<VwBox>(record)});
        break;
    case ITEM_LINE: {
        const auto l = decode<HostLine>(record);
        ops.emplace_back(Line{{l.x1, l.y1}, {l.x2, l.y2}});
        break;
    }
    case ITEM_TEXT: {
        // A record shorter than the fixed part gives zeros for the missing fields and an empty
        // text.
        const auto t = decode<HostTextItem>(record);
        ops.emplace_back(TextItem{
            {t.x, t.y}, t.textAlign, chars_.toUtf8(trailing(record, sizeof t, t.textLength))});
        break;
    }
    case ITEM_PIE_SLICE: {
        const auto s = decode<HostPieSlice>(record);
        ops.emplace_back(PieSlice{s.box, s.startAngle, s.endAngle});
        break;
    }
    case ITEM_ARC_TEXT: {
        const auto t = decode<HostArcText>(record);
        ops.emplace_back(ArcText{t.box, t.angle, t.textAlign,
                                 chars_.toUtf8(trailing(record, sizeof t, t.textLength))});
        break;
    }
    default:
        ops.emplace_back(UnknownOp{false, code, size});
        break;
    }
}

// ---- Collector -----------------------------------------------------------------------

void DocumentCollector::beginSheet(const SheetHeader& sheet) {
    // Copies the header as it stands now; what the builder learns about the sheet later does not
    // reach this copy.
    document_.sheets.push_back({sheet, {}});
}

void DocumentCollector::cell(const SheetHeader&, Cell&& cell) {
    // Needs a sheet to be there, since back() is undefined on an empty vector; the builder's
    // startSheet sees to that.
    document_.sheets.back().cells.push_back(std::move(cell));
}

void DocumentCollector::chart(Chart&& chart) {
    document_.charts.push_back(std::move(chart));
}

void DocumentCollector::damaged(const Damage& damage) {
    // Repeated events are all kept, in order; countDamage groups them when a text is made.
    document_.damage.push_back(damage);
}

} // namespace wg2::host
