// How a sheet becomes a table:
// - a header row of column letters and a first column of row numbers, as on the spreadsheet's
//   screen; the table covers the used area (up to the last row and column holding a cell);
// - each column at least its width in characters (ch units), texts not wrapped; a text longer
//   than its column's width is cut at that width (an ellipsis marks the cut) and shows whole
//   when the pointer rests on it (its title), so that one long text never widens its column;
//   numbers, which must never show a part of themselves, are shown whole;
// - a cell's alignment 0 left, 1 right, 2 centred, 3 fill: its text repeated to the column's
//   width; attribute bits 1 struck through, 2 bold, 4 italic, 8 underlined;
// - each cell shows its display text; a td carries the cell's reference in data-ref and its
//   kind in its class (number, text, error).
#include "host/writers/html_writer.hpp"

#include "host/writers/output.hpp"
#include "host/writers/svg_writer.hpp"

#include <algorithm>
#include <limits>

namespace wg2::host {

namespace {

constexpr const char* kStyle = R"(
body { font-family: system-ui, sans-serif; margin: 1.5rem; color: #222; }
nav ul { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.5rem 1.25rem; }
section { margin: 2rem 0; }
.damage { background: #fff3cd; border: 1px solid #e0c060; padding: 0.5rem 1rem; }
table.sheet { border-collapse: collapse; font-family: ui-monospace, monospace; font-size: 0.9rem; }
table.sheet th, table.sheet td { border: 1px solid #d0d0d0; padding: 0.1rem 0.35rem; white-space: pre; }
table.sheet th { background: #f0f0f0; font-weight: normal; color: #555; }
table.sheet td.number { text-align: right; }
table.sheet td span.cut { display: inline-block; overflow: hidden; text-overflow: ellipsis; vertical-align: bottom; }
section.chart { overflow-x: auto; }
svg.wg2-chart { max-width: none; height: auto; border: 1px solid #d0d0d0; }
)";

std::string cellStyle(const Cell& cell) {
    std::string style;
    switch (cell.format.alignment) {
    case kAlignLeft:
        style += "text-align:left;";
        break;
    case kAlignRight:
        style += "text-align:right;";
        break;
    case kAlignCentre:
        style += "text-align:center;";
        break;
    case kAlignFill:
        style += "text-align:left;";
        break;
    default:
        break;
    }
    const std::uint16_t a = cell.format.attributes;
    if ((a & kAttrBold) != 0) style += "font-weight:bold;";
    if ((a & kAttrItalic) != 0) style += "font-style:italic;";
    if ((a & (kAttrUnderline | kAttrStrike)) != 0) {
        style += "text-decoration:";
        if ((a & kAttrUnderline) != 0) style += " underline";
        if ((a & kAttrStrike) != 0) style += " line-through";
        style += ";";
    }
    return style;
}

const char* typeClass(CellType type) {
    switch (type) {
    case CellType::number:
        return "number";
    case CellType::text:
        return "text";
    case CellType::error:
        return "error";
    }
    return "";
}

// The text repeated as often as it fits the column's width (at least once).
std::string filled(const std::string& text, std::uint32_t width) {
    const std::size_t length = utf8Length(text);
    if (length == 0) return text;
    const std::size_t times = std::max<std::size_t>(1, width / length);
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::string sheetId(const SheetHeader& s) {
    return "sheet-" + std::to_string(s.index + 1);
}

std::string chartId(std::size_t index) {
    return "chart-" + std::to_string(index + 1);
}

// Hands on each chart a reading delivers; the sheets pass by.
class ChartTaker final : public DocumentHandler {
public:
    explicit ChartTaker(std::function<void(const Chart&)> take) : take_(std::move(take)) {}
    bool wantsDisplay() const override { return false; }
    void chart(Chart&& chart) override { take_(chart); }

private:
    std::function<void(const Chart&)> take_;
};

// The bytes a page's head keeps for the note of a page cut short.
constexpr std::size_t kCutNoteRoom = 128;

std::uint32_t widthOf(const SheetHeader& sheet, std::uint32_t column) {
    return column < sheet.columns.size() ? sheet.columns[column].width : 9u;
}

// A cell's td.
std::string cellHtml(const SheetHeader& sheet, const Cell& cell) {
    const std::string text = cell.format.alignment == kAlignFill
                                 ? filled(cell.display, widthOf(sheet, cell.column))
                                 : cell.display;
    std::string out = "<td class=\"";
    out += typeClass(cell.type);
    out += "\" data-ref=\"" + columnName(cell.column) + std::to_string(cell.row + 1) + "\"";
    const std::string style = cellStyle(cell);
    if (!style.empty()) out += " style=\"" + style + "\"";
    const std::uint32_t width = widthOf(sheet, cell.column);
    if (cell.type == CellType::text && utf8Length(text) > width) {
        const std::string escaped = xmlEscape(text);
        out += "><span class=\"cut\" style=\"max-width:" + std::to_string(width) + "ch\" title=\"" +
               escaped + "\">" + escaped + "</span></td>";
    } else {
        out += ">" + xmlEscape(text) + "</td>";
    }
    return out;
}

// The rows of a band, up to `end` (a row of the sheet), as the table's rows.
void writeRows(std::string& out, const CellBand& band, std::uint32_t columns, std::uint32_t end) {
    const std::uint32_t stored = std::min(columns, band.storedColumns());
    for (std::uint32_t r = 0; r < band.rows() && band.firstRow() + r < end; ++r) {
        out += "<tr><th>" + std::to_string(band.firstRow() + r + 1) + "</th>";
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c < stored && band.has(r, c)) {
                out += band.text(r, c);
            } else {
                out += "<td></td>";
            }
        }
        out += "</tr>\n";
    }
}

void flushTo(std::ostream& out, std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}

// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kOutputChunk = 256 * 1024;

std::string thousands(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

HtmlExport::HtmlExport(Wanted wanted, std::size_t maxCells, std::size_t holdCells, unsigned threads,
                       std::size_t keptDrawing)
    : wanted_(std::move(wanted)), maxCells_(maxCells), holdCells_(holdCells),
      threads_(std::max(1u, threads)), keptDrawingMost_(keptDrawing) {}

HtmlExport::Plan& HtmlExport::planOf(const SheetHeader& sheet) {
    if (plans_.size() <= sheet.index) plans_.resize(sheet.index + 1);
    return plans_[sheet.index];
}

RowBand HtmlExport::band(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    const RowBand answer = plan(sheet, reported);
    if (early_ != nullptr) early_->decided(sheet.index, planOf(sheet).large);
    return answer;
}

RowBand HtmlExport::plan(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    Plan& plan = planOf(sheet);
    plan = Plan{};
    plan.header = sheet;
    plan.wanted = !wanted_ || wanted_(sheet);
    if (!plan.wanted) return {0, 0};
    // A sheet that does not say how many rows it has is read as far as row 8191.
    plan.rows = std::min(reported.value_or(BandPolicy::kUnknownSheet.last + 1u), kMaxSheetRows);
    if (plan.rows == 0) return {0, -1};
    const std::size_t columns = sheet.columns.empty() ? 256 : sheet.columns.size();
    const std::size_t cells = std::size_t{plan.rows} * columns;
    plan.large = held_ + cells > holdCells_;
    if (!plan.large) {
        held_ += cells;
        return rowsBand(0, plan.rows);
    }
    return {0, 0}; // read later, in bands
}

void HtmlExport::beginSheet(const SheetHeader& sheet) {
    Plan& plan = planOf(sheet);
    plan.header = sheet;
    plan.wanted = !wanted_ || wanted_(sheet);
    if (plan.wanted && !plan.large) plan.band.emplace(0, plan.rows);
}

void HtmlExport::cell(const SheetHeader& sheet, Cell&& cell) {
    Plan& plan = planOf(sheet);
    if (plan.band) plan.band->add(cell.row, cell.column, cellHtml(sheet, cell));
}

void HtmlExport::chart(Chart&& chart) {
    chartNames_.push_back({chart.index, chart.name});
    if (redraw_) return;
    keptDrawing_ += chart.drawing.size();
    if (keepCharts_ || keptDrawing_ <= keptDrawingMost_) {
        charts_.push_back(std::move(chart));
    } else {
        redraw_ = true;
        std::vector<Chart>().swap(charts_);
    }
}

void HtmlExport::damaged(const Damage& damage) {
    damage_.push_back(damage);
}

std::uint32_t HtmlExport::bandRows(const Plan& plan, std::uint32_t rows) const {
    const std::uint32_t reported =
        plan.header.columns.empty() ? 256u : static_cast<std::uint32_t>(plan.header.columns.size());
    return bandRowsFor(rows, reported, holdCells_, threads_, std::size_t{threads_} + 2);
}

void HtmlExport::decideAll(EarlyBands& readings,
                           const std::function<bool(const Plan&)>& banded) const {
    for (std::size_t i = 0; i < plans_.size(); ++i) readings.decided(i, banded(plans_[i]));
    readings.finished();
}

void HtmlExport::survey(const ReadBand& read) {
    const auto surveyed = [](const Plan& plan) { return plan.wanted && plan.large; };
    if (std::none_of(plans_.begin(), plans_.end(), surveyed)) return;
    // One reading per thread reads the bands of every such sheet in turn: a reading made for
    // each sheet would walk the whole file to reach it. Those begun beside the first reading
    // serve when there are.
    std::unique_ptr<EarlyBands> own;
    if (early_ == nullptr) {
        own = std::make_unique<EarlyBands>(read, threads_, false);
        decideAll(*own, surveyed);
    }
    EarlyBands* const readings = early_ != nullptr ? early_ : own.get();
    // The readings of the rows the page shows begin beside the survey; which sheets they read
    // is known once it is done.
    shown_ = std::make_unique<EarlyBands>(read, threads_, true);
    for (Plan& plan : plans_) {
        if (!surveyed(plan)) continue;
        readInBands(
            read, plan.header.index, plan.rows, bandRows(plan, plan.rows), threads_,
            std::size_t{threads_} + 2, nullptr, false,
            [&](CellBand& band, const std::vector<Damage>& damage) {
                ++bandReadings_;
                mergeDamage(bandDamage_, damage);
                plan.cells += band.cells();
                plan.formulas += band.formulas();
                plan.used.rows = std::max(plan.used.rows, band.used().rows);
                plan.used.columns = std::max(plan.used.columns, band.used().columns);
                return true;
            },
            {}, readings);
    }
    decideAll(*shown_, shownInBands);
}

bool HtmlExport::shownInBands(const Plan& plan) {
    return plan.wanted && plan.large && !plan.band && plan.used.rows > 0;
}

std::vector<HtmlExport::LargeSheet> HtmlExport::largeSheets() const {
    std::vector<LargeSheet> out;
    for (const Plan& plan : plans_) {
        if (plan.wanted && plan.large) {
            out.push_back(
                {plan.header.index, plan.cells, plan.used, plan.controlTexts, plan.formulas});
        }
    }
    return out;
}

bool HtmlExport::writeSheet(std::ostream& out, Plan& plan, const HtmlOptions& options,
                            const ReadBand& read, EarlyBands* readings, std::string& cut) {
    const SheetHeader& sheet = plan.header;
    const UsedArea used = plan.band ? plan.band->used() : plan.used;
    std::string text = "<section class=\"sheet\" id=\"" + sheetId(sheet) + "\">\n<h2>Sheet " +
                       xmlEscape(sheet.name) + "</h2>\n";
    if (used.rows == 0) {
        text += "<p class=\"empty\">This sheet holds no cells.</p>\n</section>\n";
        flushTo(out, text);
        return true;
    }
    // A sheet larger than the page takes shows its first rows.
    const std::uint64_t positions = std::uint64_t{used.rows} * used.columns;
    std::uint32_t shown = used.rows;
    if (maxCells_ != 0 && positions > maxCells_) {
        shown = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(maxCells_ / used.columns, 1, used.rows));
    }
    // A sheet shown in part says so above its table, and again below it.
    std::string rest;
    if (shown < used.rows) {
        rest = "<p class=\"rest\">This page shows the first " + thousands(shown) + " of the " +
               thousands(used.rows) + " rows of sheet " + xmlEscape(sheet.name) + " (" +
               thousands(std::uint64_t{shown} * used.columns) + " of " + thousands(positions) +
               " cells). For the whole sheet, " + xmlEscape(options.rest) + ".</p>\n";
    }
    text += rest;
    text += "<table class=\"sheet\" data-sheet=\"" + xmlEscape(sheet.name) + "\">\n<colgroup><col>";
    for (std::uint32_t c = 0; c < used.columns; ++c) {
        const std::string w = std::to_string(widthOf(sheet, c));
        text += "<col style=\"min-width:" + w + "ch;width:" + w + "ch\">";
    }
    text += "</colgroup>\n<thead><tr><th></th>";
    for (std::uint32_t c = 0; c < used.columns; ++c) text += "<th>" + columnName(c) + "</th>";
    text += "</tr></thead>\n<tbody>\n";
    if (plan.band) {
        writeRows(text, *plan.band, used.columns, shown);
        plan.band.reset();
    } else {
        std::atomic<std::uint64_t> control{0};
        const CellText html = [&control](const SheetHeader& h, Cell&& cell, std::string& into) {
            if (cell.type == CellType::text && hasControlCharacters(cell.text)) ++control;
            into += cellHtml(h, cell);
        };
        readInBands(
            read, sheet.index, shown, bandRows(plan, shown), threads_, std::size_t{threads_} + 2,
            html, true,
            [&](CellBand& band, const std::vector<Damage>& damage) {
                ++bandReadings_;
                mergeDamage(bandDamage_, damage);
                writeRows(text, band, used.columns, shown);
                if (text.size() >= kOutputChunk) flushTo(out, text);
                // At the output limit the table ends after the band written last.
                const std::uint32_t next = band.firstRow() + band.rows();
                if (next < shown && outputFull(out)) {
                    cut = "rows " + std::to_string(next + 1) + " to " + std::to_string(used.rows) +
                          " of sheet " + sheet.name;
                    return false;
                }
                return true;
            },
            {}, readings);
        plan.controlTexts = control;
    }
    text += "</tbody></table>\n";
    if (!cut.empty()) {
        flushTo(out, text);
        return false;
    }
    text += rest;
    if (!cut.empty()) return false; // the note and the section's end follow
    text += "</section>\n";
    flushTo(out, text);
    return true;
}

void HtmlExport::write(std::ostream& out, FileType type, const HtmlOptions& options,
                       const ReadBand& read) {
    std::size_t sheets = 0;
    for (const Plan& plan : plans_) sheets += plan.wanted ? 1 : 0;
    const bool damaged = !damage_.empty() || !bandDamage_.empty();
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        xmlEscape(options.title) + "</title>\n<style>" + kStyle +
        "</style>\n</head>\n<body>\n<header>\n<h1>" + xmlEscape(options.title) +
        "</h1>\n<p>Lotus 1-2-3 OS/2 " + (type == FileType::chart ? "chart file" : "worksheet") +
        ": " + std::to_string(sheets) + (sheets == 1 ? " sheet, " : " sheets, ") +
        std::to_string(chartNames_.size()) + (chartNames_.size() == 1 ? " chart" : " charts") +
        "</p>\n";
    if (damaged) head += "<p class=\"damage\">" + xmlEscape(options.status) + "</p>\n";
    // Room for the note of a page cut short, written over it once the page has ended.
    const std::uint64_t noteAt = head.size();
    if (options.rewrite) {
        head += "<!--" + std::string(kCutNoteRoom - 8, ' ') + "-->\n";
    } else {
        head += "<p class=\"status\">This page's status is given at its end.</p>\n";
    }
    out << head;
    out << "</header>\n<nav>\n<h2>Sections</h2>\n<ul>\n";
    for (const Plan& plan : plans_) {
        if (!plan.wanted) continue;
        out << "<li><a href=\"#" << sheetId(plan.header) << "\">Sheet "
            << xmlEscape(plan.header.name) << "</a></li>\n";
    }
    for (const ChartName& c : chartNames_) {
        out << "<li><a href=\"#" << chartId(c.index) << "\">" << xmlEscape(c.name) << "</a></li>\n";
    }
    out << "</ul>\n</nav>\n<main>\n";
    // At the output limit the page stops after the last whole row or section, says there what
    // it leaves out and how to raise the limit, and closes.
    std::string where;
    std::vector<std::string> sheetsLeft, chartsLeft;
    bool stopped = false;
    // The rows shown of the large sheets, read by the readings begun beside the survey.
    const std::unique_ptr<EarlyBands> readings = std::move(shown_);
    for (Plan& plan : plans_) {
        if (!plan.wanted) continue;
        if (stopped || (where.empty() && outputFull(out))) {
            sheetsLeft.push_back(plan.header.name);
            stopped = true;
        } else if (!writeSheet(out, plan, options, read, readings.get(), where)) {
            stopped = true;
        }
    }
    std::size_t next = 0; // of chartNames_
    const auto writeChart = [&](const Chart& c) {
        if (next >= chartNames_.size() || chartNames_[next].index != c.index) return; // not shown
        ++next;
        if (stopped || outputFull(out)) {
            chartsLeft.push_back(c.name);
            stopped = true;
            return;
        }
        out << "<section class=\"chart\" id=\"" << chartId(c.index) << "\">\n<h2>"
            << xmlEscape(c.name) << "</h2>\n";
        SvgOptions svg;
        svg.idPrefix = chartId(c.index);
        svg.standalone = false;
        out << chartSvg(c, svg) << "</section>\n";
    };
    if (!redraw_) {
        for (const Chart& c : charts_) writeChart(c);
    } else {
        // A reading of the whole document that takes part in no sheet draws every chart again.
        BandSheet none;
        none.chosen = [](std::size_t) { return false; };
        ChartTaker taker(writeChart);
        const auto noBand = [] { return RowBand{0, 0}; };
        read(
            none, noBand, [] { return false; }, {}, taker);
        ++bandReadings_;
    }
    if (stopped) {
        std::string left = where;
        const std::string whole = sectionList(sheetsLeft, chartsLeft);
        if (!whole.empty()) left += (left.empty() ? "" : ", ") + whole;
        if (left.empty()) left = "the rest of the document";
        const OutputBudget* budget = outputBudget(out);
        out << "<p class=\"damage cut\">The page stops here: it reached the output limit"
            << (budget ? " of " + sizeText(budget->limit()) : std::string())
            << ". Left out: " << xmlEscape(left)
            << ". <code>wg2 convert --max-output SIZE</code> raises the limit.</p>\n";
        if (!where.empty()) out << "</section>\n"; // of the sheet the page stops in
        if (OutputBudget* b = outputBudget(out)) b->cut(left);
    }
    out << "</main>\n";
    const std::string cutNote =
        "<p class=\"damage cut\">This page is not complete: it stops at the output limit, where it "
        "says what it leaves out.</p>";
    if (!options.rewrite) {
        out << "<footer>"
            << (stopped   ? cutNote
                : damaged ? "<p class=\"damage\">" + xmlEscape(options.status) + "</p>"
                          : std::string("<p class=\"status\">This page is complete.</p>"))
            << "</footer>\n";
    }
    out << "</body>\n</html>\n";
    if (stopped && options.rewrite && cutNote.size() < kCutNoteRoom) {
        out.flush();
        options.rewrite(noteAt,
                        cutNote + std::string(kCutNoteRoom - 1 - cutNote.size(), ' ') + "\n");
    }
}

void writeHtml(std::ostream& out, const Document& document, const HtmlOptions& options) {
    HtmlExport html({}, 0, std::numeric_limits<std::size_t>::max());
    html.keepCharts();
    for (const Sheet& sheet : document.sheets) {
        UsedArea used;
        for (const Cell& c : sheet.cells) used.add(c);
        html.band(sheet.header, used.rows);
        html.beginSheet(sheet.header);
        for (Cell c : sheet.cells) html.cell(sheet.header, std::move(c));
        html.endSheet(sheet.header);
    }
    for (Chart c : document.charts) html.chart(std::move(c));
    for (const Damage& d : document.damage) html.damaged(d);
    html.write(out, document.type, options, {});
}

} // namespace wg2::host
