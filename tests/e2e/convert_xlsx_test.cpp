// wg2 convert -f xlsx, read back with openpyxl (Debian python3-openpyxl).
#include "convert_support.h"
#include "host/convert/convert.hpp"
#include "host/writers/xlsx_writer.hpp"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Shell;
using convert_test::Wg2;

// Prints every worksheet as JSON: cells with value (dates as ISO text), number format,
// alignment and font; column widths; the PNG pictures its drawing holds (from the package).
constexpr const char* kReader = R"PY(
import json, re, sys, datetime, zipfile, openpyxl
package = zipfile.ZipFile(sys.argv[1])
names = package.namelist()
def pictures(i):
    rels = "xl/worksheets/_rels/sheet%d.xml.rels" % i
    if rels not in names:
        return 0
    count = 0
    for drawing in re.findall(r'Target="../drawings/(drawing\d+\.xml)"', package.read(rels).decode()):
        drels = "xl/drawings/_rels/" + drawing + ".rels"
        if drels in names:
            count += len(re.findall(r'Target="../media/[^"]+\.png"', package.read(drels).decode()))
    return count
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
            cells[c.coordinate] = {"value": v, "format": c.number_format,
                                   "align": c.alignment.horizontal, "bold": bool(c.font.b),
                                   "italic": bool(c.font.i), "underline": c.font.u}
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
    out.append({"title": ws.title, "cells": cells, "widths": widths,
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
    if (!wg2::host::xlsxAvailable()) GTEST_SKIP() << "built without libxlsxwriter";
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
    // libxlsxwriter writes 16 significant digits.
    EXPECT_DOUBLE_EQ(a["B5"]["value"].get<double>(), 0.3);
    EXPECT_TRUE(a["B5"]["italic"]);
    EXPECT_EQ(a["B5"]["underline"], "single");
    EXPECT_EQ(a["B5"]["align"], "right");
    EXPECT_NEAR(book[0]["widths"]["A"].get<double>(), 12, 1);
    EXPECT_NEAR(book[0]["widths"]["B"].get<double>(), 5, 1);
    const auto& b = book[1]["cells"];
    EXPECT_EQ(b["A2"]["value"]["date"], "2000-01-01T00:00:00");
    EXPECT_EQ(b["A2"]["format"], "dd\\-mmm\\-yyyy");
    EXPECT_EQ(b["B2"]["value"]["date"], "18:00:00");
    EXPECT_EQ(b["C2"]["value"]["date"], "2023-01-01T00:00:00");
    EXPECT_EQ(b["D2"]["value"], "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(book[2]["cells"]["C41"]["value"], 7);
}

TEST(ConvertXlsx, ChartsArePicturesOnSheetsOfTheirOwn) {
    if (!wg2::host::xlsxAvailable()) GTEST_SKIP() << "built without libxlsxwriter";
    Folder dir;
    const std::string python = Python(dir.path());
    if (python.empty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    if (convert_test::Which("rsvg-convert").empty()) GTEST_SKIP() << "rsvg-convert is missing";
    wg2::host::Document doc;
    doc.sheets.push_back({{0, "A", DATE_BASE_1899, {}, 1}, {}});
    wg2::host::Chart chart;
    chart.name = "Chart 1";
    chart.drawing = {wg2::host::Brush{BRUSH_SOLID, 0xFF, 0},
                     wg2::host::Rectangle{{0, 1000, 1000, 0}}};
    doc.charts.push_back(chart);
    const auto dropped = wg2::host::writeXlsx(dir / "c.xlsx", doc);
    EXPECT_TRUE(dropped.empty());
    const auto book = ReadBook(python, dir / "c.xlsx", dir.path());
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[1]["title"], "Chart 1");
    EXPECT_EQ(book[1]["pictures"], 1);

    // Without the renderer the chart's sheet says so, and the conversion knows it lost it.
    setenv("WG2_RSVG_CONVERT", "/nonexistent/rsvg-convert", 1);
    const auto lost = wg2::host::writeXlsx(dir / "d.xlsx", doc);
    unsetenv("WG2_RSVG_CONVERT");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("the picture of Chart 1"), std::string::npos);
    const auto without = ReadBook(python, dir / "d.xlsx", dir.path());
    EXPECT_EQ(without[1]["pictures"], 0);
    EXPECT_NE(without[1]["cells"]["A1"]["value"].get<std::string>().find("could not be made"),
              std::string::npos);
}

} // namespace
