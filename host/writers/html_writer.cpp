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

#include "host/writers/svg_writer.hpp"

#include <algorithm>
#include <map>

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
svg.wg2-chart { width: 100%; height: auto; border: 1px solid #d0d0d0; }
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

std::string sheetId(const Sheet& s) {
    return "sheet-" + std::to_string(s.header.index + 1);
}

std::string chartId(const Chart& c) {
    return "chart-" + std::to_string(c.index + 1);
}

void writeSheet(std::ostream& out, const Sheet& sheet) {
    UsedArea used;
    for (const Cell& c : sheet.cells) used.add(c);
    // Cells come column by column; the table goes row by row.
    std::vector<const Cell*> order;
    order.reserve(sheet.cells.size());
    for (const Cell& c : sheet.cells) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const Cell* a, const Cell* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });

    const auto widthOf = [&](std::uint32_t column) {
        return column < sheet.header.columns.size() ? sheet.header.columns[column].width : 9u;
    };
    out << "<section class=\"sheet\" id=\"" << sheetId(sheet) << "\">\n<h2>Sheet "
        << xmlEscape(sheet.header.name) << "</h2>\n";
    if (used.rows == 0) {
        out << "<p class=\"empty\">This sheet holds no cells.</p>\n</section>\n";
        return;
    }
    out << "<table class=\"sheet\" data-sheet=\"" << xmlEscape(sheet.header.name)
        << "\">\n<colgroup><col>";
    for (std::uint32_t c = 0; c < used.columns; ++c) {
        out << "<col style=\"min-width:" << widthOf(c) << "ch;width:" << widthOf(c) << "ch\">";
    }
    out << "</colgroup>\n<thead><tr><th></th>";
    for (std::uint32_t c = 0; c < used.columns; ++c) out << "<th>" << columnName(c) << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    std::size_t next = 0;
    for (std::uint32_t r = 0; r < used.rows; ++r) {
        out << "<tr><th>" << r + 1 << "</th>";
        std::uint32_t column = 0;
        for (; next < order.size() && order[next]->row == r; ++next) {
            const Cell& cell = *order[next];
            for (; column < cell.column; ++column) out << "<td></td>";
            const std::string text = cell.format.alignment == kAlignFill
                                         ? filled(cell.display, widthOf(cell.column))
                                         : cell.display;
            out << "<td class=\"" << typeClass(cell.type) << "\" data-ref=\""
                << columnName(cell.column) << r + 1 << "\"";
            const std::string style = cellStyle(cell);
            if (!style.empty()) out << " style=\"" << style << "\"";
            const std::uint32_t width = widthOf(cell.column);
            if (cell.type == CellType::text && utf8Length(text) > width) {
                const std::string escaped = xmlEscape(text);
                out << "><span class=\"cut\" style=\"max-width:" << width << "ch\" title=\""
                    << escaped << "\">" << escaped << "</span></td>";
            } else {
                out << ">" << xmlEscape(text) << "</td>";
            }
            column = cell.column + 1;
        }
        for (; column < used.columns; ++column) out << "<td></td>";
        out << "</tr>\n";
    }
    out << "</tbody></table>\n</section>\n";
}

} // namespace

void writeHtml(std::ostream& out, const Document& document, const HtmlOptions& options) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        << xmlEscape(options.title) << "</title>\n<style>" << kStyle
        << "</style>\n</head>\n<body>\n"
        << "<header>\n<h1>" << xmlEscape(options.title) << "</h1>\n<p>Lotus 1-2-3 OS/2 "
        << (document.type == FileType::chart ? "chart file" : "worksheet") << ": "
        << document.sheets.size() << (document.sheets.size() == 1 ? " sheet, " : " sheets, ")
        << document.charts.size() << (document.charts.size() == 1 ? " chart" : " charts")
        << "</p>\n";
    if (!document.damage.empty()) {
        out << "<p class=\"damage\">" << xmlEscape(options.status) << "</p>\n";
    }
    out << "</header>\n<nav>\n<h2>Sections</h2>\n<ul>\n";
    for (const Sheet& s : document.sheets) {
        out << "<li><a href=\"#" << sheetId(s) << "\">Sheet " << xmlEscape(s.header.name)
            << "</a></li>\n";
    }
    for (const Chart& c : document.charts) {
        out << "<li><a href=\"#" << chartId(c) << "\">" << xmlEscape(c.name) << "</a></li>\n";
    }
    out << "</ul>\n</nav>\n<main>\n";
    for (const Sheet& s : document.sheets) writeSheet(out, s);
    for (const Chart& c : document.charts) {
        out << "<section class=\"chart\" id=\"" << chartId(c) << "\">\n<h2>" << xmlEscape(c.name)
            << "</h2>\n";
        SvgOptions svg;
        svg.idPrefix = chartId(c);
        svg.standalone = false;
        out << chartSvg(c, svg) << "</section>\n";
    }
    out << "</main>\n</body>\n</html>\n";
}

} // namespace wg2::host
