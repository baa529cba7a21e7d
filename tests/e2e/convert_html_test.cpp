// wg2 convert -f html, opened in headless Chromium: the rendered DOM's tables and charts.
#include "convert_support.h"
#include "host/convert/convert.hpp"
#include "host/writers/html_writer.hpp"
#include "tests/host/xml_query.hpp"

#include <fstream>

namespace {

using convert_test::Folder;
using convert_test::Shell;
using convert_test::Wg2;
using wg2test::XmlDoc;

// The DOM of a page as headless Chromium builds it, or empty when Chromium is not installed.
std::optional<XmlDoc> Rendered(const std::filesystem::path& page, const Folder& dir) {
    const std::string chromium = convert_test::Which("chromium");
    // With no browser on the PATH the caller gets nullopt and skips its test, so a machine without
    // Chromium reports a skip instead of a failure.
    if (chromium.empty()) return std::nullopt;
    // Chromium refuses to run as root with its sandbox on, as in many containers, so the switch is
    // added for an effective user id of 0 and left out for other users.
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    // A profile inside the test's own folder keeps the run apart from a Chromium the user has open
    // and from that user's settings.
    const auto profile = dir / "profile";
    std::filesystem::create_directories(profile);
    // --dump-dom prints the page's DOM, serialized after loading, on standard output, which
    // becomes ran.out. If the browser hangs, timeout ends it after 120 seconds with a status other
    // than 0, so the test fails instead of blocking. The paths stand in single quotes, so they
    // must not hold one themselves.
    const auto ran = Shell("timeout 120 '" + chromium + "' --headless" + sandbox +
                               " --disable-gpu --no-first-run --disable-background-networking"
                               " --disable-component-update --disable-sync --user-data-dir='" +
                               profile.string() + "' --dump-dom 'file://" + page.string() + "'",
                           dir.path());
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(ran.status, 0) << ran.err;
    return XmlDoc::html(ran.out);
}

// The conversion is asserted before the browser is looked for, so a failing convert fails the test
// even where the rest is skipped.
TEST(ConvertHtml, TablesShowTheDisplayTextsWithTheirStyles) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const auto ran = Wg2("convert book.wg2 -f html -o book.html", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto dom = Rendered(dir / "book.html", dir);
    if (!dom) GTEST_SKIP() << "chromium is not installed";
    const auto cell = [&](const char* sheet, const char* ref) {
        return dom->first(std::string("//table[@data-sheet='") + sheet + "']//td[@data-ref='" +
                          ref + "']");
    };
    // The expected texts are what a reader sees, not the stored values: a negative amount comes in
    // parentheses, a fraction as a percentage, a date or time in its cell format. The accented
    // text is spelled as UTF-8 bytes; its escapes end at a space and at an m, neither of which is
    // a hex digit that would be read into the escape.
    const struct {
        const char* sheet;
        const char* ref;
        const char* text;
    } cases[] = {
        {"A", "A1", "Item"},
        {"A", "A2", "Paper, A4"},
        {"A", "B1", "1234.50"},
        {"A", "C2", "(42.00)"},
        {"A", "D2", "($1,234.50)"},
        {"A", "E1", "6.1%"},
        {"A", "F1", "1.23E+04"},
        {"A", "B5", "0.3"},
        {"B", "A2", "01-Jan-2000"},
        {"B", "B2", "18:00"},
        {"B", "D2", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"C", "C41", "7"},
    };
    for (const auto& c : cases) {
        const auto td = cell(c.sheet, c.ref);
        // Stops the test at a missing cell, as the next line dereferences the result.
        ASSERT_TRUE(td) << c.sheet << "!" << c.ref;
        EXPECT_EQ(td->text(), c.text) << c.sheet << "!" << c.ref;
    }
    // The loop above has asserted that A1 and B5 exist, so they are dereferenced directly here.
    // Searching for a part of the style leaves room for other declarations in the same attribute.
    EXPECT_NE(cell("A", "A1")->attr("style").find("font-weight:bold"), std::string::npos);
    EXPECT_NE(cell("A", "A1")->attr("style").find("text-align:center"), std::string::npos);
    EXPECT_NE(cell("A", "B5")->attr("style").find("italic"), std::string::npos);
    EXPECT_NE(cell("A", "B5")->attr("style").find("underline"), std::string::npos);
    // The table covers the used area: sheet A has 5 rows of 6 columns, plus the headers.
    EXPECT_EQ(dom->all("//table[@data-sheet='A']/tbody/tr").size(), 5u);
    // Six column letters and the corner cell above the row numbers make 7.
    EXPECT_EQ(dom->all("//table[@data-sheet='A']/thead/tr/th").size(), 7u);
    // XPath counts from 1 and the first col belongs to the row numbers, so col[2] is column A.
    EXPECT_NE(dom->first("//table[@data-sheet='A']/colgroup/col[2]")->attr("style").find("12ch"),
              std::string::npos);
    // The section list jumps to every sheet.
    const auto links = dom->all("//nav//a");
    // Asserted, since links[2] below would read past the end of a shorter list. The section ids
    // count from 1, so the third sheet is sheet-3.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[2].attr("href"), "#sheet-3");
    EXPECT_TRUE(dom->first("//section[@id='sheet-3']"));
}

// A text longer than its column is cut at the column's width with the whole text on hover, so
// one long text cannot widen its column; a number is never cut.
TEST(ConvertHtml, LongTextsKeepToTheirColumnsWidth) {
    Folder dir;
    const std::string longText(200, 'x');
    wg2fix::Worksheet w;
    // A width of 9000 here comes out as 9ch in the page, the value looked for at the end of this
    // test.
    w.fileDefaultWidth(9000);
    // Positions are sheet, column, row, counted from 0: {0, 0, 1} is A2 and {0, 1, 0} is B1. "Nine
    // char" has exactly 9 characters, so it tests the edge at which a text still fits.
    w.text({0, 0, 0}, longText).text({0, 0, 1}, "Nine char").text({0, 1, 0}, "Short");
    // 14 characters when written out, wider than the column, yet expected without a span.
    w.numbers({0, 2, 0}, {1234567890.125});
    w.writeFile(dir / "long.wg2");
    const auto ran = Wg2("convert long.wg2 -f html -o long.html", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto dom = Rendered(dir / "long.html", dir);
    if (!dom) GTEST_SKIP() << "chromium is not installed";
    const struct {
        const char* ref;
        bool cut;
        std::string text;
    } cases[] = {
        {"A1", true, longText},
        {"A2", false, "Nine char"}, // as long as the column is wide
        {"B1", false, "Short"},
        {"C1", false, "1234567890.125"},
    };
    for (const auto& c : cases) {
        const auto td = dom->first(std::string("//td[@data-ref='") + c.ref + "']");
        ASSERT_TRUE(td) << c.ref;
        EXPECT_EQ(td->text(), c.text) << c.ref;
        // The span is the mark of a cut text: the cell's text() above still gives all 200
        // characters, because the cut is made by the style and not by shortening the content.
        const auto span = dom->first(std::string("//td[@data-ref='") + c.ref + "']/span");
        EXPECT_EQ(span.has_value(), c.cut) << c.ref;
        if (!span) continue;
        EXPECT_EQ(span->attr("class"), "cut");
        EXPECT_EQ(span->attr("title"), c.text);
        EXPECT_NE(span->attr("style").find("max-width:9ch"), std::string::npos);
    }
}

// A sheet larger than the cells held at once is read in bands of rows, on one thread or
// several, and its table comes out as from one reading; damage found in its bands is on the
// page's head as from one reading.
TEST(ConvertHtml, LargeSheetsAreReadInBandsAsOne) {
    // The whole comparison runs twice, on a complete file and on one cut short, so that damage met
    // while reading in bands is covered too.
    for (const bool cut : {false, true}) {
        Folder dir;
        wg2fix::Worksheet w;
        std::vector<std::optional<double>> column;
        // Rows 3, 10, 17 and so on, counted from 0, stay empty, which puts gaps in the bands.
        for (int r = 0; r < 300; ++r)
            column.push_back(r % 7 == 3 ? std::nullopt : std::optional(r * 1.5));
        for (int c = 0; c < 4; ++c) w.numbers({0, c, 0}, column);
        std::vector<std::optional<double>> second;
        for (int r = 0; r < 150; ++r) second.push_back(r * 2.0);
        // The text lands in F298 while column E stays empty, so sheet A spans 6 columns and its
        // last column has a single cell near the bottom. The second sheet has 150 rows, so the
        // reading must also carry on past the first sheet.
        w.text({0, 5, 297}, "last, text").numbers({1, 0, 0}, second);
        std::vector<std::uint8_t> bytes = w.build();
        // Multiplying before dividing keeps the integer division from losing the fraction: 3 / 5
        // alone would be 0.
        if (cut) bytes.resize(bytes.size() * 3 / 5); // inside sheet A's cells
        {
            // The block closes the stream, so the bytes are on disk before the conversion opens
            // the file.
            std::ofstream out(dir / "big.wg2", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // The converter is called in this process instead of through the program, because the test
        // needs the number of readings and sets the band size itself.
        const wg2::host::Module module{WG2_MODULE_PATH};
        wg2::host::ConvertOptions options;
        options.format = wg2::host::OutputFormat::html;
        // 0 lifts the limit on rows, so the pages compared hold the sheets in full.
        options.htmlMaxCells = 0;
        options.bandCells = 1u << 20; // everything held from the first reading
        const auto whole =
            wg2::host::convertFile(module, dir / "big.wg2", (dir / "w.html").string(), options);
        // Makes sure the reference page really came from one reading; otherwise the loop below
        // would compare one banded result with another.
        EXPECT_EQ(whole.readings, 1u);
        EXPECT_EQ(whole.status, cut ? wg2::host::Status::partial : wg2::host::Status::complete);
        const std::string page = convert_test::Slurp(dir / "w.html");
        EXPECT_EQ(page.find("class=\"damage\"") != std::string::npos, cut);
        for (const unsigned threads : {1u, 4u}) {
            // Sheet A alone covers 300 rows by 6 columns, 1800 cells, so a limit of 300 forces
            // several readings.
            options.bandCells = 300; // a few rows of 6 columns at a time
            options.threads = threads;
            const auto banded =
                wg2::host::convertFile(module, dir / "big.wg2", (dir / "b.html").string(), options);
            EXPECT_GT(banded.readings, 2u) << threads;
            EXPECT_EQ(banded.status, whole.status) << threads;
            EXPECT_EQ(banded.message, whole.message) << threads;
            // Compared byte for byte, so neither the band edges nor the order in which threads
            // finish may leave a trace in the page.
            EXPECT_EQ(convert_test::Slurp(dir / "b.html"), page) << threads;
            // Asserted first because the loop indexes both lists by the same number.
            ASSERT_EQ(banded.sections.size(), whole.sections.size());
            for (std::size_t i = 0; i < whole.sections.size(); ++i) {
                EXPECT_EQ(banded.sections[i].cells, whole.sections[i].cells) << i;
                EXPECT_EQ(banded.sections[i].usedRange, whole.sections[i].usedRange) << i;
            }
        }
    }
}

// A sheet of more cells than the page takes shows its first rows and says where the rest is;
// 0 takes every row.
TEST(ConvertHtml, AVeryLargeSheetShowsItsFirstRows) {
    Folder dir;
    wg2fix::Worksheet w;
    std::vector<std::optional<double>> column;
    for (int r = 0; r < 1000; ++r) column.push_back(r);
    for (int c = 0; c < 10; ++c) w.numbers({0, c, 0}, column);
    w.writeFile(dir / "big.wg2");
    const struct {
        const char* option;
        std::size_t rows;
        bool note;
    } cases[] = {
        {"--html-max-cells 2500", 250, true},
        {"--html-max-cells 5", 1, true}, // at least a row
        {"--html-max-cells 10000", 1000, false},
        {"--html-max-cells 0", 1000, false},
        {"", 1000, false}, // 10,000 cells are within the default
    };
    for (const auto& c : cases) {
        const auto ran =
            Wg2(std::string("convert big.wg2 -f html -o big.html ") + c.option, dir.path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        const auto page = XmlDoc::html(convert_test::Slurp(dir / "big.html"));
        EXPECT_EQ(page.all("//table/tbody/tr").size(), c.rows) << c.option;
        const auto rest = page.first("//p[@class='rest']");
        EXPECT_EQ(rest.has_value(), c.note) << c.option;
        // Above the table and below it.
        EXPECT_EQ(page.all("//table/preceding-sibling::p[@class='rest']").size(), c.note ? 1u : 0u);
        EXPECT_EQ(page.all("//table/following-sibling::p[@class='rest']").size(), c.note ? 1u : 0u);
        if (!rest) continue;
        EXPECT_NE(rest->text().find("the first " + std::to_string(c.rows) + " of the 1,000 rows"),
                  std::string::npos)
            << rest->text();
        EXPECT_NE(rest->text().find("--html-max-cells 0"), std::string::npos);
    }
}

TEST(ConvertHtml, ChartsAreInlineSvgWithTheirElements) {
    Folder dir;
    // The document is built in memory and handed straight to the writer, so each kind of drawing
    // element can be placed without a chart file that leads to it.
    wg2::host::Document doc;
    wg2::host::Chart chart;
    chart.name = "Chart 1";
    using namespace wg2::host;
    // The two slices differ only in their last number: 3600 is expected as an ellipse and 900 as a
    // path. An SVG arc that ends where it starts draws nothing, so a full turn cannot be one arc.
    // The polygon whose first member is false is expected as a polyline.
    chart.drawing = {Pen{PEN_SOLID, 0, 0},
                     Brush{BRUSH_HATCHED, 0xFF, 3},
                     Rectangle{{100, 900, 400, 100}},
                     PieSlice{{1000, 1500, 2000, 500}, 0, 3600},
                     PieSlice{{1000, 1500, 2000, 500}, 0, 900},
                     Polygon{false, {{0, 0}, {100, 100}, {200, 50}}},
                     TextItem{{1500, 1900}, 14, "Sales"}};
    // The list takes a copy, so the same object is changed below and added again: both charts have
    // equal drawings and differ in index and name.
    doc.charts.push_back(chart);
    chart.index = 1;
    chart.name = "Chart 2";
    doc.charts.push_back(chart);
    {
        // The block closes the file before Chromium reads it.
        std::ofstream page(dir / "charts.html");
        writeHtml(page, doc, {"charts", ""});
    }
    const auto dom = Rendered(dir / "charts.html", dir);
    if (!dom) GTEST_SKIP() << "chromium is not installed";
    const auto svgs = dom->all("//section[@class='chart']/svg");
    ASSERT_EQ(svgs.size(), 2u);
    const std::string first = "//section[@id='chart-1']/svg";
    EXPECT_EQ(dom->all(first + "/rect").size(), 2u); // the background and the bar
    EXPECT_TRUE(dom->first(first + "/ellipse[@class='pie-slice']"));
    EXPECT_TRUE(dom->first(first + "/path[@class='pie-slice']"));
    EXPECT_TRUE(dom->first(first + "/polyline"));
    EXPECT_EQ(dom->first(first + "/text")->text(), "Sales");
    // Each chart's hatch pattern has an id of its own on the page.
    const auto patterns = dom->all("//pattern");
    // Equal ids would go wrong without an error: url(#id) finds the first element of that id on
    // the page, so the second chart would be filled from the first chart's pattern.
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_NE(patterns[0].attr("id"), patterns[1].attr("id"));
    // The first rect is the background, so rect[2] is the bar. Patterns come in document order,
    // which makes patterns[1] the second chart's.
    EXPECT_EQ(dom->first("//section[@id='chart-2']/svg/rect[2]")->attr("fill"),
              "url(#" + patterns[1].attr("id") + ")");
}

// Charts too large to keep until the page reaches them are drawn again for it, in a reading of
// their own: the same page, also with --sheet choosing one chart.
TEST(ConvertHtml, ChartsDrawnAgainMakeTheSamePage) {
    Folder dir;
    const wg2::host::Module module{WG2_MODULE_PATH};
    const std::filesystem::path sample =
        std::filesystem::path(WG2_SOURCE_DIR) / "examples" / "sample.wg2";
    for (const std::optional<std::string>& only : {std::optional<std::string>(), {"Chart 3"}}) {
        wg2::host::ConvertOptions options;
        options.format = wg2::host::OutputFormat::html;
        options.only = only;
        const auto kept =
            wg2::host::convertFile(module, sample, (dir / "kept.html").string(), options);
        ASSERT_EQ(kept.status, wg2::host::Status::complete) << kept.message;
        options.htmlKeptDrawing = 0;
        const auto drawn =
            wg2::host::convertFile(module, sample, (dir / "drawn.html").string(), options);
        ASSERT_EQ(drawn.status, wg2::host::Status::complete) << drawn.message;
        EXPECT_EQ(drawn.readings, kept.readings + 1);
        const std::string page = convert_test::Slurp(dir / "kept.html");
        EXPECT_NE(page.find("<section class=\"chart\""), std::string::npos);
        EXPECT_EQ(convert_test::Slurp(dir / "drawn.html"), page) << only.value_or("every section");
    }
}

// Fill alignment repeats the text to the column's width, a value that is no number shows as
// an error cell, and a damaged file's page says what happened at its top.
TEST(ConvertHtml, FilledAndErrorCellsAndTheDamageParagraph) {
    Folder dir;
    wg2fix::Worksheet w;
    // One group of three formats: a plain one, one that fills texts and one that fills values.
    // FormatRef{0, 1} and FormatRef{0, 2} below pick the second and third by their index.
    w.formatGroup(0, {{}, {.textAlign = 4}, {.code = 0, .valueAlign = 4}});
    w.text({0, 0, 0}, "ab", wg2fix::FormatRef{0, 1});
    w.text({0, 0, 1}, "too wide for it", wg2fix::FormatRef{0, 1});
    w.numbers({0, 1, 0}, {7}, wg2fix::FormatRef{0, 2});
    // An 80-bit extended number whose exponent bits are all set and whose top two mantissa bits
    // are set is a quiet NaN.
    w.numberRun({0, 2, 0},
                {wg2fix::RunEntry::extended(wg2fix::ext10Raw(false, 0x7FFF, 0xC000000000000000u))});
    w.writeFile(dir / "cells.wg2");
    const auto ran = Wg2("convert cells.wg2 -f html -o cells.html", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const XmlDoc page = XmlDoc::html(convert_test::Slurp(dir / "cells.html"));
    // Takes the column's width from the page, so the expected fill follows what the writer chose.
    // stoi stops at the unit after the digits, and the index is one higher because the first col
    // is that of the row numbers.
    const auto width = [&](int column) {
        const std::string style = page.all("//table/colgroup/col")[column + 1].attr("style");
        return std::stoi(style.substr(style.find(':') + 1));
    };
    // A missing cell gives a pair of empty strings after the failed expectation, so the
    // comparisons that follow fail as well instead of dereferencing nothing.
    const auto cell = [&](const char* ref) {
        const auto td = page.first(std::string("//td[@data-ref='") + ref + "']");
        EXPECT_TRUE(td.has_value()) << ref;
        return td ? std::make_pair(td->attr("class"), td->text())
                  : std::pair<std::string, std::string>{};
    };
    std::string filled;
    // Only whole repeats are expected: a width of 9 gives 9 / 2 = 4 of them, 8 characters.
    for (int i = 0; i < width(0) / 2; ++i) filled += "ab";
    EXPECT_EQ(cell("A1"), std::make_pair(std::string("text"), filled));
    EXPECT_EQ(cell("A2"), std::make_pair(std::string("text"), std::string("too wide for it")));
    const auto number = cell("B1");
    EXPECT_EQ(number.first, "number");
    EXPECT_EQ(number.second, std::string(static_cast<std::size_t>(width(1)), '7'));
    EXPECT_EQ(cell("C1"), std::make_pair(std::string("error"), std::string("ERR")));
    EXPECT_FALSE(page.first("//p[@class='damage']").has_value());

    wg2fix::Worksheet cut = convert_test::Workbook();
    // The file ends 7 bytes after the start of C1's cell, so what comes before it can still be
    // shown and the page has to report the rest as damage.
    cut.truncateAt(cut.offsetOfCell({0, 2, 0}) + 7).writeFile(dir / "cut.wg2");
    const auto damaged = Wg2("convert cut.wg2 -f html -o cut.html", dir.path());
    // Status 4 stands for a partial result: a page was written, but not of everything.
    EXPECT_EQ(damaged.status, 4) << damaged.err;
    const auto paragraph =
        XmlDoc::html(convert_test::Slurp(dir / "cut.html")).first("//header/p[@class='damage']");
    ASSERT_TRUE(paragraph.has_value());
    EXPECT_NE(paragraph->text().find("cut.wg2: truncated (the data ended early"), std::string::npos)
        << paragraph->text();
}

} // namespace
