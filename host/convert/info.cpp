// `wg2 info`: what a file holds, from one reading through the filter.
//
// What a chart is cannot be asked of the filter: a viewer sees only its drawing. The kind is
// therefore guessed from what the drawing holds: pie slices make a pie; closed point lists of
// more than four points (markers have four or five) areas; open point lists that do not end
// where they begin (the outlined markers do) lines; otherwise rectangles beyond the frame and the
// legend's boxes bars. The series count is the number of different fills of the slices, areas or
// bars, or of pen colours of the lines, leaving out black and white (frames, axes and texts). Both
// are marked as guesses.
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/convert/convert.hpp"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace wg2::host {

using json = nlohmann::ordered_json;

namespace {

// Gathers sheet records, chart records and damage from the document events of one reading.
// fileInfo connects it to a DocumentBuilder, lets the Driver run, and takes the results after the
// builder has finished; infoText later turns that JSON into text. The cell counters are shared by
// beginSheet, cell and endSheet, so one sheet must end before the next begins. A chart needs no
// such state: describe works it out in one call.
class InfoHandler final : public DocumentHandler {
public:
    json sheets = json::array();
    json charts = json::array();
    std::vector<Damage> damage;

    void beginSheet(const SheetHeader& sheet) override {
        // The counters belong to one sheet. Without this reset the second sheet would also report
        // the cells of the first.
        used_ = {};
        counts_ = {};
        formulas_ = 0;
        // The record is added now and completed by endSheet through sheets.back(). A sheet that
        // reports no row count gets null here, which differs from 0 rows.
        sheets.push_back({{"name", sheet.name},
                          {"rows", sheet.rows ? json(*sheet.rows) : json(nullptr)},
                          {"columns", sheet.columns.size()}});
    }
    void cell(const SheetHeader&, Cell&& cell) override {
        used_.add(cell);
        // The numeric value of the type is the index, so 0, 1 and 2 must stay numbers, texts and
        // errors, as endSheet names them. The index is not checked: a further cell type needs a
        // larger array.
        ++counts_[static_cast<std::size_t>(cell.type)];
        if (cell.formula) ++formulas_;
    }
    void endSheet(const SheetHeader&) override {
        json& s = sheets.back();
        s["usedRange"] = used_.range();
        s["usedRows"] = used_.rows;
        s["usedColumns"] = used_.columns;
        s["cells"] = {{"numbers", counts_[0]}, {"texts", counts_[1]}, {"errors", counts_[2]}};
        // Of those cells, the ones that hold a formula's value.
        s["formulas"] = formulas_;
    }
    void chart(Chart&& chart) override { charts.push_back(describe(chart)); }
    void damaged(const Damage& d) override { damage.push_back(d); }

private:
    // Walks the drawing in order, because a shape takes the pen and brush set most recently before
    // it. Shapes are tallied by type and their colours gathered in sets, from which kind and
    // series are then guessed.
    static json describe(const Chart& chart) {
        std::map<std::string, std::uint64_t> draws;
        std::set<Colour> slices, areas, bars, lines;
        Pen pen;
        Brush brush;
        std::size_t rectangles = 0;
        // A shape without fill counts as white. It still marks the kind, but its colour is dropped
        // from the series count: a lone unfilled closed list of six points gives an area chart
        // with 0 series.
        const auto fillOf = [&] { return brush.style == BRUSH_NONE ? 0xFFFFFFu : brush.colour; };
        for (const DrawOp& op : chart.drawing) {
            if (const auto* p = std::get_if<Pen>(&op)) pen = *p;
            if (const auto* b = std::get_if<Brush>(&op)) brush = *b;
            if (std::holds_alternative<PieSlice>(op)) {
                ++draws["pieSlices"];
                slices.insert(fillOf());
            } else if (const auto* poly = std::get_if<Polygon>(&op)) {
                ++draws[poly->closed ? "polygons" : "polylines"];
                if (poly->closed && poly->points.size() > 4) areas.insert(fillOf());
                // The size test comes first, so front() and back() are not called on an empty
                // list. A list such as (0,0), (5,0), (0,0) ends where it began and is an outline;
                // two equal points alone are not.
                const bool outline = poly->points.size() > 2 &&
                                     poly->points.front().x == poly->points.back().x &&
                                     poly->points.front().y == poly->points.back().y;
                if (!poly->closed && poly->points.size() >= 2 && !outline) {
                    lines.insert(pen.colour);
                }
            } else if (std::holds_alternative<Rectangle>(op)) {
                ++draws["rectangles"];
                // Counts rectangles whatever their fill. The set of fills could not stand in for
                // this, since ten bars of one colour leave a single entry.
                ++rectangles;
                bars.insert(fillOf());
            } else if (std::holds_alternative<Ellipse>(op)) {
                ++draws["ellipses"];
            } else if (std::holds_alternative<Line>(op)) {
                // Single line segments appear in the tally but have no part in the guess; a line
                // chart is recognised by its open point lists.
                ++draws["lines"];
            } else if (std::holds_alternative<TextItem>(op)) {
                ++draws["texts"];
            } else if (std::holds_alternative<ArcText>(op)) {
                ++draws["arcTexts"];
            }
        }
        // Takes the set by value, so the caller's set keeps its entries. Black, white and one red
        // give 1.
        const auto colours = [](std::set<Colour> set) {
            set.erase(0);
            set.erase(0xFFFFFF);
            return set.size();
        };
        std::string kind = "unknown";
        std::size_t series = 0;
        // The order decides when a drawing holds several shapes: slices win over areas, areas over
        // lines, and lines over bars. Rectangles come last because frames and legend boxes are
        // rectangles too.
        if (!slices.empty()) {
            kind = "pie";
            // A pie counts as one series whatever the number of fills: six slices in six colours
            // still give 1.
            series = 1;
        } else if (!areas.empty()) {
            kind = "area";
            series = colours(areas);
        } else if (!lines.empty()) {
            kind = "line";
            // Lines drawn in black alone give a line chart with 0 series, as black is left out.
            series = colours(lines);
        } else if (rectangles > 2) {
            // Takes at least three rectangles. With two or fewer, and none of the shapes above,
            // the kind stays "unknown" with 0 series.
            kind = "bar";
            series = colours(bars);
        }
        const VwBox& b = chart.header.bounds;
        return {{"name", chart.name},
                {"bounds", json::array({b.left, b.top, b.right, b.bottom})},
                {"drawingOps", chart.drawing.size()},
                {"draws", draws},
                {"kindGuess", kind},
                {"seriesGuess", series}};
    }

    UsedArea used_;
    std::array<std::uint64_t, 3> counts_{};
    std::uint64_t formulas_ = 0;
};

} // namespace

// The file is opened inside the other overload's try block, so a failure to open becomes a status
// and message there.
json fileInfo(const Module& module, const std::filesystem::path& input,
              std::optional<FileType> type, Status& status, std::string& message) {
    return fileInfo(
        module, input.string(), [&] { return openDiskFile(input); }, type, status, message);
}

// Returns an object in every case it handles, holding the members set before the reading stopped.
// Readers of the result take a missing member to mean that the reading did not get that far.
json fileInfo(const Module& module, const std::string& name,
              const std::function<BlockFilePtr()>& open, std::optional<FileType> type,
              Status& status, std::string& message, const std::function<void()>& interruptCheck) {
    json info = {{"file", name}};
    // Stays in force until the reading succeeds. The early returns below and the FileError handler
    // rely on it, as they set only the message.
    status = Status::failed;
    try {
        BlockFilePtr file = open();
        // A type given by the caller skips detection, so such a file is not reported as foreign
        // here.
        if (!type) type = detectFileType(*file);
        if (!type) {
            message = name + ": not a Lotus 1-2-3 OS/2 file (neither a worksheet nor a chart file)";
            // Null means the file was opened but not recognised, while a missing type means it was
            // not opened or examined. infoText and kindOf tell the two apart.
            info["type"] = nullptr;
            return info;
        }
        info["type"] = fileTypeName(*type);
        info["filterId"] = filterId(*type);
        for (const auto& entry : module.overlayEntries()) {
            if (entry.filterId == filterId(*type)) {
                // At most 41 characters are looked at, so a name that fills its field without a
                // closing zero still ends there.
                info["filterName"] = std::string(entry.displayName, strnlen(entry.displayName, 41));
            }
        }
        const CharMap chars;
        InfoHandler handler;
        DocumentBuilder builder(chars, handler);
        ReadOptions options;
        options.type = *type;
        options.interruptCheck = interruptCheck;
        options.extensions = VW_EXT_CELL_FLAGS;
        const ReadResult result = Driver(module, builder, options).run(*file);
        // Must come before the handler's results are used, so that what the builder delivers at
        // its end is included.
        builder.finish();
        // Set before the refusal test, so that a file refused for its protection still says so.
        info["passwordProtected"] = result.openResult == VW_PROTECTED;
        // A refused file keeps the failed status and gets no sheets or charts members, rather than
        // empty lists that would read as a document without content.
        if (std::string why = refusalReason(result, *type); !why.empty()) {
            message = name + ": " + why;
            return info;
        }
        // The arrays are moved out, so the handler's copies must not be used afterwards. Its
        // damage list stays, as the status and message below need it.
        info["sheets"] = std::move(handler.sheets);
        info["charts"] = std::move(handler.charts);
        json damage = json::array();
        for (const DamageCount& d : countDamage(handler.damage)) damage.push_back(damageJson(d));
        info["damage"] = std::move(damage);
        status = handler.damage.empty() ? Status::complete : Status::partial;
        if (!handler.damage.empty()) {
            message = name + ": " + damageSummary(handler.damage) + "; read as far as it goes";
        }
    } catch (const FileError& e) {
        const std::string what = e.what();
        // Keeps the name from appearing twice: with the name "a", the text "a: no access" stays as
        // it is and "no access" becomes "a: no access".
        message = what.rfind(name, 0) == 0 ? what : name + ": " + what;
    } catch (const Error& e) {
        // Other errors of the host are set apart from an unreadable file as broken. The type and
        // filter members remain if they were already set.
        status = Status::broken;
        message = name + ": " + e.what();
    }
    return info;
}

// Works from the JSON alone and checks the type of a member before using it, so a record from a
// reading that stopped early prints as far as it goes.
std::string infoText(const json& info) {
    // Only what the reading found is there: a file that could not be opened has its name alone,
    // a foreign file no filter, a protected one no sheets.
    const auto member = [](const json& object, const char* key) -> const json& {
        // Static, because a reference to it is returned. A lookup in the null value gives null
        // again, so lookups can be chained without tests between them.
        static const json none;
        if (!object.is_object()) return none;
        const auto found = object.find(key);
        return found == object.end() ? none : *found;
    };
    const auto text = [&](const json& object, const char* key) {
        const json& v = member(object, key);
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const auto count = [&](const json& object, const char* key) {
        const json& v = member(object, key);
        // The counts are stored from unsigned integers. A missing, null or signed value reads as
        // 0.
        return v.is_number_unsigned() ? v.get<std::uint64_t>() : std::uint64_t{0};
    };
    const auto list = [&](const char* key) -> const json& {
        // Static for the same reason as the null value above; it lets the loops below run zero
        // times when a list is missing.
        static const json empty = json::array();
        const json& v = member(info, key);
        return v.is_array() ? v : empty;
    };

    const auto type = info.find("type");
    // Without a type there is nothing to describe, and the text is empty; the reason is in
    // fileInfo's message.
    if (!info.is_object() || type == info.end()) return {};
    std::ostringstream out;
    out << "file: " << text(info, "file") << "\n";
    if (!type->is_string()) {
        out << "type: not a Lotus 1-2-3 OS/2 file\n";
        return out.str();
    }
    out << "type: " << type->get<std::string>();
    if (member(info, "filterId").is_number()) {
        out << " (filter " << member(info, "filterId").get<int>();
        if (member(info, "filterName").is_string()) out << ", " << text(info, "filterName");
        out << ")";
    }
    out << "\n";
    if (member(info, "passwordProtected").is_boolean()) {
        out << "password-protected: "
            << (member(info, "passwordProtected").get<bool>() ? "yes" : "no") << "\n";
    }
    // An empty list prints "sheets: 0", while a missing one prints no line, so a document without
    // sheets differs from one that was not read.
    if (member(info, "sheets").is_array()) {
        out << "sheets: " << list("sheets").size() << "\n";
        for (const auto& s : list("sheets")) {
            const std::string range = text(s, "usedRange");
            const json& cells = member(s, "cells");
            out << "  " << text(s, "name") << ": "
                << (range.empty() ? "no cells" : "used range " + range) << ", "
                << count(s, "columns") << (count(s, "columns") == 1 ? " column, " : " columns, ")
                << count(cells, "numbers") << " numbers, " << count(cells, "texts") << " texts";
            if (count(cells, "errors") > 0) out << ", " << count(cells, "errors") << " errors";
            // One such cell prints "1 holds a formula's value", three print "3 hold formulas'
            // values", and none prints nothing.
            if (const std::uint64_t f = count(s, "formulas"); f > 0) {
                out << "; " << f
                    << (f == 1 ? " holds a formula's value" : " hold formulas' values");
            }
            out << "\n";
        }
    }
    if (member(info, "charts").is_array()) {
        out << "charts: " << list("charts").size() << "\n";
        for (const auto& c : list("charts")) {
            out << "  " << text(c, "name") << ": " << text(c, "kindGuess") << " (guessed), "
                << count(c, "seriesGuess") << " series (guessed), " << count(c, "drawingOps")
                << " drawing operations\n";
        }
    }
    for (const auto& d : list("damage")) {
        if (!text(d, "text").empty()) out << "damaged: " << text(d, "text") << "\n";
    }
    return out.str();
}

} // namespace wg2::host
