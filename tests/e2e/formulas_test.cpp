// Formulas are written as their values: every output, the report and the summary say so, and
// JSON marks each such cell.
#include "convert_support.h"
#include "host/convert/convert.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;

// Sheet A: numbers, a text, formulas with a number, a date and a text as values, and one
// whose value is an empty text (an empty cell); sheet B: one formula (776) among numbers;
// sheet C: no formulas.
wg2fix::Worksheet FormulaBook() {
    wg2fix::Worksheet w;
    w.formatGroup(0, {{}, {.code = 601}}); // 1: a date
    w.numbers({0, 0, 0}, {1, 2}).text({0, 0, 2}, "plain");
    w.formula({0, 1, 0}, 3.5);
    w.formula({0, 1, 1}, 36526.0, {0, 1});
    w.formulaText({0, 2, 0}, "made");
    w.formulaText({0, 2, 1}, "");
    w.numbers({1, 0, 0}, {5, 6});
    w.formula({.at = {1, 0, 2}, .value = wg2fix::ext10(11.0), .type = wg2fix::rec::Formula776});
    w.numbers({2, 0, 0}, {9});
    return w;
}

TEST(Formulas, JsonMarksEachCellAndCountsThemPerSheetAndDocument) {
    Folder dir;
    FormulaBook().writeFile(dir / "book.wg2");
    for (const char* form : {"", " --json-full"}) {
        const auto ran = Wg2(std::string("convert book.wg2 -f json -o book.json") + form +
                                 " --report report.json",
                             dir.path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        const auto doc = convert_test::Document(Slurp(dir / "book.json"), dir.path());
        EXPECT_EQ(doc["formulas"], 4) << form;
        std::vector<int> perSheet;
        std::set<std::string> marked;
        for (const auto& sheet : doc["sheets"]) {
            perSheet.push_back(sheet["formulas"]);
            for (const auto& [ref, cell] : convert_test::CellsByRef(sheet)) {
                if (cell["formula"] == true) marked.insert(sheet["name"].get<std::string>() + ref);
            }
        }
        EXPECT_EQ(perSheet, (std::vector<int>{3, 1, 0})) << form;
        EXPECT_EQ(marked, (std::set<std::string>{"AB1", "AB2", "AC1", "BA3"})) << form;
        // The lean form writes the mark only where it is true.
        if (std::string(form).empty()) {
            EXPECT_EQ(Slurp(dir / "book.json").find("\"formula\":false"), std::string::npos);
        }
        const auto report = nlohmann::json::parse(Slurp(dir / "report.json"))["inputs"][0];
        EXPECT_EQ(report["status"], "complete");
        EXPECT_EQ(report["notes"],
                  nlohmann::json::array({"4 formulas written as their values (the file keeps the "
                                         "value each formula had when it was saved; the formulas "
                                         "themselves are not read)"}));
        EXPECT_EQ(report["sections"][0]["formulas"], 3);
        EXPECT_EQ(report["sections"][1]["formulas"], 1);
        EXPECT_EQ(report["sections"][2]["formulas"], 0);
        EXPECT_EQ(ran.err, "wg2: book.wg2: 4 formulas written as their values (the file keeps "
                           "the value each formula had when it was saved; the formulas "
                           "themselves are not read)\n");
    }
}

// Every format that writes sheets says how many formulas it wrote as values, also when a sheet
// is read in bands or ranges of columns on several threads; the formulas of the sheets not
// written are not counted, and a file without formulas has no note.
TEST(Formulas, EveryFormatNotesTheFormulasOfTheSheetsItWrites) {
    namespace h = wg2::host;
    Folder dir;
    FormulaBook().writeFile(dir / "book.wg2");
    wg2fix::Worksheet plain;
    plain.numbers({0, 0, 0}, {1, 2, 3}).text({0, 1, 0}, "no formulas");
    plain.writeFile(dir / "plain.wg2");
    const h::Module module{WG2_MODULE_PATH};
    struct Case {
        h::OutputFormat format;
        const char* output;
        std::size_t bandCells;
        unsigned threads;
        std::optional<std::string> only;
        std::uint64_t formulas;
    };
    const Case cases[] = {
        {h::OutputFormat::csv, "c-%s.csv", std::size_t{3} << 17, 1, {}, 4},
        {h::OutputFormat::csv, "cb-%s.csv", 4, 3, {}, 4}, // every sheet in bands
        {h::OutputFormat::csv, "one.csv", 2, 1, "B", 1},
        {h::OutputFormat::json, "j.json", std::size_t{3} << 17, 1, {}, 4},
        {h::OutputFormat::json, "jr.json", 2, 4, {}, 4}, // ranges of columns
        {h::OutputFormat::json, "ja.json", 2, 4, "A", 3},
        {h::OutputFormat::xlsx, "x.xlsx", std::size_t{3} << 17, 1, {}, 4},
        {h::OutputFormat::xlsx, "xb.xlsx", 4, 3, {}, 4},
        {h::OutputFormat::html, "h.html", std::size_t{3} << 17, 1, {}, 4},
        {h::OutputFormat::html, "hb.html", 3, 3, {}, 4},
    };
    for (const Case& c : cases) {
        if (c.format == h::OutputFormat::xlsx && !h::findFormat("xlsx")) continue;
        h::ConvertOptions options;
        options.format = c.format;
        options.bandCells = c.bandCells;
        options.threads = c.threads;
        options.only = c.only;
        const std::string label = std::string(c.output) + " " + std::to_string(c.threads);
        const auto report =
            h::convertFile(module, dir / "book.wg2", (dir / c.output).string(), options);
        ASSERT_EQ(report.status, h::Status::complete) << label << ": " << report.message;
        EXPECT_EQ(report.notes, std::vector<std::string>{h::formulaNote(c.formulas)}) << label;
        std::uint64_t counted = 0;
        for (const auto& s : report.sections) counted += s.written ? s.formulas : 0;
        EXPECT_EQ(counted, c.formulas) << label;
        if (c.bandCells < 10) {
            EXPECT_GT(report.readings, 1u) << label;
        }

        const auto none =
            h::convertFile(module, dir / "plain.wg2", (dir / ("p-" + label)).string(), options);
        EXPECT_TRUE(none.notes.empty()) << label;
    }
    // SVG writes no sheets, so no formulas either.
    h::ConvertOptions svg;
    svg.format = h::OutputFormat::svg;
    wg2fix::Worksheet charted = convert_test::ChartBook();
    charted.formula({0, 5, 0}, 1.0);
    charted.writeFile(dir / "charted.wg2");
    const auto pictures =
        h::convertFile(module, dir / "charted.wg2", (dir / "s.svg").string(), svg);
    EXPECT_EQ(pictures.status, h::Status::complete) << pictures.message;
    EXPECT_TRUE(pictures.notes.empty());
}

// wg2 info counts them per sheet too.
TEST(Formulas, InfoCountsThemPerSheet) {
    Folder dir;
    FormulaBook().writeFile(dir / "book.wg2");
    const auto info = nlohmann::json::parse(Wg2("info book.wg2 --json", dir.path()).out);
    std::vector<int> perSheet;
    for (const auto& sheet : info["sheets"]) perSheet.push_back(sheet["formulas"]);
    EXPECT_EQ(perSheet, (std::vector<int>{3, 1, 0}));
    const auto text = Wg2("info book.wg2", dir.path()).out;
    EXPECT_NE(text.find("4 numbers, 2 texts; 3 hold formulas' values\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("3 numbers, 0 texts; 1 holds a formula's value\n"), std::string::npos)
        << text;
}

// wg2 trace does not ask for the marks: its lines are the interface's own, a text's record of
// 6 bytes.
TEST(Formulas, TheTraceShowsTheRecordsOfAHostThatDoesNotAsk) {
    Folder dir;
    FormulaBook().writeFile(dir / "book.wg2");
    const auto ran = Wg2("trace book.wg2", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(ran.out);
    int texts = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto call = nlohmann::json::parse(line);
        EXPECT_FALSE(call.contains("cellFlags")) << line;
        if (call.value("fn", "") == "HostTextCell") {
            EXPECT_EQ(call["recordSize"], TEXTCELL_SIZE) << line;
            ++texts;
        }
    }
    EXPECT_EQ(texts, 2); // "plain" and "made"
}

// Several inputs: the run's summary counts the formulas once, over the files that have some.
TEST(Formulas, ARunOfSeveralFilesSumsThemUp) {
    Folder dir;
    std::filesystem::create_directories(dir / "in");
    FormulaBook().writeFile(dir / "in/a.wg2");
    FormulaBook().writeFile(dir / "in/b.wg2");
    wg2fix::Worksheet plain;
    plain.numbers({0, 0, 0}, {1});
    plain.writeFile(dir / "in/c.wg2");
    const auto ran = Wg2("convert in -f csv -o out -j 2", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("wg2: 8 formulas of 2 files written as their values (the file keeps "
                           "the value each formula had when it was saved; the formulas themselves "
                           "are not read)\n"),
              std::string::npos)
        << ran.err;
}

} // namespace
