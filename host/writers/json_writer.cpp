#include "host/writers/json_writer.hpp"

#include "host/client/json_line.hpp"
#include "host/writers/svg_writer.hpp"

namespace wg2::host {

namespace {

using json = nlohmann::ordered_json;

json boxJson(const VwBox& b) {
    return json::array({b.left, b.top, b.right, b.bottom});
}

struct OpJson {
    json operator()(const Font& f) const {
        return {{"op", "font"},   {"code", ATTR_FONT},  {"height", f.height},
                {"bold", f.bold}, {"italic", f.italic}, {"underline", f.underline},
                {"face", f.face}};
    }
    json operator()(const Pen& p) const {
        return {{"op", "pen"},
                {"code", ATTR_PEN},
                {"style", p.style},
                {"width", p.width},
                {"colour", cssColour(p.colour)}};
    }
    json operator()(const Brush& b) const {
        return {{"op", "brush"},
                {"code", ATTR_BRUSH},
                {"style", b.style},
                {"colour", cssColour(b.colour)},
                {"hatch", b.hatch}};
    }
    json operator()(const TextColour& c) const {
        return {{"op", "textColour"}, {"code", ATTR_TEXT_COLOUR}, {"colour", cssColour(c.colour)}};
    }
    json operator()(const BackMode& m) const {
        return {{"op", "backMode"}, {"code", ATTR_BACK_MODE}, {"mode", m.mode}};
    }
    json operator()(const BackColour& c) const {
        return {{"op", "backColour"}, {"code", ATTR_BACK_COLOUR}, {"colour", cssColour(c.colour)}};
    }
    json operator()(const Ellipse& e) const {
        return {{"op", "ellipse"}, {"code", ITEM_ELLIPSE}, {"box", boxJson(e.box)}};
    }
    json operator()(const Rectangle& r) const {
        return {{"op", "rectangle"}, {"code", ITEM_RECTANGLE}, {"box", boxJson(r.box)}};
    }
    json operator()(const Line& l) const {
        return {{"op", "line"},
                {"code", ITEM_LINE},
                {"line", json::array({l.from.x, l.from.y, l.to.x, l.to.y})}};
    }
    json operator()(const Polygon& p) const {
        json points = json::array();
        for (const Point& pt : p.points) points.push_back(json::array({pt.x, pt.y}));
        return {{"op", p.closed ? "polygon" : "polyline"},
                {"code", ITEM_POLY_POINTS},
                {"points", std::move(points)}};
    }
    json operator()(const TextItem& t) const {
        return {{"op", "text"}, {"code", ITEM_TEXT}, {"x", t.at.x},
                {"y", t.at.y},  {"align", t.align},  {"text", t.text}};
    }
    json operator()(const PieSlice& s) const {
        return {{"op", "pieSlice"},
                {"code", ITEM_PIE_SLICE},
                {"box", boxJson(s.box)},
                {"startAngle", s.startAngle},
                {"endAngle", s.endAngle}};
    }
    json operator()(const ArcText& t) const {
        return {{"op", "arcText"},  {"code", ITEM_ARC_TEXT}, {"box", boxJson(t.box)},
                {"angle", t.angle}, {"align", t.align},      {"text", t.text}};
    }
    json operator()(const UnknownOp& u) const {
        return {{"op", u.attribute ? "unknownAttribute" : "unknownItem"},
                {"code", u.code},
                {"size", u.size}};
    }
};

} // namespace

std::string dumpJson(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

namespace {

// A UTF-8 text as a JSON string.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            appendJsonAscii(out, u);
        else
            out += c; // UTF-8 passes as it is
    }
    out += '"';
}

} // namespace

// Written by hand rather than through a JSON object: a sheet may hold millions of cells.
void appendCellJson(std::string& out, const Cell& cell, std::int32_t dateBase) {
    out += "{\"row\":";
    appendInteger(out, cell.row);
    out += ",\"column\":";
    appendInteger(out, cell.column);
    out += ",\"ref\":\"" + columnName(cell.column);
    appendInteger(out, std::uint64_t{cell.row} + 1);
    out += '"';
    switch (cell.type) {
    case CellType::number:
        out += ",\"type\":\"number\",\"value\":";
        appendDouble(out, cell.number);
        break;
    case CellType::text:
        out += ",\"type\":\"text\",\"value\":";
        appendString(out, cell.text);
        break;
    case CellType::error:
        out += ",\"type\":\"error\",\"value\":null";
        break;
    }
    out += ",\"display\":";
    appendString(out, cell.display);
    if (cell.type != CellType::text) {
        out += ",\"valueKind\":";
        appendInteger(out, cell.valueKind);
        out += ",\"formatKind\":";
        appendInteger(out, cell.format.formatKind);
        out += ",\"formatFlags\":";
        appendInteger(out, cell.format.formatFlags);
        out += ",\"formatDetail\":";
        appendInteger(out, cell.format.formatDetail);
    }
    out += ",\"alignment\":";
    appendInteger(out, cell.format.alignment);
    out += ",\"attributes\":";
    appendInteger(out, cell.format.attributes);
    if (cell.type == CellType::number && isDateTimeFormat(cell.format)) {
        out += ",\"iso\":";
        appendString(out, cell.stored(dateBase));
    }
    out += '}';
}

json chartJson(const Chart& chart) {
    json drawing = json::array();
    for (const DrawOp& op : chart.drawing) drawing.push_back(std::visit(OpJson{}, op));
    const DrawingHeader& h = chart.header;
    return {{"index", chart.index},
            {"name", chart.name},
            {"header",
             {{"bounds", boxJson(h.bounds)},
              {"unitsX", h.unitsX},
              {"unitsY", h.unitsY},
              {"headerCode", h.headerCode},
              {"backColour", cssColour(h.backColour)}}},
            {"drawing", std::move(drawing)}};
}

JsonExport::JsonExport(std::ostream& out, const std::string& file, FileType type) : out_(out) {
    head_ = "{\"file\":" + dumpJson(file) + ",\"type\":\"" + std::string(fileTypeName(type)) +
            "\",\"filterId\":" + std::to_string(filterId(type)) + ",\n\"sheets\":[";
}

void JsonExport::start() {
    if (started_) return;
    started_ = true;
    out_ << head_;
}

void JsonExport::beginSheet(const SheetHeader& sheet) {
    json columns = json::array();
    for (const Column& c : sheet.columns) columns.push_back({{"name", c.name}, {"width", c.width}});
    json head = {{"index", sheet.index}, {"name", sheet.name}, {"dateBase", sheet.dateBase}};
    head["rows"] = sheet.rows ? json(*sheet.rows) : json(nullptr);
    head["columns"] = std::move(columns);
    start();
    std::string text = dumpJson(head);
    text.pop_back(); // the closing brace: the cells follow
    out_ << (firstSheet_ ? "\n" : ",\n") << text << ",\"cells\":[";
    firstSheet_ = false;
    firstCell_ = true;
    used_ = {};
}

void JsonExport::cell(const SheetHeader& sheet, Cell&& cell) {
    line_.assign(firstCell_ ? "\n" : ",\n");
    appendCellJson(line_, cell, sheet.dateBase);
    out_ << line_;
    firstCell_ = false;
    used_.add(cell);
}

void JsonExport::endSheet(const SheetHeader&) {
    out_ << "],\"usedRange\":" << dumpJson(used_.range()) << ",\"usedRows\":" << used_.rows
         << ",\"usedColumns\":" << used_.columns << "}";
}

void JsonExport::chart(Chart&& chart) {
    charts_.push_back(chartJson(chart));
}

void JsonExport::damaged(const Damage& damage) {
    damage_.push_back(
        {{"section", damage.section}, {"reason", damage.reason}, {"what", damage.what()}});
}

void JsonExport::finish(const std::string& status) {
    start();
    out_ << "],\n\"charts\":[";
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        out_ << (i ? ",\n" : "\n") << dumpJson(charts_[i]);
    }
    out_ << "],\n\"damage\":" << dumpJson(damage_) << ",\n\"status\":" << dumpJson(status) << "}\n";
}

} // namespace wg2::host
