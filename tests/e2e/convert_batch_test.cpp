// Converting a folder of good, protected, damaged and foreign files; errors and exit statuses.
#include "convert_support.h"
#include "host/writers/output.hpp"
#include "host/writers/xlsx_writer.hpp"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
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
    // The cut falls 7 bytes past the offset of cell {0, 2, 0}, so the cells stored before it stay
    // readable. The folder test relies on this when it expects 1 sheet with 7 cells to be kept.
    cut.truncateAt(cut.offsetOfCell({0, 2, 0}) + 7).writeFile(in / "cut.wg2");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program runs.
    std::ofstream(in / "notes.txt") << "shopping list";
}

TEST(ConvertBatch, GoodFilesAreConvertedTheOthersReportedAndTheExitIsNonZero) {
    Folder dir;
    MakeFolder(dir / "in");
    // The program runs inside the temporary folder with relative paths, which is why the messages
    // and report entries below begin with "in/" and "out/".
    const auto ran = Wg2("convert in -f json -o out -j 3 --report report.json", dir.path());
    // The folder holds both a failed and a partial file. Failure decides the status: 1 here, not
    // the 4 that a truncated file gives when converted alone.
    EXPECT_EQ(ran.status, 1) << ran.err;
    // With an output folder given, standard output stays empty and the messages are looked for on
    // standard error.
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
    // The rest of the truncation message. Matching it in two pieces leaves the text between them,
    // inside the brackets, open.
    EXPECT_NE(ran.err.find("); kept what could be read: 1 sheet with 7 cells, 0 charts\n"),
              std::string::npos)
        << ran.err;
    // good and sub/other are complete, cut is partial, locked failed and notes.txt was skipped: 2
    // + 1 + 1 + 1 = 5.
    EXPECT_NE(ran.err.find("wg2: 5 files: 2 complete, 1 partial, 1 failed, 1 skipped ("),
              std::string::npos)
        << ran.err;
    EXPECT_EQ(ran.err.find('\r'), std::string::npos) << "no progress bar outside a terminal";

    const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
    // Entries are looked up by file name, so the test does not depend on the order of the report.
    // This works because no two files in the folder share a name. A missing entry comes out as
    // null and fails its comparison.
    std::map<std::string, nlohmann::json> by;
    for (const auto& r : report["inputs"])
        by[fs::path(r["input"].get<std::string>()).filename()] = r;
    EXPECT_EQ(by["good.wg2"]["status"], "complete");
    // One section for each of the three sheets; the workbook has no charts.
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
    // The cases run in order in one folder, and what they write stays there for the checks after
    // the loop. The statuses fall into four groups: 0 for success, 1 for an input that gave
    // nothing, 2 for a command line that cannot be carried out, and 4 for damaged input that was
    // still partly read. notes.txt counts as an error here because it is named directly, whereas a
    // folder run skips it.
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
            // Exactly one newline means one message per failure. The condition picks the
            // conversions that name an output, so "info locked.wg2" is not held to this.
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(ran.err.rfind("wg2: ", 0), 0u) << ran.err;
        }
    }
    // A conversion that fails or finds nothing to write must not leave an empty output file.
    EXPECT_FALSE(fs::exists(dir / "l.html"));
    EXPECT_FALSE(fs::exists(dir / "g.svg"));
    EXPECT_EQ(Wg2("convert good.wg2 -f svg -o g.svg", dir.path()).err,
              "wg2: good.wg2: no charts to write as SVG\n");
    EXPECT_TRUE(fs::exists(dir / "c.csv")); // the one sheet read keeps the name given
    const auto formats = Wg2("convert --list-formats", dir.path());
    // The tab ties each match to a format's own entry in the list, so the name appearing in
    // running text is not enough.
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
    // Stop here on failure, because parsing output that is not JSON would throw and hide the error
    // text.
    ASSERT_EQ(good.status, 0) << good.err;
    const auto info = nlohmann::json::parse(good.out);
    EXPECT_EQ(info["type"], "worksheet");
    EXPECT_EQ(info["filterId"], 1430);
    EXPECT_EQ(info["passwordProtected"], false);
    ASSERT_EQ(info["sheets"].size(), 3u);
    EXPECT_EQ(info["sheets"][0]["usedRange"], "A1:F5");
    // Must agree with the used range above: A to F is six columns.
    EXPECT_EQ(info["sheets"][0]["columns"], 6);
    EXPECT_EQ(info["sheets"][2]["usedRange"], "A1:C41");
    EXPECT_TRUE(info["charts"].empty());
    // A locked file makes info exit with 1, yet it still prints complete JSON, so the protection
    // can be read from it.
    const auto locked = nlohmann::json::parse(Wg2("info locked.wg2 --json", dir.path()).out);
    EXPECT_EQ(locked["passwordProtected"], true);
    // Damage is told twice: as a "damaged:" line in the normal output and as a message naming the
    // file on standard error.
    const auto cut = Wg2("info cut.wg2", dir.path());
    EXPECT_NE(cut.out.find("damaged: the data ended early in sheet A"), std::string::npos)
        << cut.out;
    EXPECT_NE(cut.err.find("cut.wg2: truncated (the data ended early"), std::string::npos);
}

// A run the system gives fewer threads than -j asks for goes on with those it gives, down to
// none but its own (a user's process limit of 1), in every format; nothing ends in an abort.
TEST(ConvertBatch, ThreadsTheSystemRefusesLeaveTheWorkToTheOthers) {
    Folder dir;
    fs::create_directories(dir / "in");
    for (int i = 0; i < 6; ++i) {
        convert_test::ChartBook().writeFile(dir / ("in/f" + std::to_string(i) + ".wg2"));
    }
    // Root's own processes have no limit: the run is made another user's.
    std::string as;
    if (::geteuid() == 0) {
        if (convert_test::Which("setpriv").empty()) GTEST_SKIP() << "no setpriv";
        fs::permissions(dir.path(), fs::perms::all);
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    for (const char* format : {"csv", "json", "html", "svg", "xlsx"}) {
        if (std::string(format) == "xlsx" && !wg2::host::xlsxAvailable()) continue;
        const auto ran = convert_test::Shell(
            // The leak check at exit needs a thread of its own.
            "cd '" + dir.path().string() + "' && " + as +
                "bash -c \"ulimit -u 1 && ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 exec '" +
                WG2_CONVERT_PROGRAM + "' convert in -f " + format + " -o " + format + " -j 6\"",
            dir.path());
        const std::string summary = ran.err.substr(ran.err.rfind("wg2: 6 files: "));
        // A workbook's pictures are drawn on a thread of their own: left out, and said so.
        if (std::string(format) == "xlsx") {
            EXPECT_EQ(ran.status, 4) << ran.err;
            EXPECT_EQ(summary, "wg2: 6 files: 0 complete, 6 partial, 0 failed\n");
            EXPECT_NE(ran.err.find("the picture of Chart 1 (its picture could not be made ("),
                      std::string::npos)
                << ran.err;
        } else {
            EXPECT_EQ(ran.status, 0) << format << ": " << ran.err;
            EXPECT_EQ(summary, "wg2: 6 files: 6 complete, 0 partial, 0 failed\n") << format;
        }
    }
}

// Each sheet's (or chart's) file is closed when its section ends: under a limit of 64 open files
// a document of 200 sheets (or charts) is written whole, alone and four at once.
TEST(ConvertBatch, ADocumentOfManySectionsHoldsOneOutputOpenAtATime) {
    Folder dir;
    fs::create_directories(dir / "in");
    wg2fix::Worksheet sheets;
    for (int s = 0; s < 200; ++s) sheets.text({s, 0, 0}, "sheet " + std::to_string(s));
    wg2fix::Worksheet charts;
    charts.text({0, 0, 0}, "a").numbers({0, 1, 0}, {3});
    for (int n = 1; n <= 200; ++n) {
        const auto number = static_cast<std::uint8_t>(n);
        charts.chartSettings({.chartNumber = number, .chartType = 1});
        charts.chartCategoryRange(number, {0, 0, 0}, {0, 0, 0});
        charts.chartSeriesRange(number, 0, {0, 1, 0}, {0, 1, 0});
    }
    for (int i = 0; i < 4; ++i) {
        sheets.writeFile(dir / ("in/sheets" + std::to_string(i) + ".wg2"));
        charts.writeFile(dir / ("in/charts" + std::to_string(i) + ".wg2"));
    }
    const struct {
        const char* args;
        const char* first; // an output the run writes
        std::size_t files; // and how many in all
    } cases[] = {
        {"in/sheets0.wg2 -f csv -o one/s.csv", "one/s-A.csv", 200},
        {"in/charts0.wg2 -f svg -o two/c.svg", "two/c-Chart_200.svg", 200},
        {"in -f csv -o csv -j 4", "csv/sheets3-GR.csv", 804}, // and the chart files' sheet A
        {"in -f svg -o svg -j 4", "svg/charts3-Chart_1.svg", 800},
    };
    for (const auto& c : cases) {
        const auto ran =
            convert_test::Shell("cd '" + dir.path().string() + "' && ulimit -n 64 && '" +
                                    WG2_CONVERT_PROGRAM + "' convert " + c.args,
                                dir.path());
        EXPECT_EQ(ran.status, 0) << c.args << "\n" << ran.err.substr(0, 2000);
        EXPECT_TRUE(fs::exists(dir / c.first)) << c.args;
        const fs::path folder = dir / fs::path(c.first).parent_path();
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.files) << c.args;
    }
}

// Files named together are taken as a folder's files are: one with nothing for the format, or
// no Lotus file at all, is skipped (a run only of skips wrote nothing: exit 1). A file named
// like a Lotus file that is not one is told apart from notes, and a skipped file keeps in the
// report what was read of it, its damage too. Named alone, each still fails.
TEST(ConvertBatch, SeveralInputsAreTakenAsAFoldersFilesAre) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    wg2fix::ChartRecords records;
    records.chartType(5).seriesData(0, {3, 1, 4}).omitEnd();
    wg2fix::ChartFile(records).writeFile(dir / "cut-chart.wg2");
    std::ofstream(dir / "empty.wg2").flush();
    std::ofstream(dir / "noise.wg2") << "\x07\x13 no worksheet at all";
    std::ofstream(dir / "notes.txt") << "shopping list";
    const struct {
        const char* args;
        int status;
        const char* said; // the summary after "wg2: N files: "
    } cases[] = {
        {"book.wg2 cut-chart.wg2 -f csv -o csv", 0,
         "1 complete, 0 partial, 0 failed, 1 skipped (no sheets to write as CSV: 1; see the "
         "report)"},
        {"empty.wg2 notes.txt noise.wg2 -f json -o json", 1,
         "0 complete, 0 partial, 0 failed, 3 skipped (named like a Lotus 1-2-3 OS/2 file but is "
         "not one: 2; not a Lotus 1-2-3 OS/2 file: 1; see the report); nothing written"},
        {"book.wg2 notes.txt missing.wg2 -f json -o json2", 1,
         "1 complete, 0 partial, 1 failed, 1 skipped (not a Lotus 1-2-3 OS/2 file: 1; see the "
         "report)"},
    };
    for (const auto& c : cases) {
        const auto ran =
            Wg2(std::string("convert ") + c.args + " --report report.json", dir.path());
        EXPECT_EQ(ran.status, c.status) << c.args << "\n" << ran.err;
        EXPECT_NE(ran.err.find(std::string(" files: ") + c.said + "\n"), std::string::npos)
            << c.args << "\n"
            << ran.err;
        const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
        for (const auto& r : report["inputs"]) {
            if (r["status"] != "skipped") continue;
            EXPECT_TRUE(r["outputs"].empty());
            const std::string input = r["input"];
            if (input == "cut-chart.wg2") {
                EXPECT_EQ(r["skipReason"], "no sheets to write as CSV");
                ASSERT_EQ(r["sections"].size(), 1u) << r.dump();
                EXPECT_EQ(r["sections"][0]["written"], false);
                ASSERT_FALSE(r["damage"].empty()) << r.dump();
                const std::string message = r["message"];
                EXPECT_EQ(message.rfind("cut-chart.wg2: no sheets to write as CSV; what was read "
                                        "of it: ",
                                        0),
                          0u)
                    << message;
                EXPECT_NE(message.find(r["damage"][0]["text"].get<std::string>()),
                          std::string::npos)
                    << message;
            } else if (input == "empty.wg2") {
                EXPECT_EQ(r["message"], "empty.wg2: named like a Lotus 1-2-3 OS/2 file but is not "
                                        "one (it is empty)");
            } else if (input == "noise.wg2") {
                EXPECT_EQ(r["message"], "noise.wg2: named like a Lotus 1-2-3 OS/2 file but is not "
                                        "one (neither a worksheet nor a chart file)");
            } else {
                EXPECT_EQ(r["message"], "notes.txt: not a Lotus 1-2-3 OS/2 file");
            }
        }
    }
    EXPECT_TRUE(fs::exists(dir / "csv/book-A.csv"));
    EXPECT_FALSE(fs::exists(dir / "json"));
    const struct {
        const char* args;
        const char* err;
    } alone[] = {
        {"cut-chart.wg2 -f csv -o c.csv", "wg2: cut-chart.wg2: no sheets to write as CSV; what was "
                                          "read of it: "},
        {"empty.wg2 -f json -o e.json",
         "wg2: empty.wg2: named like a Lotus 1-2-3 OS/2 file but is not one (it is empty)\n"},
        {"notes.txt -f json -o n.json",
         "wg2: notes.txt: not a Lotus 1-2-3 OS/2 file (neither a worksheet nor a chart file)\n"},
    };
    for (const auto& c : alone) {
        const auto ran = Wg2(std::string("convert ") + c.args, dir.path());
        EXPECT_EQ(ran.status, 1) << c.args;
        EXPECT_EQ(ran.err.rfind(c.err, 0), 0u) << c.args << "\n" << ran.err;
    }
}

// What a format leaves out of every file is said once per run, by kind; the report names each
// section. A subset asked for with --sheet leaves nothing out.
TEST(ConvertBatch, WhatAFormatLeavesOutIsSaidOncePerRun) {
    Folder dir;
    fs::create_directories(dir / "in/sub");
    // Three copies of a workbook with one sheet and two charts. CSV therefore leaves out 3 × 2 = 6
    // charts, and SVG leaves out 3 × 1 = 3 sheets.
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
        // Leaving out what a format cannot hold is no failure, so the status stays 0.
        EXPECT_EQ(ran.status, 0) << c.args << "\n" << ran.err;
        // The whole of standard error is compared, so an extra line fails the case. Where nothing
        // was left out, only the summary may appear, and with no skipped files it carries no
        // skipped count.
        EXPECT_EQ(ran.err, std::string(c.said) + "wg2: 3 files: 3 complete, 0 partial, 0 failed\n")
            << c.args;
    }
    const auto report = nlohmann::json::parse(Slurp(dir / "csv.json"));
    ASSERT_EQ(report["inputs"].size(), 3u);
    for (const auto& input : report["inputs"]) {
        // Comparing the full array fixes the names, the reasons and their order, and it shows that
        // the report repeats for each file what the message says once.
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
    // The sample generator is expected in the same directory as the convert program.
    const auto tool = fs::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    // The quotes keep paths with spaces whole in the shell. Without samples there is nothing to
    // convert, so a failure ends the test.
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
    // Cell reference to displayed text for the first sheet. A reference that is absent yields an
    // empty string and fails its comparison.
    std::map<std::string, std::string> shown;
    for (const auto& [ref, c] : convert_test::CellsByRef(book["sheets"][0]))
        shown[ref] = c["display"];
    EXPECT_EQ(shown["C3"], "$7.50");
    EXPECT_EQ(shown["D6"], "$165.0");
    EXPECT_EQ(shown["E2"], "6.1%");
    const auto chart = convert_test::Document(Slurp(dir / "json/sample-chart.json"), dir.path());
    EXPECT_EQ(chart["type"], "chart");
    EXPECT_EQ(chart["charts"].size(), 1u);
    // Row index 1, column index 0: the first cell of the second line in the file written for sheet
    // B.
    EXPECT_EQ(convert_test::ParseCsv(Slurp(dir / "csv/sample-B.csv"))[1][0], "2000-01-01");
    // The workbook has several charts, so each file name carries the chart's name, with an
    // underscore for the space. The chart file below has only one and keeps its plain base name.
    EXPECT_TRUE(fs::exists(dir / "svg/sample-Chart_6.svg"));
    EXPECT_TRUE(fs::exists(dir / "svg/sample-chart.svg"));
    EXPECT_TRUE(fs::exists(dir / "xlsx/sample.xlsx"));
    EXPECT_NE(Slurp(dir / "html/sample.html").find("href=\"#chart-6\""), std::string::npos);

    // Once the filter draws the charts, info tells their kinds from the drawings.
    const auto info = nlohmann::json::parse(Wg2("info in/sample.wg2 --json", dir.path()).out);
    ASSERT_EQ(info["charts"].size(), 6u);
    // Kinds and series counts are guessed from drawing operations, so without any there is nothing
    // to compare. The first chart stands for all six here.
    if (info["charts"][0]["drawingOps"] == 0) return;
    // Both arrays are indexed by chart position: the chart at index 5, for example, must be taken
    // for a pie with one series.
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
    // The map sorts by relative path, so two folders with the same files are walked in the same
    // order whatever order the directory iterator gives.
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
    // Adds the protected, truncated and foreign files, so that messages and exit statuses are
    // compared across thread counts as well as good output.
    MakeFolder(dir / "in/d");
    for (const char* format : {"json", "csv", "html", "svg", "xlsx"}) {
        // Skips the format where the program was built or runs without XLSX support.
        if (std::string(format) == "xlsx" && !wg2::host::xlsxAvailable()) continue;
        const std::string one = std::string("one-") + format, many = std::string("many-") + format;
        const auto sequential =
            Wg2("convert in -f " + std::string(format) + " -o " + one + " -j 1", dir.path());
        const auto parallel =
            Wg2("convert in -f " + std::string(format) + " -o " + many + " -j 8", dir.path());
        // The folder holds a protected, a truncated and a foreign file.
        EXPECT_EQ(parallel.status, 1) << format << ": " << parallel.err;
        EXPECT_EQ(parallel.status, sequential.status) << format;
        // With eight workers the order of messages depends on which file finishes first, so both
        // sets of lines are sorted and only their content is compared.
        std::vector<std::string> lines[2];
        for (int k = 0; k < 2; ++k) {
            std::istringstream in(k == 0 ? sequential.err : parallel.err);
            for (std::string line; std::getline(in, line);) lines[k].push_back(line);
            std::sort(lines[k].begin(), lines[k].end());
        }
        EXPECT_EQ(lines[0], lines[1]) << format;
        const auto a = FilesBelow(dir / one), b = FilesBelow(dir / many);
        // Asserted before the loop below, which checks only a for its end and moves j along with
        // it.
        ASSERT_EQ(a.size(), b.size()) << format;
        // Keeps two equally empty folders from passing. For JSON the count is two samples in each
        // of three folders plus good, other and cut: 3 × 2 + 3 = 9.
        EXPECT_GE(a.size(), 9u) << format;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first) << format;
            if (std::string(format) != "xlsx") {
                // EXPECT_TRUE prints just the file name on a mismatch, where EXPECT_EQ would print
                // both files in full.
                EXPECT_TRUE(i->second == j->second) << i->first;
            }
        }
    }
}

// Two inputs of one run never write one file: a.wg2 of three sheets writes a-A.csv, and so does
// a-A.wg2 of one. The first to claim the name keeps it (in name order with -j 1); the other fails,
// naming the clash, and none of its files appear. Either way the file holds what its report says.
TEST(ConvertBatch, NoOutputIsWrittenTwiceInOneRun) {
    Folder dir;
    fs::create_directories(dir / "in");
    convert_test::Workbook().writeFile(dir / "in/a.wg2");
    wg2fix::Worksheet one;
    one.text({0, 0, 0}, "one of its own");
    one.writeFile(dir / "in/a-A.wg2");
    for (const std::string jobs : {"1", "4"}) {
        fs::remove_all(dir / "out");
        const auto ran = Wg2("convert in -f csv -o out --report r.json -j " + jobs, dir.path());
        EXPECT_EQ(ran.status, 1) << ran.err;
        const auto report = nlohmann::json::parse(Slurp(dir / "r.json"));
        ASSERT_EQ(report["inputs"].size(), 2u);
        const auto& first = report["inputs"][0]; // in/a-A.wg2
        const auto& second = report["inputs"][1];
        const bool kept = first["status"] == "complete";
        const auto& winner = kept ? first : second;
        const auto& loser = kept ? second : first;
        if (jobs == "1") {
            EXPECT_TRUE(kept);
        }
        EXPECT_EQ(winner["status"], "complete");
        EXPECT_EQ(loser["status"], "failed");
        EXPECT_EQ(loser["message"], loser["input"].get<std::string>() +
                                        ": cannot write out/a-A.csv: it is an output of " +
                                        winner["input"].get<std::string>() +
                                        " in this run, and no output is written twice in one run");
        EXPECT_NE(ran.err.find("wg2: " + loser["message"].get<std::string>() + "\n"),
                  std::string::npos)
            << ran.err;
        EXPECT_EQ(Slurp(dir / "out/a-A.csv").rfind(kept ? "one of its own" : "Item", 0), 0u);
        EXPECT_EQ(fs::exists(dir / "out/a-B.csv"), !kept);
        for (const auto& e : fs::directory_iterator(dir / "out")) {
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        }
    }
}

// An output of an earlier run is replaced, once the new one is whole; a name a live run holds
// (another process writing into the same folder) is not taken.
TEST(ConvertBatch, AnEarlierRunsOutputIsReplacedALiveRunsNameIsNot) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "good.wg2");
    std::ofstream(dir / "good.json") << "an earlier run's";
    ASSERT_EQ(Wg2("convert good.wg2 -f json -o good.json", dir.path()).status, 0);
    EXPECT_EQ(Slurp(dir / "good.json").rfind("{\"file\":", 0), 0u);
    {
        wg2::host::OutputRun live;
        live.claim(dir / "held.json", "another input");
        const auto ran = Wg2("convert good.wg2 -f json -o held.json", dir.path());
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err.rfind("wg2: good.wg2: cannot write held.json: another run of wg2 that "
                                "is still going on writes it (.wg2-",
                                0),
                  0u)
            << ran.err;
        EXPECT_FALSE(fs::exists(dir / "held.json"));
    }
    // Once that run has ended, the name is free.
    EXPECT_EQ(Wg2("convert good.wg2 -f json -o held.json", dir.path()).status, 0);
}

// Outputs are named by a file's place in the folder, never by a link's target, and land in -o
// only; what is no file to convert is named with why, on the terminal and in the report.
TEST(ConvertBatch, LinksAndEntriesThatAreNoFilesStayInTheFolder) {
    Folder dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "elsewhere");
    convert_test::Workbook().writeFile(dir / "elsewhere/a.wg2");
    fs::create_symlink("../elsewhere/a.wg2", dir / "in/link.wg2");
    fs::create_symlink("nowhere.wg2", dir / "in/dead.wg2");
    fs::create_directory_symlink(".", dir / "in/loop");
    ASSERT_EQ(::mkfifo((dir / "in/pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = (dir / "in/sock").string();
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // What a killed run left is no input either.
    std::ofstream(dir / "in/.wg2-0123456789abcdef-0.part") << "half";

    const auto ran = Wg2("convert in -f csv -o out --report r.json", dir.path());
    ::close(sock);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::exists(dir / "out/link-A.csv"));
    std::vector<std::string> elsewhere;
    for (const auto& e : fs::directory_iterator(dir / "elsewhere")) {
        elsewhere.push_back(e.path().filename().string());
    }
    EXPECT_EQ(elsewhere, std::vector<std::string>{"a.wg2"});
    const std::pair<std::string, std::string> skipped[] = {
        {"in/dead.wg2", "a symbolic link to nothing (nowhere.wg2 does not exist)"},
        {"in/loop", "a symbolic link to a folder (.); links to folders are not followed"},
        {"in/pipe", "a named pipe, not a file to convert"},
        {"in/sock", "a socket, not a file to convert"},
    };
    const auto report = nlohmann::json::parse(Slurp(dir / "r.json"));
    std::map<std::string, nlohmann::json> by;
    for (const auto& r : report["inputs"]) by[r["input"].get<std::string>()] = r;
    EXPECT_EQ(by["in/link.wg2"]["status"], "complete");
    for (const auto& [name, why] : skipped) {
        EXPECT_NE(ran.err.find("wg2: " + name + ": " + why + "\n"), std::string::npos) << ran.err;
        EXPECT_EQ(by[name]["status"], "skipped") << name;
        EXPECT_EQ(by[name]["message"], name + ": " + why);
    }
    EXPECT_EQ(report["counts"]["skipped"], 4);
    EXPECT_EQ(report["inputs"].size(), 5u);
}

// Names on the terminal show their control characters escaped; a name that is not UTF-8 keeps
// its bytes in the report; a long name whose outputs fit is converted.
TEST(ConvertBatch, NamesOfEveryKind) {
    Folder dir;
    fs::create_directories(dir / "in");
    const std::string hostile = "new\nline\x1b[2J.wg2", latin = "caf\xE9.wg2";
    const std::string longName = std::string(238, 'x') + ".wg2"; // 242 bytes; its CSV 244
    wg2fix::Worksheet locked = convert_test::Workbook();
    locked.password(0x1234).writeFile(dir / "in" / hostile);
    convert_test::Workbook().writeFile(dir / "in" / latin);
    convert_test::Workbook().writeFile(dir / "in" / longName);

    const auto ran = Wg2("convert in -f csv -o out --report r.json", dir.path());
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.err.find('\x1b'), std::string::npos);
    EXPECT_NE(ran.err.find("wg2: in/new\\nline\\x1b[2J.wg2: password-protected; nothing of it was "
                           "decoded\n"),
              std::string::npos)
        << ran.err;
    EXPECT_TRUE(fs::exists(dir / "out" / (std::string(238, 'x') + "-A.csv")));
    EXPECT_TRUE(fs::exists(dir / "out" / "caf\xE9-A.csv"));

    const auto report = nlohmann::json::parse(Slurp(dir / "r.json"));
    std::size_t found = 0;
    for (const auto& r : report["inputs"]) {
        if (!r.contains("inputBytes")) continue;
        ++found;
        EXPECT_EQ(r["inputBytes"], "in/caf%E9.wg2");
        EXPECT_EQ(r["input"], "in/caf\xEF\xBF\xBD.wg2"); // U+FFFD
        EXPECT_EQ(r["outputsBytes"],
                  (nlohmann::json{"out/caf%E9-A.csv", "out/caf%E9-B.csv", "out/caf%E9-C.csv"}));
    }
    EXPECT_EQ(found, 1u);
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
            // A lean number cell has no "type": a const object has no entry to give for it.
            if (cell.value("type", "") == "text") texts.push_back(cell["value"]);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"a", "d"})) << c.name;
    }
}

} // namespace
