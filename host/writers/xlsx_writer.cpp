// How a document becomes a workbook:
// - one worksheet per sheet, named like it, with its column widths, each widened where a number
//   as it shows (every digit of the general form too, which clients would cut to the column)
//   would not fit in the widest font a client may show it in; numbers as numbers, in the
//   shortest text that reads back as the same double, texts as strings, error values as the
//   text ERR; a text of several lines wrapped, its row as high as its lines need, a carriage
//   return kept as _x000D_;
// - each number cell has the number format that shows what its display text shows
//   (xlsxNumberFormat, beside the display rules): dates and times are real dates, counted
//   from XLSX's own base; a sheet with another date base has its date values moved onto it;
// - alignment 0 left, 1 right, 2 centre, 3 fill; attribute bits 1 strikeout, 2 bold,
//   4 italic, 8 underline;
// - each chart on a worksheet of its own named like the section ("Chart 1"), as a PNG picture
//   of its SVG drawing at cell A1, rendered kPicturePixels wide (or kPictureMaxPixels high, when
//   taller than it would be shown) and placed with its own size (not stretched between cells),
//   so that every client shows it in its proportions.
// Worksheet names are cut to 31 bytes, lose the characters XLSX forbids ([]:*?/\, and an
// apostrophe at either end) and are made unique by a number when two would clash.
//
// The parts: [Content_Types].xml, _rels/.rels, docProps/app.xml and core.xml (no dates: the
// same document gives the same bytes), xl/workbook.xml and its rels, xl/styles.xml,
// xl/worksheets/sheetN.xml (texts inline), and for each chart xl/drawings/drawingN.xml with
// its rels and xl/media/imageN.png. A worksheet's column widths stand before its cells, but
// are known only after the last one: its part keeps room for them at its start (ZipFile's
// head), filled in when the sheet ends.
#include "host/writers/xlsx_writer.hpp"

#include "host/client/error.hpp"
#include "host/client/json_line.hpp"
#include "host/writers/svg_writer.hpp"
#include "host/writers/zip_file.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace wg2::host {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t kMaxCellText = 32767;
constexpr std::size_t kMaxSheetName = 31;
constexpr std::size_t kMaxColumns = 256;
constexpr double kMaxWidth = 255;
// The width of a column the sheet gives none, in digits: XLSX's default.
constexpr double kDefaultWidth = 8.43;
// Room kept at a worksheet's start: the fixed elements, and one <col> per column.
constexpr std::size_t kHeadFixed = 640, kHeadPerColumn = 72;
// Cells are handed to the zip file in pieces of about this size, at the end of a row.
constexpr std::size_t kChunk = 256 * 1024;
constexpr double kEmuPerInch = 914400;
// The widths clients give a column are in digits of the workbook's font, Calibri; a client
// without it shows the texts in the font it has in its place, whose characters can be wider:
// DejaVu Sans's digits, the widest of the fonts people have in its place (Liberation Sans and
// Carlito are narrower), are 1.34 times Calibri's 7 pixels. A column that must show a number
// is made that much wider than the number's characters, so that no client clips it.
constexpr double kWidestFontDigits = 1.34;
// The height of a row per line of its texts, in points: the workbook's default row height,
// which holds a line of any of those fonts; XLSX's highest row.
constexpr double kLineHeight = 15, kMaxRowHeight = 409;

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// At most `limit` bytes of a UTF-8 text, never cutting a character in two.
std::string cutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Text for XML character data and attribute values. The control characters XML cannot hold
// are written as SpreadsheetML's _xHHHH_ escapes; a carriage return as a character reference,
// which XML readers do not turn into a line feed.
void appendXml(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        case '\r':
            out += "&#13;";
            continue;
        default:
            break;
        }
        if (c < 0x20 && ch != '\t' && ch != '\n') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "_x00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            out += '_';
            continue;
        }
        out += ch;
    }
}

// Whether text[at] begins what SpreadsheetML reads as an escape: _xHHHH_.
bool escapeAt(std::string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return false;
    }
    return std::all_of(text.begin() + at + 2, text.begin() + at + 6,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// A cell's text: as appendXml, with a carriage return as SpreadsheetML keeps it (_x000D_), and
// the underscore of a text that reads as such an escape escaped itself (_x005F_), so that
// "_x000D_" in a text stays those seven characters.
void appendCellText(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && !escapeAt(text, i)) continue;
        appendXml(out, text.substr(from, i - from));
        out += text[i] == '\r' ? "_x000D_" : "_x005F_";
        from = i + 1;
    }
    appendXml(out, text.substr(from));
}

// A cell's text with the control characters XML cannot hold as their control pictures, but
// for the carriage return, which a cell keeps (appendCellText). Whether any became a picture.
bool pictureControls(std::string_view text, std::string& out) {
    bool pictured = false;
    for (const char c : text) {
        if (needsStandIn(c) && c != '\r') {
            appendCodePoint(out, controlPicture(c));
            pictured = true;
        } else {
            out += c;
        }
    }
    return pictured;
}

// The lines a text with line breaks shows wrapped in a column `width` digits wide: each line
// break (CR LF, CR or LF) begins one, and each line takes as many as its characters fill in
// the widest font clients show it in.
double wrappedLines(std::string_view text, double width) {
    const double perLine = std::max(1.0, std::floor(width / kWidestFontDigits));
    double lines = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = std::min(text.find_first_of("\r\n", from), text.size());
        const double chars = double(characters(text.substr(from, end - from)));
        lines += std::max(1.0, std::ceil(chars / perLine));
        if (end == text.size()) return lines;
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

std::string xml(std::string_view text) {
    std::string out;
    appendXml(out, text);
    return out;
}

void appendNumber(std::string& out, std::uint64_t n) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, n).ptr);
}

// A cell reference: column letters, then the row counted from 1 (28 characters at most).
char* putReference(char* at, std::uint32_t row, std::uint32_t column) {
    char letters[8];
    int n = 0;
    for (std::uint64_t c = std::uint64_t{column} + 1; c > 0; c = (c - 1) / 26) {
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    }
    while (n > 0) *at++ = letters[--n];
    return std::to_chars(at, at + 20, std::uint64_t{row} + 1).ptr;
}

void appendReference(std::string& out, std::uint32_t row, std::uint32_t column) {
    char text[32];
    out.append(text, putReference(text, row, column));
}

// The width XLSX stores for a column that shows `chars` digits of its default font (7 pixels
// each, and 5 of padding), in 1/256 of a character as clients keep it.
double storedWidth(double chars) {
    if (chars <= 0) return 0;
    const double pixels = std::floor(chars * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

std::string number(double v) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

class SheetNames {
public:
    std::string take(const std::string& wanted) {
        std::string base;
        for (const char c : wanted) {
            base += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
        }
        if (!base.empty() && base.front() == '\'') base.front() = '_';
        if (!base.empty() && base.back() == '\'') base.back() = '_';
        if (base.empty()) base = "Sheet";
        base = cutUtf8(base, kMaxSheetName);
        std::string name = base;
        for (int n = 2; used_.count(lower(name)) != 0; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            name = cutUtf8(base, kMaxSheetName - suffix.size()) + suffix;
        }
        used_.insert(lower(name));
        return name;
    }

private:
    std::set<std::string> used_;
};

// The cell formats of the workbook: number formats, fonts and the cell records (xf) that join
// them with an alignment.
class Styles {
public:
    Styles() { xfs_.push_back({0, 0, kNoAlignment, false}); } // the default, unused by cells

    // The xf of a cell: its number format (empty for texts) with its alignment and font, and
    // for a text of several lines wrapped (clients show its line breaks only so).
    std::uint32_t of(CellType type, const CellFormat& f, bool wrap = false) {
        const bool isNumber = type == CellType::number;
        const Key key{isNumber ? f.formatKind : kText,
                      isNumber ? f.formatFlags : 0,
                      isNumber ? f.formatDetail : std::uint16_t{0},
                      f.alignment,
                      f.attributes,
                      wrap};
        // Neighbouring cells mostly share their style.
        if (last_ && last_->first == key) return last_->second;
        if (const auto it = cache_.find(key); it != cache_.end()) {
            last_ = *it;
            return it->second;
        }
        const std::string code = isNumber ? xlsxNumberFormat(f) : "General";
        std::uint32_t numFmt = 0;
        if (code != "General") {
            auto [it, added] = numFmts_.try_emplace(code, 164 + numFmts_.size());
            numFmt = it->second;
        }
        const std::uint16_t alignment = f.alignment <= kAlignFill ? f.alignment : kNoAlignment;
        const std::uint32_t font = fontOf(f.attributes);
        const auto xfKey = std::make_tuple(numFmt, font, alignment, wrap);
        auto [it, added] = xfIndex_.try_emplace(xfKey, static_cast<std::uint32_t>(xfs_.size()));
        if (added) xfs_.push_back({numFmt, font, alignment, wrap});
        cache_.emplace(key, it->second);
        return it->second;
    }

    std::string part() const {
        std::string out(kXmlDeclaration);
        out += "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">";
        if (!numFmts_.empty()) {
            std::vector<std::pair<std::uint32_t, std::string>> byId;
            for (const auto& [code, id] : numFmts_) byId.emplace_back(id, code);
            std::sort(byId.begin(), byId.end());
            out += "<numFmts count=\"" + std::to_string(byId.size()) + "\">";
            for (const auto& [id, code] : byId) {
                out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xml(code) +
                       "\"/>";
            }
            out += "</numFmts>";
        }
        out += "<fonts count=\"" + std::to_string(fonts_.size()) + "\">";
        for (const std::uint16_t a : fonts_) {
            out += "<font>";
            if ((a & kAttrBold) != 0) out += "<b/>";
            if ((a & kAttrItalic) != 0) out += "<i/>";
            if ((a & kAttrStrike) != 0) out += "<strike/>";
            if ((a & kAttrUnderline) != 0) out += "<u/>";
            out += "<sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/>"
                   "<family val=\"2\"/></font>";
        }
        out += "</fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
               "</borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\"/></cellStyleXfs>";
        out += "<cellXfs count=\"" + std::to_string(xfs_.size()) + "\">";
        for (const Xf& x : xfs_) {
            out += "<xf numFmtId=\"" + std::to_string(x.numFmt) + "\" fontId=\"" +
                   std::to_string(x.font) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
            if (x.numFmt != 0) out += " applyNumberFormat=\"1\"";
            if (x.font != 0) out += " applyFont=\"1\"";
            if (x.alignment == kNoAlignment && !x.wrap) {
                out += "/>";
                continue;
            }
            static constexpr const char* kHorizontal[] = {"left", "right", "center", "fill"};
            out += " applyAlignment=\"1\"><alignment";
            if (x.alignment != kNoAlignment) {
                out += " horizontal=\"" + std::string(kHorizontal[x.alignment]) + "\"";
            }
            if (x.wrap) out += " wrapText=\"1\"";
            out += "/></xf>";
        }
        out += "</cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
               "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
        return out;
    }

private:
    static constexpr std::uint16_t kText = 0xFFFF, kNoAlignment = 0xFFFF;
    struct Key {
        std::uint16_t kind;
        std::uint32_t flags;
        std::uint16_t detail, alignment, attributes;
        bool wrap;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = k.kind;
            h = h * 0x100000001B3ull ^ k.flags;
            h = h * 0x100000001B3ull ^ k.detail;
            h = h * 0x100000001B3ull ^ k.alignment;
            h = h * 0x100000001B3ull ^ k.attributes;
            h = h * 0x100000001B3ull ^ std::uint64_t{k.wrap};
            return static_cast<std::size_t>(h);
        }
    };
    struct Xf {
        std::uint32_t numFmt, font;
        std::uint16_t alignment;
        bool wrap;
    };

    std::uint32_t fontOf(std::uint16_t attributes) {
        const std::uint16_t a =
            attributes & (kAttrBold | kAttrItalic | kAttrStrike | kAttrUnderline);
        const auto it = std::find(fonts_.begin(), fonts_.end(), a);
        if (it != fonts_.end()) return static_cast<std::uint32_t>(it - fonts_.begin());
        fonts_.push_back(a);
        return static_cast<std::uint32_t>(fonts_.size() - 1);
    }

    std::unordered_map<Key, std::uint32_t, KeyHash> cache_;
    std::optional<std::pair<Key, std::uint32_t>> last_; // the style asked for last
    std::map<std::string, std::uint32_t> numFmts_;
    std::vector<std::uint16_t> fonts_{0};
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, bool>, std::uint32_t> xfIndex_;
    std::vector<Xf> xfs_;
};

std::string relationships(const std::vector<std::pair<std::string, std::string>>& typeTargets) {
    std::string out(kXmlDeclaration);
    out += "<Relationships xmlns=\"" + std::string(kPackageRelNs) + "\">";
    for (std::size_t i = 0; i < typeTargets.size(); ++i) {
        out += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" +
               typeTargets[i].first + "\" Target=\"" + typeTargets[i].second + "\"/>";
    }
    out += "</Relationships>";
    return out;
}

// The numbers of a column as they show, for the width they need. Of each fixed form and
// sign, the largest and the smallest value: the text of a fixed, currency or percent form grows
// with the magnitude, the exponent of a scientific one at either end, and a date or time has
// one length (or the general form, for values that are no date, at either end), so the widest
// text is that of one of these. Of the general form, whose length goes with the digits a value
// needs, the widest text itself: clients fit the general form to the column by dropping
// digits (123456789.25 shows as 123456789, or as 1.2E+08), so its column holds all of them.
class Shown {
public:
    void add(double value, const CellFormat& format) {
        for (Extremes& e : formats_) {
            if (e.format == format) {
                e.take(value);
                return;
            }
        }
        formats_.push_back({format});
        formats_.back().take(value);
    }

    // A number in the general form whose shortest stored text has `storedLength` characters.
    // Its shown text is made only where it could be wider than the widest yet (a column has
    // them by the million). That text has 15 significant digits at most, and between 0.0001
    // and 10^15 it is in digits, as the stored text is, with no more of them (at most 15 and a
    // point from 1 on); elsewhere it has at most 4 characters more (1E+15 to 1E+16 shows as
    // 1.23456789012346E+15, stored as its 16 digits).
    void addGeneral(double value, std::size_t storedLength, const CellFormat& format) {
        const double bold = (format.attributes & kAttrBold) != 0 ? 1.1 : 1;
        const double m = std::fabs(value);
        const std::size_t sign = std::signbit(value) ? 1 : 0;
        const std::size_t most = m >= 1 && m < 1e15   ? std::min(storedLength, 16 + sign)
                                 : m >= 1e-4 && m < 1 ? storedLength
                                                      : storedLength + 4;
        if (double(most) * bold <= general_) return;
        const double chars =
            double(wg2::host::characters(displayNumber(value, format, DATE_BASE_1899))) * bold;
        general_ = std::max(general_, chars);
    }

    // The characters the widest of them needs, in digits of the workbook's font: its text, a
    // tenth more for a bold font, room for the widest font clients show it in, and a digit to
    // spare; 0 when there are none.
    double characters(std::int32_t dateBase) const {
        double widest = general_;
        for (const Extremes& e : formats_) {
            for (const auto& [low, high] : {e.positive, e.negative}) {
                if (low > high) continue; // none of this sign
                for (const double v : {low, high}) {
                    double chars =
                        double(wg2::host::characters(displayNumber(v, e.format, dateBase)));
                    if ((e.format.attributes & kAttrBold) != 0) chars *= 1.1;
                    widest = std::max(widest, chars);
                }
            }
        }
        return widest == 0 ? 0 : widest * kWidestFontDigits + 1;
    }

private:
    struct Extremes {
        CellFormat format;
        // The least and the greatest value of each sign (empty while the least is greater).
        std::pair<double, double> positive{HUGE_VAL, -HUGE_VAL}, negative{HUGE_VAL, -HUGE_VAL};
        void take(double v) {
            auto& [low, high] = std::signbit(v) ? negative : positive;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    std::vector<Extremes> formats_;
    double general_ = 0; // the characters of the widest general-form text, bold a tenth more
};

const std::string kOfficeRel(kRelNs);

} // namespace

// ---- XlsxWorkbook ------------------------------------------------------------------------------

struct XlsxWorkbook::Impl {
    Impl(const std::filesystem::path& path, PictureRenderer r, unsigned threads)
        : zip(path, threads), render(std::move(r)) {}

    struct Slot {
        std::string name;
        std::size_t part = 0; // sheetN.xml
        bool written = false;
    };

    // The worksheet being written.
    struct Current {
        std::size_t place = 0;
        std::string sheet; // its name in the document, for messages
        std::int32_t dateBase = DATE_BASE_1899;
        std::vector<double> widths;    // in characters, as the sheet gives them
        std::vector<Shown> shown;      // per column: its numbers, for the width they need
        std::size_t columns = 0;       // that the head has room for
        std::int64_t row = -1;         // the open <row>, or -1
        std::size_t rowAttributes = 0; // where in `text` the open row's attributes end
        double rowLines = 1;           // the lines its highest text shows
        UsedArea used;
        std::string text;
    };

    ZipFile zip;
    PictureRenderer render;
    SheetNames names;
    Styles styles;
    std::vector<Slot> slots;
    std::vector<std::string> dropped;
    std::optional<Current> current;
    std::size_t pictures = 0;
    std::uint64_t picturedTexts = 0; // texts whose control characters became pictures

    std::size_t announce(const std::string& wanted) {
        slots.push_back({names.take(wanted), slots.size() + 1, false});
        return slots.size() - 1;
    }

    static std::string partName(std::size_t part) {
        return "xl/worksheets/sheet" + std::to_string(part) + ".xml";
    }

    static std::string sheetOpening() {
        return std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + std::string(kMainNs) +
               "\" xmlns:r=\"" + std::string(kRelNs) + "\">";
    }

    static std::string sheetView(std::size_t place) {
        return place == 0 ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                            "</sheetViews>"
                          : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    }

    void begin(std::size_t place, const SheetHeader& sheet) {
        if (current) throw OutputError("a worksheet was begun before the last one ended");
        Current c;
        c.place = place;
        c.sheet = sheet.name;
        c.dateBase = sheet.dateBase;
        for (const Column& col : sheet.columns) c.widths.push_back(col.width);
        c.columns =
            sheet.columns.empty() ? kMaxColumns : std::min(sheet.columns.size(), kMaxColumns);
        c.shown.resize(c.columns);
        zip.begin(partName(slots.at(place).part), kHeadFixed + kHeadPerColumn * c.columns);
        c.text = "<sheetData>";
        current = std::move(c);
    }

    void flushCells(bool always) {
        if (always || current->text.size() >= kChunk) {
            zip.write(current->text);
            current->text.clear();
        }
    }

    void add(const XlsxCell& cell) {
        Current& c = *current;
        std::string& out = c.text;
        if (cell.row != c.row) {
            closeRow();
            out += "<row r=\"";
            appendNumber(out, std::uint64_t{cell.row} + 1);
            c.rowAttributes = out.size();
            out += "\">";
            c.row = cell.row;
        }
        c.used.rows = std::max(c.used.rows, cell.row + 1);
        c.used.columns = std::max(c.used.columns, cell.column + 1);
        const bool isNumber = cell.type == CellType::number && std::isfinite(cell.number);
        std::string_view text = isNumber                      ? std::string_view()
                                : cell.type == CellType::text ? std::string_view(cell.text)
                                                              : kErrorText;
        // A text of several lines is wrapped, in a row high enough for them.
        const bool lines = text.find_first_of("\r\n") != std::string_view::npos;
        const std::uint32_t style = styles.of(cell.type, cell.format, lines);
        // The cell's start, and a number's whole element, made in place and appended at once
        // (a sheet has them by the million): 6 + 28 + 5 + 10 + 5 + kMaxStoredText + 8 bytes.
        char head[96];
        static_assert(6 + 28 + 5 + 10 + 5 + kMaxStoredText + 8 <= sizeof head);
        char* at = putText(head, "<c r=\""sv);
        at = putReference(at, cell.row, cell.column);
        at = putText(at, "\" s=\""sv);
        at = std::to_chars(at, at + 10, style).ptr;
        if (isNumber) {
            const bool dated = isDateTimeFormat(cell.format);
            const double shift = double(c.dateBase) - double(std::int32_t{DATE_BASE_1899});
            at = putText(at, "\"><v>"sv);
            char* const value = at;
            at = writeShortestNumber(at, dated ? cell.number + shift : cell.number);
            const auto stored = static_cast<std::size_t>(at - value);
            at = putText(at, "</v></c>"sv);
            out.append(head, at);
            // A number in a fixed form shows ### where it does not fit, one in the general
            // form fewer digits.
            if (cell.column < c.columns) {
                if (cell.format.formatKind == kFormatGeneral ||
                    cell.format.formatKind > kFormatTime) {
                    c.shown[cell.column].addGeneral(cell.number, stored, cell.format);
                } else {
                    c.shown[cell.column].add(cell.number, cell.format);
                }
            }
        } else {
            out.append(head, at);
            std::string pictured, cut;
            if (hasControlCharacters(text)) {
                if (pictureControls(text, pictured)) ++picturedTexts; // XML cannot hold them
                text = pictured;
            }
            if (text.size() > kMaxCellText) {
                cut = cutUtf8(std::string(text), kMaxCellText);
                text = cut;
                dropped.push_back("the end of the text of sheet " + c.sheet + " cell " +
                                  columnName(cell.column) + std::to_string(cell.row + 1) +
                                  " (a cell holds " + std::to_string(kMaxCellText) +
                                  " characters)");
            }
            // A bold font is a tenth wider, and holds fewer characters on a line.
            const double width =
                (cell.column < c.widths.size() ? c.widths[cell.column] : kDefaultWidth) /
                ((cell.format.attributes & kAttrBold) != 0 ? 1.1 : 1);
            if (lines && width > 0) c.rowLines = std::max(c.rowLines, wrappedLines(text, width));
            const bool spaced = lines || (!text.empty() &&
                                          (std::isspace(static_cast<unsigned char>(text.front())) ||
                                           std::isspace(static_cast<unsigned char>(text.back()))));
            out += spaced ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                          : "\" t=\"inlineStr\"><is><t>";
            appendCellText(out, text);
            out += "</t></is></c>";
        }
    }

    // Ends the open row, as high as its texts' lines need, and hands on the cells when they
    // make a piece (the row's head stays in reach until it ends).
    void closeRow() {
        Current& c = *current;
        if (c.row < 0) return;
        if (c.rowLines > 1) {
            const double height = std::min(c.rowLines * kLineHeight, kMaxRowHeight);
            c.text.insert(c.rowAttributes, "\" ht=\"" + number(height) + "\" customHeight=\"1");
        }
        c.text += "</row>";
        c.row = -1;
        c.rowLines = 1;
        flushCells(false);
    }

    void end() {
        Current& c = *current;
        closeRow();
        c.text += "</sheetData></worksheet>";
        flushCells(true);
        std::string head = sheetOpening();
        head += "<dimension ref=\"";
        if (c.used.rows == 0) {
            head += "A1";
        } else {
            head += "A1:";
            appendReference(head, c.used.rows - 1, c.used.columns - 1);
        }
        head += "\"/>" + sheetView(c.place) + "<sheetFormatPr defaultRowHeight=\"15\"/>";
        std::string cols;
        for (std::size_t i = 0; i < c.columns; ++i) {
            const bool set = i < c.widths.size();
            const double sheetWidth = set ? c.widths[i] : 0;
            const double needed = c.shown[i].characters(c.dateBase);
            if (!set && needed == 0) continue;
            std::string col = "<col min=\"" + std::to_string(i + 1) + "\" max=\"" +
                              std::to_string(i + 1) + "\" width=\"";
            if (set && sheetWidth == 0) {
                col += "0\" hidden=\"1\""; // a hidden column stays hidden
            } else {
                const double chars = std::min(std::max(sheetWidth, needed), kMaxWidth);
                col += number(storedWidth(chars)) + "\"";
            }
            cols += col + " customWidth=\"1\"/>";
        }
        if (!cols.empty()) head += "<cols>" + cols + "</cols>";
        zip.end(head);
        slots[c.place].written = true;
        current.reset();
    }

    void chart(const Chart& chart) {
        const std::size_t place = announce(chart.name);
        Slot& slot = slots[place];
        SvgOptions svg;
        svg.pixelWidth = kPicturePixels;
        svg.maxPixelHeight = kPictureMaxPixels;
        Png png = render(chartSvg(chart, svg), kPicturePixels, kPictureMaxPixels);
        // Printed, the picture's sheet is fitted to one page.
        std::string sheet = sheetOpening() +
                            "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
                            "<dimension ref=\"A1\"/>" +
                            sheetView(place) +
                            "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
        if (png.bytes.empty() || png.width <= 0 || png.height <= 0) {
            const std::string note =
                "The picture of this chart could not be made: " + png.error + ".";
            sheet += "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + xml(note) +
                     "</t></is></c></row></sheetData></worksheet>";
            zip.add(partName(slot.part), sheet);
            dropped.push_back("the picture of " + chart.name + " (" + png.error + ")");
            slot.written = true;
            return;
        }
        sheet += "</sheetData><pageSetup fitToWidth=\"1\" fitToHeight=\"1\"/>"
                 "<drawing r:id=\"rId1\"/></worksheet>";
        const std::size_t n = ++pictures;
        const std::string image = "image" + std::to_string(n) + ".png";
        const std::string drawing = "drawing" + std::to_string(n) + ".xml";
        zip.add("xl/media/" + image,
                std::string_view(reinterpret_cast<const char*>(png.bytes.data()), png.bytes.size()),
                false);
        // Shown kPictureInches wide, or less where it would stand higher than kPictureMaxInches.
        double cx = kPictureInches * kEmuPerInch;
        double cy = cx * png.height / png.width;
        if (cy > kPictureMaxInches * kEmuPerInch) {
            cy = kPictureMaxInches * kEmuPerInch;
            cx = cy * png.width / png.height;
        }
        const std::string ext = "cx=\"" + std::to_string(std::llround(cx)) + "\" cy=\"" +
                                std::to_string(std::llround(cy)) + "\"";
        std::string d(kXmlDeclaration);
        d += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
             "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
             "main\"><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>"
             "<xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext " +
             ext + "/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"" + xml(chart.name) +
             "\" descr=\"" + xml(chart.name) +
             "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
             "<xdr:blipFill><a:blip xmlns:r=\"" +
             std::string(kRelNs) +
             "\" r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>"
             "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " +
             ext +
             "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>"
             "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>";
        zip.add("xl/drawings/" + drawing, d);
        zip.add("xl/drawings/_rels/" + drawing + ".rels",
                relationships({{kOfficeRel + "/image", "../media/" + image}}));
        zip.add(partName(slot.part), sheet);
        zip.add("xl/worksheets/_rels/sheet" + std::to_string(slot.part) + ".xml.rels",
                relationships({{kOfficeRel + "/drawing", "../drawings/" + drawing}}));
        slot.written = true;
    }

    std::vector<std::string> close() {
        if (current) end();
        // A workbook needs a worksheet, even for a document that delivered nothing.
        if (slots.empty()) {
            const std::size_t place = announce("Sheet");
            begin(place, SheetHeader{});
            end();
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].written) continue;
            // A sheet announced but never written (a reading that ended early) is empty.
            begin(i, SheetHeader{});
            end();
        }
        std::string types(kXmlDeclaration);
        types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" ContentType=\"application/"
                 "vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                 "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                 "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                 "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-package.core-properties+xml\"/>"
                 "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                 "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        for (const Slot& s : slots) {
            types += "<Override PartName=\"/" + partName(s.part) +
                     "\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        }
        for (std::size_t n = 1; n <= pictures; ++n) {
            types += "<Override PartName=\"/xl/drawings/drawing" + std::to_string(n) +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.drawing+xml\"/>";
        }
        types += "</Types>";
        zip.add("[Content_Types].xml", types);
        zip.add("_rels/.rels",
                relationships({{kOfficeRel + "/officeDocument", "xl/workbook.xml"},
                               {"http://schemas.openxmlformats.org/package/2006/relationships/"
                                "metadata/core-properties",
                                "docProps/core.xml"},
                               {kOfficeRel + "/extended-properties", "docProps/app.xml"}}));
        zip.add("docProps/app.xml",
                std::string(kXmlDeclaration) +
                    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "extended-properties\"><Application>wg2</Application></Properties>");
        zip.add("docProps/core.xml",
                std::string(kXmlDeclaration) +
                    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                    "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                    "<dc:creator>wg2</dc:creator></cp:coreProperties>");
        std::string book(kXmlDeclaration);
        book += "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                std::string(kRelNs) +
                "\"><workbookPr/><bookViews><workbookView/></bookViews><sheets>";
        std::vector<std::pair<std::string, std::string>> rels;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            book += "<sheet name=\"" + xml(slots[i].name) + "\" sheetId=\"" +
                    std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
            rels.emplace_back(kOfficeRel + "/worksheet",
                              "worksheets/sheet" + std::to_string(slots[i].part) + ".xml");
        }
        book += "</sheets></workbook>";
        rels.emplace_back(kOfficeRel + "/styles", "styles.xml");
        zip.add("xl/workbook.xml", book);
        zip.add("xl/_rels/workbook.xml.rels", relationships(rels));
        zip.add("xl/styles.xml", styles.part());
        zip.close();
        return std::move(dropped);
    }
};

XlsxWorkbook::XlsxWorkbook(const std::filesystem::path& path, PictureRenderer render,
                           unsigned threads)
    : impl_(std::make_unique<Impl>(path, std::move(render), threads)) {}

XlsxWorkbook::~XlsxWorkbook() = default;

std::size_t XlsxWorkbook::addSheet(const SheetHeader& sheet) {
    return impl_->announce(sheet.name);
}

void XlsxWorkbook::beginSheet(std::size_t place, const SheetHeader& sheet) {
    impl_->begin(place, sheet);
}

void XlsxWorkbook::cell(const XlsxCell& cell) {
    impl_->add(cell);
}

void XlsxWorkbook::cell(const Cell& cell) {
    impl_->add({cell.row, cell.column, cell.type, cell.number, cell.text, cell.format});
}

void XlsxWorkbook::endSheet() {
    impl_->end();
}

void XlsxWorkbook::chart(const Chart& chart) {
    impl_->chart(chart);
}

std::vector<std::string> XlsxWorkbook::close() {
    return impl_->close();
}

std::uint64_t XlsxWorkbook::picturedTexts() const {
    return impl_->picturedTexts;
}

// ---- XlsxFormat and XlsxExport -----------------------------------------------------------------

namespace {

// A cell in its band: its type (a byte), its format fields (formatKind, formatFlags,
// formatDetail, alignment, attributes), then its number or its text.
constexpr std::size_t kPackedSize = 1 + 2 + 4 + 2 + 2 + 2;

template <class T> void pack(char*& at, T v) {
    std::memcpy(at, &v, sizeof v);
    at += sizeof v;
}
template <class T> T unpack(const char*& at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

} // namespace

void XlsxFormat::appendField(const SheetHeader&, Cell&& cell, std::string& out) const {
    const bool isNumber = cell.type == CellType::number;
    const std::size_t start = out.size();
    out.resize(start + kPackedSize + (isNumber ? sizeof(double) : cell.text.size()));
    char* at = out.data() + start;
    pack(at, static_cast<std::uint8_t>(cell.type));
    pack(at, cell.format.formatKind);
    pack(at, cell.format.formatFlags);
    pack(at, cell.format.formatDetail);
    pack(at, cell.format.alignment);
    pack(at, cell.format.attributes);
    if (isNumber) {
        pack(at, cell.number);
    } else {
        std::memcpy(at, cell.text.data(), cell.text.size());
    }
}

namespace {

// A band's cell made ready: its row, its column, its field's length, then its field.
constexpr std::size_t kReadyHead = 4 + 2 + 4;

XlsxCell unpackCell(std::uint32_t row, std::uint32_t column, std::string_view field) {
    const char* at = field.data();
    XlsxCell cell;
    cell.row = row;
    cell.column = column;
    cell.type = static_cast<CellType>(unpack<std::uint8_t>(at));
    cell.format.formatKind = unpack<std::uint16_t>(at);
    cell.format.formatFlags = unpack<std::uint32_t>(at);
    cell.format.formatDetail = unpack<std::uint16_t>(at);
    cell.format.alignment = unpack<std::uint16_t>(at);
    cell.format.attributes = unpack<std::uint16_t>(at);
    if (cell.type == CellType::number) {
        cell.number = unpack<double>(at);
    } else {
        cell.text = field.substr(kPackedSize);
    }
    return cell;
}

} // namespace

void XlsxFormat::prepare(const SheetHeader&, CellBand& band, std::uint32_t columns) const {
    const std::uint32_t stored = band.storedColumns();
    CellBand::Prepared made;
    made.text = band.preparedRoom();
    made.columns = columns;
    made.text.resize(band.textBytes() + band.cells() * kReadyHead);
    char* at = made.text.data();
    for (std::uint32_t r = 0; r < band.rows(); ++r) {
        for (std::uint32_t c = 0; c < stored; ++c) {
            if (!band.has(r, c)) continue;
            const std::string_view field = band.text(r, c);
            pack(at, band.firstRow() + r);
            pack(at, static_cast<std::uint16_t>(c));
            pack(at, static_cast<std::uint32_t>(field.size()));
            std::memcpy(at, field.data(), field.size());
            at += field.size();
        }
    }
    made.text.resize(static_cast<std::size_t>(at - made.text.data()));
    band.prepare(std::move(made));
}

void XlsxFormat::write(const SheetHeader&, const CellBand& band, std::uint32_t, std::uint64_t&,
                       std::string&) {
    if (const auto& made = band.prepared()) {
        const char* at = made->text.data();
        const char* const end = at + made->text.size();
        while (at < end) {
            const auto row = unpack<std::uint32_t>(at);
            const auto column = unpack<std::uint16_t>(at);
            const auto size = unpack<std::uint32_t>(at);
            book_.cell(unpackCell(row, column, std::string_view(at, size)));
            at += size;
        }
        return;
    }
    const std::uint32_t columns = band.storedColumns();
    for (std::uint32_t r = 0; r < band.rows(); ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (!band.has(r, c)) continue;
            book_.cell(unpackCell(band.firstRow() + r, c, band.text(r, c)));
        }
    }
}

XlsxExport::XlsxExport(const std::filesystem::path& path, Wanted wanted, std::size_t bandCells,
                       unsigned threads, PictureRenderer render)
    : wanted_(std::move(wanted)), book_(path, std::move(render), threads), format_(book_),
      bands_(
          format_, [this](const SheetHeader& s) { return wanted_(s.name); },
          [this](const SheetHeader& s) -> std::ostream& {
              book_.beginSheet(places_.at(s.index), s);
              return discard_;
          },
          [this](const SheetHeader&) { book_.endSheet(); }, bandCells, threads) {}

void XlsxExport::beginSheet(const SheetHeader& sheet) {
    if (wanted_(sheet.name)) places_[sheet.index] = book_.addSheet(sheet);
    bands_.beginSheet(sheet);
}

void XlsxExport::chart(Chart&& chart) {
    if (wanted_(chart.name)) book_.chart(chart);
}

bool xlsxAvailable() {
    return true;
}

std::vector<std::string> writeXlsx(const std::filesystem::path& path, const Document& document,
                                   const PictureRenderer& render) {
    XlsxWorkbook book(path, render);
    std::vector<std::size_t> places;
    for (const Sheet& sheet : document.sheets) places.push_back(book.addSheet(sheet.header));
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < document.sheets.size(); ++s) {
        const Sheet& sheet = document.sheets[s];
        // The cells come column by column; the worksheet takes them row by row.
        order.resize(sheet.cells.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const Cell &x = sheet.cells[a], &y = sheet.cells[b];
            return std::tie(x.row, x.column) < std::tie(y.row, y.column);
        });
        book.beginSheet(places[s], sheet.header);
        for (const std::size_t i : order) book.cell(sheet.cells[i]);
        book.endSheet();
    }
    for (const Chart& chart : document.charts) book.chart(chart);
    return book.close();
}

} // namespace wg2::host
