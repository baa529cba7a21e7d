// wg2 convert -f xlsx, read back with openpyxl (Debian python3-openpyxl).
#include "convert_support.h"
#include "host/convert/convert.hpp"
#include "host/writers/picture.hpp"
#include "host/writers/svg_writer.hpp"
#include "host/writers/xlsx_writer.hpp"
#include "host/writers/zip_file.hpp"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using convert_test::Folder;
using convert_test::Shell;
using convert_test::Wg2;

// Prints every worksheet as JSON: cells with value (dates as ISO text, texts with
// SpreadsheetML's _xHHHH_ escapes read, which openpyxl leaves as they are), number format,
// alignment, wrap and font; column widths; the heights of rows given one; the PNG pictures its
// drawing holds (from the package).
constexpr const char* kReader = R"PY(
import json, re, sys, datetime, zipfile, openpyxl
from openpyxl.utils.escape import unescape
package = zipfile.ZipFile(sys.argv[1])
names = package.namelist()
def pictures(i):
    """The pictures of the i-th worksheet: how it is anchored, the size it is shown at (EMU)
    and the PNG's own pixels."""
    rels = "xl/worksheets/_rels/sheet%d.xml.rels" % i
    if rels not in names:
        return []
    found = []
    for drawing in re.findall(r'Target="../drawings/(drawing\d+\.xml)"', package.read(rels).decode()):
        text = package.read("xl/drawings/" + drawing).decode()
        anchor = re.search(r'<xdr:(\w+Anchor)', text).group(1)
        ext = re.search(r'<xdr:ext cx="(\d+)" cy="(\d+)"', text)
        drels = "xl/drawings/_rels/" + drawing + ".rels"
        for media in re.findall(r'Target="../(media/[^"]+\.png)"', package.read(drels).decode()):
            png = package.read("xl/" + media)
            found.append({"anchor": anchor,
                          "cx": int(ext.group(1)) if ext else 0, "cy": int(ext.group(2)) if ext else 0,
                          "width": int.from_bytes(png[16:20], "big"),
                          "height": int.from_bytes(png[20:24], "big")})
    return found
book = openpyxl.load_workbook(sys.argv[1])
out = []
for index, ws in enumerate(book.worksheets, 1):
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                v = {"date": v.isoformat()}
            if isinstance(v, str):
                v = unescape(v)
            cells[c.coordinate] = {"value": v, "format": c.number_format,
                                   "align": c.alignment.horizontal,
                                   "wrap": bool(c.alignment.wrap_text), "bold": bool(c.font.b),
                                   "italic": bool(c.font.i), "underline": c.font.u}
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
    heights = {str(k): d.height for k, d in ws.row_dimensions.items() if d.height}
    out.append({"title": ws.title, "cells": cells, "widths": widths, "heights": heights,
                "pictures": pictures(index)})
print(json.dumps(out))
)PY";

// Debian's python3 with openpyxl, or empty.
std::string Python(const std::filesystem::path& scratch) {
    const std::string python = convert_test::Which("python3");
    if (python.empty()) return {};
    return Shell("'" + python + "' -c 'import openpyxl'", scratch).status == 0 ? python : "";
}

nlohmann::json ReadBook(const std::string& python, const std::filesystem::path& book,
                        const std::filesystem::path& scratch) {
    std::ofstream(scratch / "read.py") << kReader;
    const auto ran =
        Shell("'" + python + "' '" + (scratch / "read.py").string() + "' '" + book.string() + "'",
              scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return nlohmann::json::parse(ran.out);
}

TEST(ConvertXlsx, ValuesFormatsDatesWidthsAndFonts) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const auto ran = Wg2("convert book.wg2 -f xlsx -o book.xlsx", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto book = ReadBook(python, dir / "book.xlsx", dir.path());
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0]["title"], "A");
    const auto& a = book[0]["cells"];
    EXPECT_EQ(a["A1"]["value"], "Item");
    EXPECT_TRUE(a["A1"]["bold"]);
    EXPECT_EQ(a["A1"]["align"], "center");
    EXPECT_EQ(a["B1"]["value"], 1234.5);
    EXPECT_EQ(a["B1"]["format"], "0.00");
    EXPECT_EQ(a["C2"]["value"], -42);
    EXPECT_EQ(a["C2"]["format"], "#,##0.00;(#,##0.00)");
    EXPECT_EQ(a["D2"]["format"], "\"$\"#,##0.00;(\"$\"#,##0.00)");
    EXPECT_EQ(a["E1"]["format"], "0.0%");
    EXPECT_EQ(a["F1"]["format"], "0.00E+00");
    EXPECT_EQ(a["B5"]["value"].get<double>(), 0.1 + 0.2); // all 17 digits
    EXPECT_TRUE(a["B5"]["italic"]);
    EXPECT_EQ(a["B5"]["underline"], "single");
    EXPECT_EQ(a["B5"]["align"], "right");
    EXPECT_NEAR(book[0]["widths"]["A"].get<double>(), 12, 1);
    // Widened from the sheet's 5 to show 1234.50 in the widest font a client may show it in.
    EXPECT_NEAR(book[0]["widths"]["B"].get<double>(), 11.1, 0.1);
    const auto& b = book[1]["cells"];
    EXPECT_EQ(b["A2"]["value"]["date"], "2000-01-01T00:00:00");
    EXPECT_EQ(b["A2"]["format"], "dd\\-mmm\\-yyyy");
    EXPECT_EQ(b["B2"]["value"]["date"], "18:00:00");
    EXPECT_EQ(b["C2"]["value"]["date"], "2023-01-01T00:00:00");
    EXPECT_EQ(b["D2"]["value"], "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(book[2]["cells"]["C41"]["value"], 7);
}

// A sheet of one column per case, each at the width the sheet gives it.
wg2::host::Document OneSheet(std::vector<wg2::host::Cell> cells, std::uint32_t width = 9) {
    wg2::host::Document doc;
    wg2::host::SheetHeader header{0, "A", DATE_BASE_1899, {}, std::nullopt};
    std::uint32_t columns = 0;
    for (const auto& c : cells) columns = std::max(columns, c.column + 1);
    for (std::uint32_t c = 0; c < columns; ++c) {
        header.columns.push_back({wg2::host::columnName(c), width});
    }
    for (auto& c : cells) {
        if (c.type == wg2::host::CellType::number && c.display.empty()) {
            c.display = wg2::host::displayNumber(c.number, c.format, header.dateBase);
        }
    }
    doc.sheets.push_back({header, std::move(cells)});
    return doc;
}

wg2::host::Cell Number(std::uint32_t row, std::uint32_t column, double value,
                       wg2::host::CellFormat format = {}) {
    wg2::host::Cell c;
    c.row = row;
    c.column = column;
    c.number = value;
    c.format = format;
    return c;
}

TEST(ConvertXlsx, NumbersReadBackAsTheSameDouble) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    // Values that need all 17 significant digits, and the ends of the range.
    const double values[] = {8.0 / 7,
                             0.1 + 0.2,
                             1.0 / 3,
                             2.0 / 3 * 1e-10,
                             123456789.12345679,
                             9007199254740993.0 * 3, // past 2^53
                             1.7976931348623157e308,
                             5e-324,
                             -2.2250738585072014e-308,
                             -98765.432109876543,
                             1e21,
                             -0.0};
    std::vector<wg2::host::Cell> cells;
    std::uint32_t row = 0;
    for (const double v : values) cells.push_back(Number(row++, 0, v));
    const auto doc = OneSheet(cells);
    ASSERT_TRUE(wg2::host::writeXlsx(dir / "n.xlsx", doc).empty());
    const auto book = ReadBook(python, dir / "n.xlsx", dir.path());
    row = 0;
    for (const double v : values) {
        const std::string at = "A" + std::to_string(++row);
        ASSERT_TRUE(book[0]["cells"].contains(at)) << at;
        EXPECT_EQ(book[0]["cells"][at]["value"].get<double>(), v) << at;
    }
}

TEST(ConvertXlsx, ColumnsAreAsWideAsTheNumbersTheyShow) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    using wg2::host::CellFormat;
    const CellFormat date{wg2::host::kFormatDate,
                          wg2::host::kFlagDateDash | wg2::host::kFlagMonthName |
                              wg2::host::kFlagYear | wg2::host::kFlagDay,
                          // day first, then the month, then the year
                          (2 << 3) | (1 << 6) | (3 << 9), wg2::host::kAlignRight, 0};
    const CellFormat time{wg2::host::kFormatTime, wg2::host::kFlagSeconds | wg2::host::kFlag12Hour,
                          0, wg2::host::kAlignRight, 0};
    const CellFormat fixed{wg2::host::kFormatFixed, wg2::host::kFlagThousands, 2,
                           wg2::host::kAlignRight, wg2::host::kAttrBold};
    const CellFormat general{};
    const auto doc = OneSheet(
        {Number(0, 0, 36526, date), Number(0, 1, 0.75, time), Number(0, 2, 1234567.89, fixed),
         Number(1, 2, 5, fixed), Number(0, 3, 8.0 / 7, general), Number(0, 4, 1, fixed),
         Number(0, 5, 123456789.25, general), Number(1, 5, 2, general), Number(0, 6, 7, general),
         Number(0, 7, 0.00123456789012345, general), Number(1, 7, 1234567890123456.5, general)});
    ASSERT_TRUE(wg2::host::writeXlsx(dir / "w.xlsx", doc).empty());
    const auto book = ReadBook(python, dir / "w.xlsx", dir.path());
    const auto& widths = book[0]["widths"];
    const auto& cells = book[0]["cells"];
    // Each column holds its display text, in the font a client without Calibri shows it in
    // (DejaVu Sans's digits are 1.34 Calibri's), with a digit's room to spare (bold a tenth
    // more). The general form too: clients drop its digits to fit it (123456789.25 shows as
    // 123456789 or 1.2E+08).
    const struct {
        const char* column;
        const char* shown;
        double bold;
    } cases[] = {{"A", "01-Jan-2000", 1},
                 {"B", "06:00:00 PM", 1},
                 {"C", "1,234,567.89", 1.1},
                 {"D", "1.14285714285714", 1},
                 {"F", "123456789.25", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const auto& cell = *std::find_if(
            doc.sheets[0].cells.begin(), doc.sheets[0].cells.end(), [&](const wg2::host::Cell& x) {
                return x.row == 0 && x.column == std::uint32_t(c.column[0] - 'A');
            });
        EXPECT_EQ(cell.display, c.shown);
        EXPECT_GE(widths[c.column].get<double>(), std::string(c.shown).size() * c.bold * 1.34 + 1);
    }
    EXPECT_TRUE(cells["A1"]["value"].contains("date"));
    EXPECT_EQ(cells["F1"]["value"], 123456789.25);
    // The widest general text of a column, wherever it stands: 1234567890123456.5, stored in
    // 18 characters, shows in 20 (1.23456789012346E+15), more than 0.00123456789012345 above it.
    EXPECT_EQ(doc.sheets[0].cells.back().display, "1.23456789012346E+15");
    EXPECT_GE(widths["H"].get<double>(), 20 * 1.34 + 1);
    // A short number needs no more room: it keeps the sheet's width.
    EXPECT_NEAR(widths["E"].get<double>(), 9.7, 0.1);
    EXPECT_NEAR(widths["G"].get<double>(), 9.7, 0.1);
}

// Every number of the sample workbook has room in its column for its display text (as CSV's
// displayed values give it) in the widest font a client may show it in.
TEST(ConvertXlsx, EveryNumberOfTheSampleHasRoomInItsColumn) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    const auto sample = std::filesystem::path(WG2_SOURCE_DIR) / "examples" / "sample.wg2";
    for (const char* args : {" -f xlsx -o s.xlsx", " -f csv --values displayed -o d_%s.csv"}) {
        const auto ran = Wg2("convert '" + sample.string() + "'" + args, dir.path());
        ASSERT_EQ(ran.status, 0) << ran.err;
    }
    const auto book = ReadBook(python, dir / "s.xlsx", dir.path());
    std::size_t numbers = 0;
    for (const auto& sheet : book) {
        if (!sheet["pictures"].empty()) continue;
        const std::string title = sheet["title"];
        SCOPED_TRACE(title);
        const auto shown =
            convert_test::ParseCsv(convert_test::Slurp(dir / ("d_" + title + ".csv")));
        for (const auto& [at, cell] : sheet["cells"].items()) {
            if (!cell["value"].is_number() && !cell["value"].is_object()) continue; // a text
            const auto split = at.find_first_of("0123456789");
            ASSERT_EQ(split, 1u) << at; // the sample's columns are A to Z
            const std::size_t row = std::stoul(at.substr(1)) - 1, column = at[0] - 'A';
            ASSERT_LT(row, shown.size());
            ASSERT_LT(column, shown[row].size());
            const std::string& text = shown[row][column];
            const double bold = cell["bold"].get<bool>() ? 1.1 : 1;
            EXPECT_GE(sheet["widths"].value(at.substr(0, 1), 8.43), text.size() * bold * 1.34 + 1)
                << at << " shows " << text;
            ++numbers;
        }
    }
    EXPECT_GT(numbers, 40u);
}

// Texts of several lines are wrapped in rows high enough for their lines, a carriage return
// kept as SpreadsheetML keeps it (_x000D_); other texts are left as they were. The texts read
// back exactly, a text that itself reads as an escape too.
TEST(ConvertXlsx, TextsOfSeveralLinesWrapInRowsHighEnough) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    wg2fix::Worksheet w;
    const std::string longLine(40, 'w');
    const struct {
        std::string text;
        bool wrap;
        double height; // 0: the row keeps the default height
    } cases[] = {
        {"one line", false, 0},
        {"line1\nline2", true, 30},
        {"cr lf\r\ncr\rlf\n", true, 60}, // ends with an empty line
        {"short\n" + longLine, true, 0}, // the long line wraps: checked below
        {"_x000D_ stays _x005f_", false, 0},
        {"bell\x07\r\n", true, 30},
    };
    std::uint16_t row = 0;
    for (const auto& c : cases) w.text({0, 1, row++}, c.text);
    w.numbers({0, 0, 0}, {1, 2, 3, 4, 5, 6});
    w.writeFile(dir / "lines.wg2");
    const auto ran = Wg2("convert lines.wg2 -f xlsx -o lines.xlsx --report r.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto book = ReadBook(python, dir / "lines.xlsx", dir.path());
    const auto& cells = book[0]["cells"];
    const auto& heights = book[0]["heights"];
    row = 0;
    for (const auto& c : cases) {
        const std::string at = "B" + std::to_string(++row), r = std::to_string(row);
        SCOPED_TRACE(at);
        const std::string expected =
            c.text.find('\x07') == std::string::npos ? c.text : "bell\u2407\r\n";
        EXPECT_EQ(cells[at]["value"], expected);
        EXPECT_EQ(cells[at]["wrap"], c.wrap);
        EXPECT_FALSE(cells["A" + r]["wrap"]);
        if (c.height > 0) {
            EXPECT_EQ(heights.value(r, 0.0), c.height);
        }
        if (!c.wrap) {
            EXPECT_FALSE(heights.contains(r));
        }
    }
    // 40 characters in a column of 9 digits take at least five lines, below the first.
    EXPECT_GE(heights["4"].get<double>(), 15 * (1 + 5));
    EXPECT_LE(heights["4"].get<double>(), 409);
    // Only the bell is still a picture, and said so.
    const auto report = nlohmann::json::parse(convert_test::Slurp(dir / "r.json"));
    ASSERT_EQ(report["inputs"][0]["notes"].size(), 1u);
    EXPECT_EQ(report["inputs"][0]["notes"][0].get<std::string>().rfind("1 text holds", 0), 0u);
}

TEST(ConvertXlsx, ChartsArePicturesOnSheetsOfTheirOwnInTheirProportions) {
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    wg2::host::Document doc;
    doc.sheets.push_back({{0, "A", DATE_BASE_1899, {}, 1}, {}});
    // A wide chart and a tall one.
    for (const VwBox bounds : {VwBox{0, 1000, 3000, 0}, VwBox{0, 4000, 1000, 0}}) {
        wg2::host::Chart chart;
        chart.index = doc.charts.size();
        chart.name = "Chart " + std::to_string(chart.index + 1);
        chart.header.bounds = bounds;
        chart.drawing = {wg2::host::Brush{BRUSH_SOLID, 0xFF, 0},
                         wg2::host::Ellipse{{0, 1000, 1000, 0}}};
        doc.charts.push_back(chart);
    }
    const auto dropped = wg2::host::writeXlsx(dir / "c.xlsx", doc);
    EXPECT_TRUE(dropped.empty());
    const auto book = ReadBook(python, dir / "c.xlsx", dir.path());
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[1]["title"], "Chart 1");
    constexpr double kEmuPerInch = 914400;
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(book[i]["title"]);
        ASSERT_EQ(book[i]["pictures"].size(), 1u);
        const auto& p = book[i]["pictures"][0];
        // Placed by its own size, not stretched between cells.
        EXPECT_EQ(p["anchor"], "oneCellAnchor");
        // 1600 pixels for 6 inches: the wide one by its width, the tall one by its 9 inches.
        EXPECT_EQ(i == 1 ? p["width"] : p["height"], i == 1 ? 1600 : 2400);
        const double shown = p["cx"].get<double>() / p["cy"].get<double>();
        const double pixels = p["width"].get<double>() / p["height"].get<double>();
        EXPECT_NEAR(shown / pixels, 1, 0.002);
        // It fits the printable part of an A4 or Letter page.
        EXPECT_LE(p["cx"].get<double>(), 6 * kEmuPerInch);
        EXPECT_LE(p["cy"].get<double>(), 9 * kEmuPerInch);
    }
    EXPECT_NEAR(book[1]["pictures"][0]["width"].get<double>() /
                    book[1]["pictures"][0]["height"].get<double>(),
                3, 0.01);
    EXPECT_EQ(book[1]["pictures"][0]["cx"], std::llround(6 * kEmuPerInch));
    EXPECT_EQ(book[2]["pictures"][0]["cy"], std::llround(9 * kEmuPerInch));

    // A picture that cannot be made: the chart's sheet says so, and the conversion knows it
    // lost it.
    const auto lost = wg2::host::writeXlsx(dir / "d.xlsx", doc, [](const std::string&, int, int) {
        wg2::host::Png png;
        png.error = "the renderer gave up";
        return png;
    });
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_NE(lost[0].find("the picture of Chart 1 (the renderer gave up)"), std::string::npos);
    const auto without = ReadBook(python, dir / "d.xlsx", dir.path());
    EXPECT_TRUE(without[1]["pictures"].empty());
    EXPECT_NE(without[1]["cells"]["A1"]["value"].get<std::string>().find("could not be made"),
              std::string::npos);
}

// A picture fills its box by width, or by height when the drawing is taller than the box: a
// drawing of odd proportions never costs more pixels than the box holds.
TEST(ConvertXlsx, PicturesRenderInProcessWithinTheirBox) {
    struct Case {
        std::int16_t width, height; // the drawing's
        int pixelWidth, pixelHeight;
    };
    for (const Case c :
         {Case{1000, 1000, 1600, 1600}, Case{2000, 500, 1600, 400}, Case{1000, 1500, 1600, 2400},
          Case{1000, 3000, 800, 2400}, Case{10, 30000, 1, 2400}}) {
        wg2::host::Chart chart;
        chart.header.bounds = {0, c.height, c.width, 0}; // only the background is drawn
        const auto png = wg2::host::renderPng(wg2::host::chartSvg(chart), 1600, 2400);
        ASSERT_TRUE(png.error.empty()) << png.error;
        EXPECT_EQ(png.width, c.pixelWidth) << c.width << "x" << c.height;
        EXPECT_EQ(png.height, c.pixelHeight) << c.width << "x" << c.height;
        ASSERT_GT(png.bytes.size(), 8u);
        EXPECT_EQ(std::string(png.bytes.begin() + 1, png.bytes.begin() + 4), "PNG");
    }
    // What is no drawing gives a reason, not a picture.
    const auto bad = wg2::host::renderPng("<svg", 1600, 2400);
    EXPECT_TRUE(bad.bytes.empty());
    EXPECT_NE(bad.error.find("could not be read"), std::string::npos) << bad.error;
}

// A picture's hatches are tiles of eight whole pixels of the picture, a tall picture's too: a
// tile of a fraction more or less makes the renderer filter every pixel it fills (a tall chart
// of 60 hatched fills took minutes). The SVG made for a picture says the size it is drawn at.
TEST(ConvertXlsx, HatchTilesAreWholePixelsOfThePicture) {
    const auto attribute = [](const std::string& svg, std::size_t from, const std::string& name) {
        const std::size_t at = svg.find(" " + name + "=\"", from);
        EXPECT_NE(at, std::string::npos) << name;
        return at == std::string::npos ? 0.0 : std::stod(svg.substr(at + name.size() + 3));
    };
    constexpr int kWidth = wg2::host::kPicturePixels, kHeight = wg2::host::kPictureMaxPixels;
    for (const auto& [width, height] : std::initializer_list<std::pair<std::int16_t, std::int16_t>>{
             {1000, 1000}, {3201, 1000}, {1000, 2100}, {1000, 2900}, {1333, 3333}, {7, 7777}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        wg2::host::Chart chart;
        chart.header.bounds = {0, height, width, 0};
        chart.drawing = {wg2::host::Brush{BRUSH_HATCHED, 0xFF0000, 4},
                         wg2::host::Rectangle{{0, height, width, 0}}};
        wg2::host::SvgOptions options;
        options.pixelWidth = kWidth;
        options.maxPixelHeight = kHeight;
        const std::string svg = wg2::host::chartSvg(chart, options);
        const std::size_t root = svg.find("<svg"), pattern = svg.find("<pattern");
        ASSERT_NE(pattern, std::string::npos);
        // The view box (the bounds and the outline's half width around them) fills the picture
        // by its width, or by its height when it would be taller than the picture may be.
        std::istringstream box(svg.substr(svg.find("viewBox=\"", root) + 9));
        double x = 0, y = 0, w = 0, h = 0;
        box >> x >> y >> w >> h;
        const bool tall = h * kWidth / w > kHeight;
        const double scale = tall ? kHeight / h : kWidth / w; // pixels per drawing unit
        const double pixelWidth = tall ? std::round(w * scale) : kWidth;
        const double pixelHeight = tall ? kHeight : std::round(h * scale);
        EXPECT_EQ(attribute(svg, root, "width"), pixelWidth);
        EXPECT_EQ(attribute(svg, root, "height"), pixelHeight);
        const auto png = wg2::host::renderPng(svg, kWidth, kHeight);
        ASSERT_TRUE(png.error.empty()) << png.error;
        EXPECT_EQ(png.width, pixelWidth);
        EXPECT_EQ(png.height, pixelHeight);
        EXPECT_NEAR(attribute(svg, pattern, "width") * scale, 8, 1e-9);
        EXPECT_EQ(attribute(svg, pattern, "height"), attribute(svg, pattern, "width"));
    }
}

// The picture libraries are loaded by the first picture drawn: a conversion that draws none
// (CSV, a workbook without charts) does not pay for loading them, one that does finds them.
TEST(ConvertXlsx, PictureLibrariesLoadOnlyToDraw) {
    Folder dir;
    const auto tool = std::filesystem::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    ASSERT_EQ(Shell("'" + tool.string() + "' '" + (dir / "in").string() + "'", dir.path()).status,
              0);
    // The dynamic loader names every library it opens.
    const std::string traced = "env LD_DEBUG=files '" + std::string(WG2_CONVERT_PROGRAM) + "' ";
    const auto run = [&](const std::string& args) {
        const auto ran = Shell("cd '" + dir.path().string() + "' && " + traced + args, dir.path());
        EXPECT_EQ(ran.status, 0) << args << "\n" << ran.err;
        return ran.err.find("librsvg-2.so") != std::string::npos;
    };
    EXPECT_FALSE(run("convert in/sample.wg2 -f csv -o out.csv"));
    EXPECT_FALSE(run("convert in/sample.wg2 -f xlsx --sheet A -o a.xlsx"));
    EXPECT_TRUE(run("convert in/sample.wg2 -f xlsx -o all.xlsx"));
    const std::string book = convert_test::Slurp(dir / "all.xlsx");
    EXPECT_NE(book.find("xl/media/image1.png"), std::string::npos);
}

// Workbooks written on several threads at once, pictures and all, are the same as one
// written alone, byte for byte (nothing in them depends on the time or on other threads).
TEST(ConvertXlsx, WorkbooksOnSeveralThreadsAreAlike) {
    Folder dir;
    const auto tool = std::filesystem::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    ASSERT_EQ(Shell("'" + tool.string() + "' '" + (dir / "in").string() + "'", dir.path()).status,
              0);
    for (int i = 1; i < 8; ++i) {
        std::filesystem::copy_file(dir / "in" / "sample.wg2",
                                   dir / "in" / ("copy" + std::to_string(i) + ".wg2"));
    }
    const auto ran = Wg2("convert in -f xlsx -j 8 -o out", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto alone = Wg2("convert in/sample.wg2 -f xlsx -o alone.xlsx", dir.path());
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string expected = convert_test::Slurp(dir / "alone.xlsx");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(convert_test::Slurp(dir / "out" / "sample.xlsx"), expected);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(convert_test::Slurp(dir / "out" / ("copy" + std::to_string(i) + ".xlsx")),
                  expected)
            << i;
    }
}

// A part larger than a deflate piece, written in writes of every size and with a head filled
// in at its end, reads back whole (CRC and sizes checked by the reader) and gives the same
// bytes on one thread and on several.
TEST(ConvertXlsx, PartsDeflatedInPiecesReadBackWhole) {
    Folder dir;
    std::string data;
    for (int i = 0; data.size() < (3u << 20); ++i) {
        data += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 0.37) + "</v></c>";
        if (i % 97 == 0) data.append(static_cast<std::size_t>(i % 4099), static_cast<char>(i));
    }
    const auto write = [&](const std::string& name, unsigned threads) {
        wg2::host::ZipFile zip(dir / name, threads);
        zip.add("small.txt", "small");
        zip.begin("big.xml", 40);
        for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = n * 7 % 300007 + 1) {
            zip.write(std::string_view(data).substr(at, n));
        }
        zip.end("<head/>");
        zip.close();
        return convert_test::Slurp(dir / name);
    };
    const std::string one = write("one.zip", 1);
    EXPECT_EQ(write("four.zip", 4), one);
    std::ofstream(dir / "expected.xml", std::ios::binary)
        << "<head/>" << std::string(40 - 7, ' ') << data;
    const auto read =
        Shell("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
              "assert z.testzip() is None; sys.stdout.buffer.write(z.read('big.xml'))\" '" +
                  (dir / "four.zip").string() + "'",
              dir.path());
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(read.out == convert_test::Slurp(dir / "expected.xml"));
}

// A large sheet is read in bands of rows and written row by row as they come: the workbook is
// the same, byte for byte, whatever the bands and threads.
TEST(ConvertXlsx, LargeSheetsInBandsGiveTheSameWorkbook) {
    Folder dir;
    wg2fix::Worksheet w;
    w.formatGroup(
        0, {{}, {.code = 0}, {.code = 203}, {.code = 601}, {.textAlign = 2, .attributes = 1}});
    std::vector<std::optional<double>> column;
    for (int r = 0; r < 300; ++r)
        column.push_back(r % 7 == 3 ? std::nullopt : std::optional(r * 1001.5));
    w.numbers({0, 0, 0}, column, wg2fix::FormatRef{0, 2});
    w.numbers({0, 1, 0}, column);
    std::vector<std::optional<double>> dates(200, 36526);
    w.numbers({0, 2, 0}, dates, wg2fix::FormatRef{0, 3});
    w.text({0, 3, 0}, "Head", wg2fix::FormatRef{0, 4}).text({0, 5, 297}, "last & <text>");
    w.text({0, 4, 150}, "bell\x07");     // shown as its control picture, and said so
    w.text({0, 5, 200}, "two\r\nlines"); // wrapped, its row as high as two
    std::vector<std::optional<double>> second;
    for (int r = 0; r < 150; ++r) second.push_back(r / 7.0);
    w.numbers({1, 0, 0}, second);
    w.writeFile(dir / "big.wg2");

    const wg2::host::Module module{WG2_MODULE_PATH};
    wg2::host::ConvertOptions options;
    options.format = wg2::host::OutputFormat::xlsx;
    const auto whole =
        wg2::host::convertFile(module, dir / "big.wg2", (dir / "w.xlsx").string(), options);
    ASSERT_EQ(whole.status, wg2::host::Status::complete) << whole.message;
    EXPECT_EQ(whole.readings, 1u);
    const std::string expected = convert_test::Slurp(dir / "w.xlsx");
    for (const unsigned threads : {1u, 4u}) {
        options.bandCells = 100;
        options.threads = threads;
        const auto banded =
            wg2::host::convertFile(module, dir / "big.wg2", (dir / "b.xlsx").string(), options);
        ASSERT_EQ(banded.status, wg2::host::Status::complete) << banded.message;
        EXPECT_GT(banded.readings, 10u);
        EXPECT_EQ(convert_test::Slurp(dir / "b.xlsx"), expected) << threads;
        ASSERT_EQ(banded.sections.size(), 2u);
        EXPECT_EQ(banded.sections[0].cells, whole.sections[0].cells);
        EXPECT_EQ(banded.sections[0].usedRange, "A1:F300");
        EXPECT_EQ(banded.notes, whole.notes);
    }
    ASSERT_EQ(whole.notes.size(), 1u);
    EXPECT_EQ(whole.notes[0].rfind("1 text holds control characters", 0), 0u) << whole.notes[0];
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    const auto book = ReadBook(python, dir / "w.xlsx", dir.path());
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0]["cells"]["A300"]["value"], 299 * 1001.5);
    EXPECT_EQ(book[0]["cells"]["A300"]["format"], "#,##0.00;(#,##0.00)");
    EXPECT_FALSE(book[0]["cells"].contains("A4"));
    EXPECT_EQ(book[0]["cells"]["C200"]["value"]["date"], "2000-01-01T00:00:00");
    EXPECT_EQ(book[0]["cells"]["F298"]["value"], "last & <text>");
    EXPECT_EQ(book[0]["cells"]["E151"]["value"], "bell\u2407");
    EXPECT_EQ(book[0]["cells"]["F201"]["value"], "two\r\nlines");
    EXPECT_TRUE(book[0]["cells"]["F201"]["wrap"]);
    EXPECT_EQ(book[0]["heights"]["201"], 30);
    EXPECT_EQ(book[1]["cells"]["A150"]["value"], 149 / 7.0);
    // 299,449.50 and 01-Jan-2000 need more than the default 9 characters.
    EXPECT_GE(book[0]["widths"]["A"].get<double>(), 11);
    EXPECT_GE(book[0]["widths"]["C"].get<double>(), 12);
}

} // namespace
