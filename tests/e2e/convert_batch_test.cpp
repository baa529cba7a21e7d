// Converting a folder of good, protected, damaged and foreign files; errors and exit statuses.
#include "convert_support.h"
#include "host/writers/xlsx_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;
namespace fs = std::filesystem;

// good.wg2, sub/other.wg2: fine; locked.wg2: password-protected; cut.wg2: truncated inside
// its cells; notes.txt: not a worksheet at all.
void MakeFolder(const fs::path& in) {
    fs::create_directories(in / "sub");
    convert_test::Workbook().writeFile(in / "good.wg2");
    wg2fix::Worksheet other;
    other.text({0, 0, 0}, "other").numbers({0, 1, 0}, {1, 2, 3});
    other.writeFile(in / "sub" / "other.wg2");
    wg2fix::Worksheet locked = convert_test::Workbook();
    locked.password(0x1234).writeFile(in / "locked.wg2");
    wg2fix::Worksheet cut = convert_test::Workbook();
    cut.truncateAt(cut.offsetOfCell({0, 2, 0}) + 7).writeFile(in / "cut.wg2");
    std::ofstream(in / "notes.txt") << "shopping list";
}

TEST(ConvertBatch, GoodFilesAreConvertedTheOthersReportedAndTheExitIsNonZero) {
    Folder dir;
    MakeFolder(dir / "in");
    const auto ran = Wg2("convert in -f json -o out -j 3 --report report.json", dir.path());
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_TRUE(ran.out.empty());
    EXPECT_TRUE(fs::exists(dir / "out/good.json"));
    EXPECT_TRUE(fs::exists(dir / "out/sub/other.json"));
    EXPECT_TRUE(fs::exists(dir / "out/cut.json")); // what could be read is kept
    EXPECT_FALSE(fs::exists(dir / "out/locked.json"));
    EXPECT_FALSE(fs::exists(dir / "out/notes.json"));
    // Nothing half-written is left behind.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    EXPECT_NE(ran.err.find("in/locked.wg2: password-protected; nothing of it was decoded\n"),
              std::string::npos)
        << ran.err;
    // A file in the folder that is no Lotus file is passed over, counted, and named in the
    // report only.
    EXPECT_EQ(ran.err.find("notes.txt"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("in/cut.wg2: truncated (the data ended early in the document"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("); kept what could be read: 1 sheet with 7 cells, 0 charts\n"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("wg2: 5 files: 2 complete, 1 partial, 1 failed, 1 skipped ("),
              std::string::npos)
        << ran.err;
    EXPECT_EQ(ran.err.find('\r'), std::string::npos) << "no progress bar outside a terminal";

    const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
    std::map<std::string, nlohmann::json> by;
    for (const auto& r : report["inputs"])
        by[fs::path(r["input"].get<std::string>()).filename()] = r;
    EXPECT_EQ(by["good.wg2"]["status"], "complete");
    EXPECT_EQ(by["good.wg2"]["sections"].size(), 3u);
    EXPECT_EQ(by["good.wg2"]["outputs"][0], "out/good.json");
    EXPECT_EQ(by["cut.wg2"]["status"], "partial");
    EXPECT_FALSE(by["cut.wg2"]["dropped"].empty());
    EXPECT_EQ(by["locked.wg2"]["status"], "failed");
    EXPECT_TRUE(by["locked.wg2"]["outputs"].empty());
    EXPECT_EQ(by["notes.txt"]["status"], "skipped");
    EXPECT_EQ(by["notes.txt"]["message"], "in/notes.txt: not a Lotus 1-2-3 OS/2 file");
    EXPECT_EQ(report["counts"]["partial"], 1);
    EXPECT_EQ(report["counts"]["skipped"], 1);

    // The damaged file's JSON says so itself.
    EXPECT_EQ(convert_test::Document(Slurp(dir / "out/cut.json"), dir.path())["status"], "partial");
}

TEST(ConvertBatch, ExitStatusesOfSingleFiles) {
    Folder dir;
    MakeFolder(dir.path());
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"convert good.wg2 -f json -o g.json", 0},
        {"convert cut.wg2 -f csv -o c.csv", 4},
        {"convert locked.wg2 -f html -o l.html", 1},
        {"convert notes.txt -f csv -o n.csv", 1},
        {"convert missing.wg2 -f csv -o m.csv", 1},
        {"convert good.wg2 -f svg -o g.svg", 1}, // a worksheet without charts: nothing to write
        {"convert good.wg2 -f pdf", 2},
        {"convert good.wg2", 2},
        {"convert good.wg2 cut.wg2 -f csv", 2}, // several inputs need a folder
        {"convert --list-formats", 0},
        {"convert --help", 0},
        {"info --help", 0},
        {"info good.wg2", 0},
        {"info cut.wg2", 4},
        {"info locked.wg2", 1},
    };
    for (const auto& c : cases) {
        const auto ran = Wg2(c.args, dir.path());
        EXPECT_EQ(ran.status, c.status) << c.args << "\n" << ran.err;
        // Diagnostics are single lines on stderr naming the file.
        if (c.status == 1 && std::string(c.args).find(" -o ") != std::string::npos) {
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
            EXPECT_EQ(ran.err.rfind("wg2: ", 0), 0u) << ran.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "l.html"));
    EXPECT_FALSE(fs::exists(dir / "g.svg"));
    EXPECT_EQ(Wg2("convert good.wg2 -f svg -o g.svg", dir.path()).err,
              "wg2: good.wg2: no charts to write as SVG\n");
    EXPECT_TRUE(fs::exists(dir / "c.csv")); // the one sheet read keeps the name given
    const auto formats = Wg2("convert --list-formats", dir.path());
    for (const char* f : {"csv\t", "json\t", "html\t", "svg\t"}) {
        EXPECT_NE(formats.out.find(f), std::string::npos) << f;
    }
    const auto help = Wg2("convert --help", dir.path());
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("4 an input is truncated or damaged"), std::string::npos);
}

TEST(ConvertBatch, InfoTellsTypeSheetsProtectionAndDamage) {
    Folder dir;
    MakeFolder(dir.path());
    const auto good = Wg2("info good.wg2 --json", dir.path());
    ASSERT_EQ(good.status, 0) << good.err;
    const auto info = nlohmann::json::parse(good.out);
    EXPECT_EQ(info["type"], "worksheet");
    EXPECT_EQ(info["filterId"], 1430);
    EXPECT_EQ(info["passwordProtected"], false);
    ASSERT_EQ(info["sheets"].size(), 3u);
    EXPECT_EQ(info["sheets"][0]["usedRange"], "A1:F5");
    EXPECT_EQ(info["sheets"][0]["columns"], 6);
    EXPECT_EQ(info["sheets"][2]["usedRange"], "A1:C41");
    EXPECT_TRUE(info["charts"].empty());
    const auto locked = nlohmann::json::parse(Wg2("info locked.wg2 --json", dir.path()).out);
    EXPECT_EQ(locked["passwordProtected"], true);
    const auto cut = Wg2("info cut.wg2", dir.path());
    EXPECT_NE(cut.out.find("damaged: the data ended early in sheet A"), std::string::npos)
        << cut.out;
    EXPECT_NE(cut.err.find("cut.wg2: truncated (the data ended early"), std::string::npos);
}

// What a format leaves out of every file is said once per run, by kind; the report names each
// section. A subset asked for with --sheet leaves nothing out.
TEST(ConvertBatch, WhatAFormatLeavesOutIsSaidOncePerRun) {
    Folder dir;
    fs::create_directories(dir / "in/sub");
    for (const char* name : {"in/one.wg2", "in/two.wg2", "in/sub/three.wg2"}) {
        convert_test::ChartBook().writeFile(dir / name);
    }
    const struct {
        const char* args;
        const char* said; // the one line about what was left out, or empty
    } cases[] = {
        {"-f csv -o csv --report csv.json",
         "wg2: 6 charts left out of 3 files: CSV holds sheets\n"},
        {"-f svg -o svg", "wg2: 3 sheets left out of 3 files: SVG holds charts\n"},
        {"-f csv -o only --sheet A", ""},
        {"-f svg -o pie --sheet 'Chart 2'", ""},
        {"-f json -o json", ""},
    };
    for (const auto& c : cases) {
        const auto ran = Wg2(std::string("convert in ") + c.args, dir.path());
        EXPECT_EQ(ran.status, 0) << c.args << "\n" << ran.err;
        EXPECT_EQ(ran.err, std::string(c.said) + "wg2: 3 files: 3 complete, 0 partial, 0 failed\n")
            << c.args;
    }
    const auto report = nlohmann::json::parse(Slurp(dir / "csv.json"));
    ASSERT_EQ(report["inputs"].size(), 3u);
    for (const auto& input : report["inputs"]) {
        EXPECT_EQ(input["skipped"], nlohmann::json::array({"Chart 1 (CSV holds sheets)",
                                                           "Chart 2 (CSV holds sheets)"}))
            << input["input"];
    }
}

// Damage is told once per distinct event with how often it was met, in the same words in info,
// in convert's message and in the report.
TEST(ConvertBatch, DamageIsToldOncePerEventInTheSameWordsEverywhere) {
    Folder dir;
    MakeFolder(dir.path());
    const auto info = Wg2("info cut.wg2", dir.path());
    EXPECT_EQ(info.status, 4);
    std::vector<std::string> told;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("damaged: ", 0) == 0) told.push_back(line.substr(9));
    }
    ASSERT_FALSE(told.empty()) << info.out;
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()).size(), told.size()) << info.out;
    // The cut file meets its damage more than once: the count says so.
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& t) {
        return t.find(" times") != std::string::npos;
    })) << info.out;

    const auto json = nlohmann::json::parse(Wg2("info cut.wg2 --json", dir.path()).out);
    ASSERT_EQ(json["damage"].size(), told.size());
    for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(json["damage"][i]["text"], told[i]);

    const auto ran = Wg2("convert cut.wg2 -f json -o cut.json --report report.json", dir.path());
    EXPECT_EQ(ran.status, 4);
    // One line for the damage; the other says the file's formula was written as its value.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 2) << ran.err;
    EXPECT_NE(ran.err.find("\nwg2: cut.wg2: 1 formula written as its value"), std::string::npos)
        << ran.err;
    const auto report = nlohmann::json::parse(Slurp(dir / "report.json"))["inputs"][0];
    ASSERT_EQ(report["damage"].size(), told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(report["damage"][i]["text"], told[i]);
        EXPECT_EQ(report["dropped"][i], "what could not be read (" + told[i] + ")");
        if (i < 3) {
            EXPECT_NE(ran.err.find(told[i]), std::string::npos) << told[i] << "\n" << ran.err;
        }
    }
}

} // namespace

namespace {

// The samples of examples/, written afresh by their generator, converted as the demo does.
TEST(ConvertSamples, TheWorkbookAndTheChartFileInEveryFormat) {
    Folder dir;
    const auto tool = fs::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    ASSERT_EQ(
        convert_test::Shell("'" + tool.string() + "' '" + (dir / "in").string() + "'", dir.path())
            .status,
        0);
    for (const char* format : {"json", "csv", "html", "svg", "xlsx"}) {
        const auto ran = Wg2(std::string("convert in -f ") + format + " -o " + format, dir.path());
        EXPECT_EQ(ran.status, 0) << format << ": " << ran.err;
    }
    const auto book = convert_test::Document(Slurp(dir / "json/sample.json"), dir.path());
    ASSERT_EQ(book["sheets"].size(), 4u);
    EXPECT_EQ(book["charts"].size(), 6u);
    std::map<std::string, std::string> shown;
    for (const auto& [ref, c] : convert_test::CellsByRef(book["sheets"][0]))
        shown[ref] = c["display"];
    EXPECT_EQ(shown["C3"], "$7.50");
    EXPECT_EQ(shown["D6"], "$165.0");
    EXPECT_EQ(shown["E2"], "6.1%");
    const auto chart = convert_test::Document(Slurp(dir / "json/sample-chart.json"), dir.path());
    EXPECT_EQ(chart["type"], "chart");
    EXPECT_EQ(chart["charts"].size(), 1u);
    EXPECT_EQ(convert_test::ParseCsv(Slurp(dir / "csv/sample-B.csv"))[1][0], "2000-01-01");
    EXPECT_TRUE(fs::exists(dir / "svg/sample-Chart_6.svg"));
    EXPECT_TRUE(fs::exists(dir / "svg/sample-chart.svg"));
    EXPECT_TRUE(fs::exists(dir / "xlsx/sample.xlsx"));
    EXPECT_NE(Slurp(dir / "html/sample.html").find("href=\"#chart-6\""), std::string::npos);

    // Once the filter draws the charts, info tells their kinds from the drawings.
    const auto info = nlohmann::json::parse(Wg2("info in/sample.wg2 --json", dir.path()).out);
    ASSERT_EQ(info["charts"].size(), 6u);
    if (info["charts"][0]["drawingOps"] == 0) return;
    const char* kinds[] = {"bar", "bar", "line", "area", "bar", "pie"};
    const int series[] = {3, 3, 2, 2, 3, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(info["charts"][i]["kindGuess"], kinds[i]) << i;
        EXPECT_EQ(info["charts"][i]["seriesGuess"], series[i]) << i;
    }
}

} // namespace

namespace {

// Every file of a folder, by its path below it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Slurp(e.path());
    }
    return files;
}

// Many documents at once, one per thread, give what one thread gives, in every format (XLSX
// by its files' names, as each workbook carries the time it was written).
TEST(ConvertBatch, ParallelFolderConversionGivesWhatOneThreadGives) {
    Folder dir;
    const auto tool = fs::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    for (const char* sub : {"in/a", "in/b", "in/c"}) {
        ASSERT_EQ(convert_test::Shell("'" + tool.string() + "' '" + (dir / sub).string() + "'",
                                      dir.path())
                      .status,
                  0);
    }
    MakeFolder(dir / "in/d");
    for (const char* format : {"json", "csv", "html", "svg", "xlsx"}) {
        if (std::string(format) == "xlsx" && !wg2::host::xlsxAvailable()) continue;
        const std::string one = std::string("one-") + format, many = std::string("many-") + format;
        const auto sequential =
            Wg2("convert in -f " + std::string(format) + " -o " + one + " -j 1", dir.path());
        const auto parallel =
            Wg2("convert in -f " + std::string(format) + " -o " + many + " -j 8", dir.path());
        // The folder holds a protected, a truncated and a foreign file.
        EXPECT_EQ(parallel.status, 1) << format << ": " << parallel.err;
        EXPECT_EQ(parallel.status, sequential.status) << format;
        std::vector<std::string> lines[2];
        for (int k = 0; k < 2; ++k) {
            std::istringstream in(k == 0 ? sequential.err : parallel.err);
            for (std::string line; std::getline(in, line);) lines[k].push_back(line);
            std::sort(lines[k].begin(), lines[k].end());
        }
        EXPECT_EQ(lines[0], lines[1]) << format;
        const auto a = FilesBelow(dir / one), b = FilesBelow(dir / many);
        ASSERT_EQ(a.size(), b.size()) << format;
        EXPECT_GE(a.size(), 9u) << format;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first) << format;
            if (std::string(format) != "xlsx") {
                EXPECT_TRUE(i->second == j->second) << i->first;
            }
        }
    }
}

} // namespace

namespace {

// A worksheet of texts in A1 and D2 and a chart of worksheet ranges for each number.
wg2fix::Worksheet WithCharts(std::initializer_list<uint16_t> numbers) {
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, "a").text({0, 3, 1}, "d").numbers({0, 1, 0}, {12, 30});
    for (uint16_t n : numbers) {
        w.chartSettings({.chartNumber = n, .chartType = 1});
        w.chartCategoryRange(static_cast<uint8_t>(n), {0, 0, 0}, {0, 0, 1});
        w.chartSeriesRange(static_cast<uint8_t>(n), 0, {0, 1, 0}, {0, 1, 1});
    }
    return w;
}

// A file that contradicts itself is partial and says how, in info and in the conversion,
// and what it holds is written: a column count of 0 no longer hides the columns after A.
TEST(ConvertBatch, SelfContradictingFilesArePartialAndSayHow) {
    Folder dir;
    const auto marker = wg2fix::stringResultMarker();
    const auto late = wg2fix::record(wg2fix::rec::Text, wg2fix::textData({0, 0, 2}, "late"));
    const struct {
        const char* name;
        wg2fix::Worksheet file;
        const char* said; // after "the file contradicts itself: "
        std::size_t charts;
    } cases[] = {
        {"count", WithCharts({}).info(1, 0), "its cells fill more columns than its", 0},
        {"numbers", WithCharts({1, 257}), "a chart's number is a multiple of 256", 1},
        {"names", WithCharts({1}).omit(wg2fix::Group::RangeNames), "it holds ranges but no", 1},
        {"late", WithCharts({}).insertAfter(wg2fix::Group::End, late), "cells follow its end", 0},
        {"formula", WithCharts({}).formula({.at = {0, 2, 0}, .value = marker}),
         "a formula's value says", 0},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.name) + ".wg2";
        c.file.writeFile(dir / file);
        const std::string said = std::string("the file contradicts itself: ") + c.said;
        const auto info = Wg2("info " + file, dir.path());
        EXPECT_EQ(info.status, 4) << c.name;
        EXPECT_NE(info.out.find("damaged: " + said), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("charts: " + std::to_string(c.charts)), std::string::npos)
            << info.out;
        const auto ran = Wg2("convert " + file + " -f json -o " + c.name + ".json", dir.path());
        EXPECT_EQ(ran.status, 4) << c.name << "\n" << ran.err;
        EXPECT_NE(ran.err.find(said), std::string::npos) << ran.err;
        const auto json = nlohmann::json::parse(Slurp(dir / (std::string(c.name) + ".json")));
        EXPECT_EQ(json["status"], "partial") << c.name;
        ASSERT_EQ(json["sheets"].size(), 1u) << c.name;
        const auto& sheet = json["sheets"][0];
        EXPECT_EQ(sheet["usedRange"], "A1:D2") << c.name;
        ASSERT_EQ(sheet["columns"].size(), 4u) << c.name;
        std::vector<std::string> texts;
        for (const auto& cell : sheet["cells"]) {
            // A number's type is its default, left out: operator[] of a const json must not be
            // asked for a key it lacks.
            if (cell.value("type", "number") == "text") texts.push_back(cell["value"]);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"a", "d"})) << c.name;
    }
}

} // namespace
