// Texts in every output: each of the 256 bytes as the character it holds in code page 850, and
// the control bytes carried safely (escaped in JSON, as they are in CSV, as control pictures in
// the XML formats, which cannot hold them, with a note in the report; XLSX keeps a carriage
// return as _x000D_).
#include "convert_support.h"
#include "host/document/text.hpp"
#include "host/writers/xlsx_writer.hpp"
#include "tests/host/xml_query.hpp"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Shell;
using convert_test::Slurp;
using convert_test::Wg2;
using wg2test::svg;
using wg2test::XmlDoc;
namespace fs = std::filesystem;

std::string Bytes(int first, int last) {
    std::string s;
    for (int b = first; b <= last; ++b) s += static_cast<char>(b);
    return s;
}

std::string Utf8(const std::string& bytes) {
    return wg2::host::CharMap().toUtf8(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A worksheet whose A1 holds every byte from 0x00 to 0xFF (handed over in two pieces), and a
// chart file whose titles hold the bytes 0x01 to 0xFF (a drawing text ends at a zero byte, and
// a title holds at most 127 bytes).
void MakeFiles(const Folder& dir) {
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, Bytes(0, 255)).text({0, 0, 1}, "plain");
    w.writeFile(dir / "bytes.wg2");
    wg2fix::ChartRecords r;
    r.chartType(2).seriesData(0, {1, 2, 3});
    r.titleText(wg2fix::Title::Main, Bytes(0x01, 0x7F));
    r.titleText(wg2fix::Title::Sub, Bytes(0x80, 0xFE));
    r.titleText(wg2fix::Title::X, Bytes(0xFF, 0xFF));
    wg2fix::ChartFile(r).writeFile(dir / "titles.wg2");
}

const std::string kAll = Utf8(Bytes(0, 255));
const std::string kTitles[] = {Utf8(Bytes(0x01, 0x7F)), Utf8(Bytes(0x80, 0xFE)), "\xC2\xA0"};

TEST(Texts, EveryByteInCsvAndJsonAsItsCharacter) {
    Folder dir;
    MakeFiles(dir);
    // Spot checks of what the module's own map loses: ƒ, ı, ‗, ■, the thorns, box drawing.
    using namespace std::string_view_literals;
    for (const std::string_view c : {"\xC6\x92"sv, "\xC4\xB1"sv, "\xE2\x80\x97"sv, "\xE2\x96\xA0"sv,
                                     "\xC3\xBE\xC3\x9E"sv, "\xE2\x95\xAC"sv, "\0\x01"sv}) {
        EXPECT_NE(kAll.find(c), std::string::npos) << c;
    }
    EXPECT_EQ(wg2::host::utf8Length(kAll), 256u);

    auto ran = Wg2("convert bytes.wg2 -f csv -o bytes.csv", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto rows = convert_test::ParseCsv(Slurp(dir / "bytes.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], kAll); // control characters too: CSV carries any character
    ran = Wg2("convert bytes.wg2 -f csv --values displayed -o shown.csv", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(convert_test::ParseCsv(Slurp(dir / "shown.csv"))[0][0], kAll);

    ran = Wg2("convert bytes.wg2 -f json -o bytes.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string text = Slurp(dir / "bytes.json");
    // No control character stands in the output but the line breaks between its parts.
    for (const char c : text) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    }
    EXPECT_NE(text.find("\\u0000\\u0001"), std::string::npos);
    const auto json = convert_test::Document(text, dir.path());
    auto cell = convert_test::CellsByRef(json["sheets"][0])["A1"];
    EXPECT_EQ(cell["value"], kAll);
    EXPECT_EQ(cell["display"], kAll); // the lean form leaves out a display equal to the text

    ran = Wg2("convert titles.wg2 -f json -o titles.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto chart = convert_test::Document(Slurp(dir / "titles.json"), dir.path());
    std::vector<std::string> drawn;
    for (const auto& op : chart["charts"][0]["drawing"]) {
        if (op["op"] == "text") drawn.push_back(op["text"]);
    }
    for (const auto& title : kTitles) {
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), title), drawn.end());
    }
}

TEST(Texts, XmlFormatsShowControlCharactersAsTheirPicturesAndSaySo) {
    Folder dir;
    MakeFiles(dir);
    const std::string shown = wg2::host::withControlPictures(kAll);
    // Tab and line feed stay; every other control character becomes its picture.
    EXPECT_EQ(shown.find(std::string_view("\0", 1)), std::string::npos);
    EXPECT_NE(shown.find("\xE2\x90\x80\xE2\x90\x81"), std::string::npos); // ␀␁
    EXPECT_NE(shown.find("\t\n\xE2\x90\x8B"), std::string::npos);         // tab, line feed, ␋
    EXPECT_NE(shown.find("~\xE2\x90\xA1\xC3\x87"), std::string::npos);    // ~␡Ç

    auto ran = Wg2("convert bytes.wg2 titles.wg2 -f html -o html --report html.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto page = XmlDoc::html(Slurp(dir / "html/bytes.html"));
    const auto cell = page.first("//td[@data-ref='A1']");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(), shown);
    const auto report = nlohmann::json::parse(Slurp(dir / "html.json"));
    for (const auto& input : report["inputs"]) {
        ASSERT_EQ(input["notes"].size(), 1u) << input;
        EXPECT_NE(input["notes"][0].get<std::string>().find(
                      "text holds control characters, shown as their control pictures"),
                  std::string::npos)
            << input["notes"];
    }
    const auto charts = XmlDoc::html(Slurp(dir / "html/titles.html"));
    std::vector<std::string> texts;
    for (const auto& t : charts.all("//svg//text")) texts.push_back(t.text());
    for (const auto& title : kTitles) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), wg2::host::withControlPictures(title)),
                  texts.end());
    }

    ran = Wg2("convert titles.wg2 -f svg -o titles.svg --report svg.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto picture = XmlDoc::xml(Slurp(dir / "titles.svg")); // well-formed
    texts.clear();
    for (const auto& t : picture.all(svg("text"))) texts.push_back(t.text());
    for (const auto& title : kTitles) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), wg2::host::withControlPictures(title)),
                  texts.end());
    }
    EXPECT_EQ(nlohmann::json::parse(Slurp(dir / "svg.json"))["inputs"][0]["notes"].size(), 1u);

    // Texts without control characters need no note.
    wg2fix::Worksheet plain;
    plain.text({0, 0, 0}, "tab\tand line\nfeed \x9F\xFE");
    plain.writeFile(dir / "plain.wg2");
    ran = Wg2("convert plain.wg2 -f html -o plain.html --report plain.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(nlohmann::json::parse(Slurp(dir / "plain.json"))["inputs"][0]["notes"].empty());
}

TEST(Texts, XlsxShowsControlCharactersAsTheirPictures) {
    if (!wg2::host::xlsxAvailable()) GTEST_SKIP() << "built without libxlsxwriter";
    Folder dir;
    const std::string python = convert_test::Which("python3");
    if (python.empty() || Shell("'" + python + "' -c 'import openpyxl'", dir.path()).status != 0)
        GTEST_SKIP() << "python3 with openpyxl is not installed";
    MakeFiles(dir);
    const auto ran = Wg2("convert bytes.wg2 -f xlsx -o bytes.xlsx --report r.json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    // openpyxl leaves SpreadsheetML's _xHHHH_ escapes as they are; clients read them.
    std::ofstream(dir / "read.py")
        << "import json, sys, openpyxl\n"
           "from openpyxl.utils.escape import unescape\n"
           "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
           "print(json.dumps([unescape(ws['A1'].value), unescape(ws['A2'].value)]))\n";
    const auto read = Shell(
        "cd '" + dir.path().string() + "' && '" + python + "' read.py bytes.xlsx", dir.path());
    ASSERT_EQ(read.status, 0) << read.err;
    const auto cells = nlohmann::json::parse(read.out);
    // A carriage return is kept: a cell holds it (as _x000D_), like the line feed.
    std::string shown;
    for (const char c : kAll) shown += c == '\r' ? "\r" : wg2::host::withControlPictures({&c, 1});
    EXPECT_EQ(cells[0], shown);
    EXPECT_EQ(cells[1], "plain");
    const auto report = nlohmann::json::parse(Slurp(dir / "r.json"));
    EXPECT_EQ(report["inputs"][0]["status"], "complete");
    ASSERT_EQ(report["inputs"][0]["notes"].size(), 1u);
    EXPECT_NE(report["inputs"][0]["notes"][0].get<std::string>().find("XLSX cannot hold them"),
              std::string::npos);
}

} // namespace
