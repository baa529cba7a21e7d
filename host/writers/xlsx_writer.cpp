// How a document becomes a workbook:
// - one worksheet per sheet, named like it, with its column widths; numbers as numbers, texts
//   as strings, error values as the text ERR;
// - each number cell has the number format that shows what its display text shows
//   (xlsxNumberFormat, beside the display rules): dates and times are real dates, counted
//   from XLSX's own base; a sheet with another date base has its date values moved onto it;
// - alignment 0 left, 1 right, 2 centre, 3 fill; attribute bits 1 strikeout, 2 bold,
//   4 italic, 8 underline;
// - each chart on a worksheet of its own named like the section ("Chart 1"), as a PNG picture
//   of its SVG drawing at cell A1.
// Worksheet names are cut to 31 characters, lose the characters XLSX forbids ([]:*?/\) and are
// made unique by a number when two would clash.
#include "host/writers/xlsx_writer.hpp"

#include "host/client/error.hpp"

#ifdef WG2_HAVE_XLSX

#include "host/writers/picture.hpp"
#include "host/writers/svg_writer.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

namespace wg2::host {

namespace {

constexpr std::size_t kMaxCellText = 32767;
constexpr int kPictureWidth = 800;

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

class SheetNames {
public:
    std::string take(const std::string& wanted) {
        std::string base;
        for (const char c : wanted) {
            base += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
        }
        if (base.empty()) base = "Sheet";
        base = cutUtf8(base, LXW_SHEETNAME_MAX);
        std::string name = base;
        for (int n = 2; used_.count(lower(name)) != 0; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            name = cutUtf8(base, LXW_SHEETNAME_MAX - suffix.size()) + suffix;
        }
        used_.insert(lower(name));
        return name;
    }

private:
    std::set<std::string> used_;
};

class Workbook {
public:
    explicit Workbook(const std::filesystem::path& path) : path_(path) {
        lxw_workbook_options options{};
        book_ = workbook_new_opt(path.c_str(), &options);
        if (book_ == nullptr) throw OutputError("cannot write " + path.string());
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    ~Workbook() {
        if (book_ != nullptr) workbook_close(book_); // only after a failure
    }

    void close() {
        const lxw_error rc = workbook_close(book_);
        book_ = nullptr;
        if (rc != LXW_NO_ERROR) {
            throw OutputError("cannot write " + path_.string() + ": " + lxw_strerror(rc));
        }
    }

    lxw_worksheet* sheet(const std::string& wanted) {
        lxw_worksheet* ws = workbook_add_worksheet(book_, names_.take(wanted).c_str());
        if (ws == nullptr) throw OutputError("cannot add a worksheet to " + path_.string());
        return ws;
    }

    lxw_format* format(const std::string& numberFormat, std::uint16_t alignment,
                       std::uint16_t attributes) {
        const auto key = std::make_tuple(numberFormat, alignment, attributes);
        if (auto it = formats_.find(key); it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(book_);
        if (!numberFormat.empty() && numberFormat != "General") {
            format_set_num_format(f, numberFormat.c_str());
        }
        switch (alignment) {
        case kAlignLeft:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        case kAlignRight:
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        case kAlignCentre:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case kAlignFill:
            format_set_align(f, LXW_ALIGN_FILL);
            break;
        default:
            break;
        }
        if ((attributes & kAttrBold) != 0) format_set_bold(f);
        if ((attributes & kAttrItalic) != 0) format_set_italic(f);
        if ((attributes & kAttrUnderline) != 0) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if ((attributes & kAttrStrike) != 0) format_set_font_strikeout(f);
        formats_.emplace(key, f);
        return f;
    }

    // Kept until the workbook is written.
    const std::vector<std::uint8_t>& keep(std::vector<std::uint8_t> bytes) {
        pictures_.push_back(std::move(bytes));
        return pictures_.back();
    }

private:
    std::filesystem::path path_;
    lxw_workbook* book_ = nullptr;
    SheetNames names_;
    std::map<std::tuple<std::string, std::uint16_t, std::uint16_t>, lxw_format*> formats_;
    std::vector<std::vector<std::uint8_t>> pictures_;
};

void check(lxw_error rc, const std::string& what) {
    if (rc != LXW_NO_ERROR) throw OutputError(what + ": " + lxw_strerror(rc));
}

void writeSheet(Workbook& book, const Sheet& sheet, std::vector<std::string>& dropped) {
    lxw_worksheet* ws = book.sheet(sheet.header.name);
    for (std::size_t c = 0; c < sheet.header.columns.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        worksheet_set_column(ws, col, col, sheet.header.columns[c].width, nullptr);
    }
    const double shift = double(sheet.header.dateBase) - double(std::int32_t{DATE_BASE_1899});
    for (const Cell& cell : sheet.cells) {
        const auto row = static_cast<lxw_row_t>(cell.row);
        const auto col = static_cast<lxw_col_t>(cell.column);
        const std::string where = "sheet " + sheet.header.name + " cell " +
                                  columnName(cell.column) + std::to_string(cell.row + 1);
        switch (cell.type) {
        case CellType::number: {
            lxw_format* f = book.format(xlsxNumberFormat(cell.format), cell.format.alignment,
                                        cell.format.attributes);
            const double value = isDateTimeFormat(cell.format) ? cell.number + shift : cell.number;
            check(worksheet_write_number(ws, row, col, value, f), where);
            break;
        }
        case CellType::text: {
            lxw_format* f = book.format("", cell.format.alignment, cell.format.attributes);
            std::string text = withControlPictures(cell.text); // XML cannot hold them
            if (text.size() > kMaxCellText) {
                text = cutUtf8(text, kMaxCellText);
                dropped.push_back("the end of the text of " + where + " (a cell holds " +
                                  std::to_string(kMaxCellText) + " characters)");
            }
            check(worksheet_write_string(ws, row, col, text.c_str(), f), where);
            break;
        }
        case CellType::error: {
            lxw_format* f = book.format("", cell.format.alignment, cell.format.attributes);
            check(worksheet_write_string(ws, row, col, kErrorText, f), where);
            break;
        }
        }
    }
}

void writeChart(Workbook& book, const Chart& chart, std::vector<std::string>& dropped) {
    lxw_worksheet* ws = book.sheet(chart.name);
    SvgOptions svg;
    svg.pixelWidth = kPictureWidth;
    Png png = renderPng(chartSvg(chart, svg), kPictureWidth);
    if (png.bytes.empty()) {
        const std::string note = "The picture of this chart could not be made: " + png.error + ".";
        worksheet_write_string(ws, 0, 0, note.c_str(), nullptr);
        dropped.push_back("the picture of " + chart.name + " (" + png.error + ")");
        return;
    }
    const auto& bytes = book.keep(std::move(png.bytes));
    check(worksheet_insert_image_buffer(ws, 0, 0, bytes.data(), bytes.size()),
          "the picture of " + chart.name);
}

} // namespace

bool xlsxAvailable() {
    return true;
}

std::vector<std::string> writeXlsx(const std::filesystem::path& path, const Document& document) {
    std::vector<std::string> dropped;
    Workbook book(path);
    for (const Sheet& sheet : document.sheets) writeSheet(book, sheet, dropped);
    for (const Chart& chart : document.charts) writeChart(book, chart, dropped);
    // A workbook needs a worksheet, even for a document that delivered nothing.
    if (document.sheets.empty() && document.charts.empty()) book.sheet("Sheet");
    book.close();
    return dropped;
}

} // namespace wg2::host

#else

namespace wg2::host {

bool xlsxAvailable() {
    return false;
}

std::vector<std::string> writeXlsx(const std::filesystem::path& path, const Document&) {
    throw OutputError("cannot write " + path.string() +
                      ": this build of wg2 has no XLSX writer (libxlsxwriter was missing)");
}

} // namespace wg2::host

#endif
