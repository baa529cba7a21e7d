// Where outputs go and what may stop them: failed writes, inputs that must not be overwritten,
// interruption, runs with nothing to write, output folders and the output budget.
#include "convert_support.h"
#include "host/writers/output.hpp"
#include "tests/host/xml_query.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <thread>

// POSIX leaves the declaration of this variable to the program. It is passed to posix_spawn below,
// so the child gets this process's environment.
extern char** environ;

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;
using wg2::host::sizeText;
namespace fs = std::filesystem;

// A file with a chart and no sheet. The tests use it for SVG output, and as the input that has
// nothing to write as CSV.
wg2fix::ChartFile PieChart() {
    wg2fix::ChartRecords r;
    r.chartType(5).seriesData(0, {3, 1, 4});
    r.titleText(wg2fix::Title::Main, "Pie");
    return wg2fix::ChartFile(r);
}

// Whether a file is one of a run's own: its temporary files, claims and lock files.
bool RunFile(const fs::path& path) {
    return path.filename().string().rfind(".wg2-", 0) == 0;
}

// The files of runs left in a folder (below it too).
std::vector<std::string> Debris(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (RunFile(e.path())) found.push_back(e.path().string());
    }
    return found;
}

// Runs `wg2 ARGS` in `dir`, the command's own redirections winning over the capture's.
convert_test::Ran Wg2Own(const std::string& args, const fs::path& dir) {
    // The braces put the program in a group inside the shell's command, so a redirection in
    // `args`, such as >/dev/full, applies to the program itself and lies inside the one that
    // captures the output. The shell needs the semicolon before the closing brace.
    return convert_test::Shell(
        "cd '" + dir.string() + "' && { '" + WG2_CONVERT_PROGRAM + "' " + args + "; }", dir);
}

// On Linux each write to /dev/full fails with "No space left on device", which gives a full disk
// on demand, both as standard output and, through a link, as a named output.
TEST(ConvertOutput, AFailedWriteOrCloseIsAFailureThatSaysWhy) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    PieChart().writeFile(dir / "pie.wg2");
    // A link to the full device, so that nothing the program does can replace the device.
    fs::create_symlink("/dev/full", dir / "full");
    // An ordinary file that is used as if it were a folder further down, to get a second reason
    // for a failed write.
    std::ofstream(dir / "afile") << "x";
    const struct {
        const char* args;
        // The middle of the expected line; the loop adds the program's name in front and the
        // system's reason behind.
        const char* message;
    } cases[] = {
        {"convert book.wg2 -f csv --sheet A >/dev/full", "book.wg2: cannot write standard output"},
        {"convert book.wg2 -f json >/dev/full", "book.wg2: cannot write standard output"},
        {"convert book.wg2 -f html >/dev/full", "book.wg2: cannot write standard output"},
        {"convert book.wg2 -f xlsx >/dev/full", "book.wg2: cannot write standard output"},
        {"convert pie.wg2 -f svg >/dev/full", "pie.wg2: cannot write standard output"},
        {"convert book.wg2 -f csv -o full", "book.wg2: cannot write full"},
        {"convert book.wg2 -f json -o full", "book.wg2: cannot write full"},
        {"convert book.wg2 -f html -o full", "book.wg2: cannot write full"},
        {"convert book.wg2 -f xlsx -o full", "book.wg2: cannot write full"},
        {"convert pie.wg2 -f svg -o full", "pie.wg2: cannot write full"},
    };
    for (const auto& c : cases) {
        const auto ran = Wg2Own(c.args, dir.path());
        const std::string& err = ran.err;
        EXPECT_EQ(ran.status, 1) << c.args << "\n" << err;
        // The whole of standard error is compared, so a second message, or one that names a
        // temporary file, fails too.
        EXPECT_EQ(err, std::string("wg2: ") + c.message + ": No space left on device\n") << c.args;
    }
    // Still a link: a finished output renamed into place would have replaced it with a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
    // The reason, and the final name, never the temporary one.
    const auto notFolder = Wg2("convert book.wg2 -f json -o afile/book.json", dir.path());
    EXPECT_EQ(notFolder.status, 1);
    EXPECT_EQ(notFolder.err, "wg2: book.wg2: cannot write afile/book.json: Not a directory\n");
    EXPECT_TRUE(Debris(dir.path()).empty());
    // A device is written in place: nothing is renamed onto it (nor onto the link to it).
    fs::create_symlink("/dev/null", dir / "null");
    const auto null = Wg2("convert book.wg2 -f json -o null", dir.path());
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_TRUE(fs::is_symlink(dir / "null"));
    // is_character_file follows the link and is_symlink does not, so the two lines together show
    // that both the link and the device behind it are as they were.
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
}

TEST(ConvertOutput, AnInputIsNeverOverwritten) {
    Folder dir;
    // The inputs are workbooks under the names of output files, so that a conversion's natural
    // output name can fall on its own input.
    convert_test::Workbook().writeFile(dir / "a.json");
    convert_test::Workbook().writeFile(dir / "A.csv");
    // Both inputs are built from the same workbook, so this one copy is also what A.csv is
    // compared with.
    const std::string original = Slurp(dir / "a.json");
    // Two more names for a.json, one symbolic and one hard. Comparing the paths as text would tell
    // neither from a different file.
    fs::create_symlink("a.json", dir / "link.json");
    fs::create_hard_link(dir / "a.json", dir / "hard.json");
    const struct {
        const char* args;
        // An empty string, not a null pointer: the loop reads its first character to decide
        // whether the exact message is checked.
        const char* message; // empty: any
    } cases[] = {
        {"convert a.json -f json -o a.json",
         "wg2: a.json: cannot write a.json: it is an input of this conversion\n"},
        {"convert a.json -f json -o link.json", ""},
        {"convert a.json -f json -o hard.json", ""},
        {"convert link.json -f html -o hard.json", ""},
        {"convert a.json -f xlsx -o a.json", ""},
        // The sheet named A would be written over A.csv, its own input: refused before any file
        // of the conversion appears.
        {"convert A.csv -f csv -o '%s.csv'", ""},
        {"convert a.json -f json >>a.json",
         "wg2: a.json: cannot write standard output: it is an input of this conversion\n"},
    };
    for (const auto& c : cases) {
        // Run through Wg2Own for the case that appends to a.json. It has to append: with a single
        // > the shell would empty the input before the program started.
        const auto ran = Wg2Own(c.args, dir.path());
        EXPECT_EQ(ran.status, 1) << c.args << "\n" << ran.err;
        if (*c.message != 0) {
            EXPECT_EQ(ran.err, c.message) << c.args;
        }
        EXPECT_NE(ran.err.find("it is an input"), std::string::npos) << c.args << "\n" << ran.err;
        // Both inputs are compared after each case, so a case that damages one is named in the
        // failure.
        EXPECT_EQ(Slurp(dir / "a.json"), original) << c.args;
        EXPECT_EQ(Slurp(dir / "A.csv"), original) << c.args;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    // Sheet B's file is not an input and could have been written. That it is missing shows the
    // refusal came before the first sheet's file, not halfway through.
    EXPECT_FALSE(fs::exists(dir / "B.csv"));
    EXPECT_TRUE(Debris(dir.path()).empty());

    // Several inputs: an output that would take an input's place keeps the input's extension.
    fs::create_directories(dir / "out");
    // This input already lies in the output folder under the very name its JSON output would get.
    convert_test::Workbook().writeFile(dir / "out" / "b.json");
    const auto batch = Wg2("convert a.json out/b.json -f json -o out", dir.path());
    EXPECT_EQ(batch.status, 0) << batch.err;
    // The input is untouched, and its output went to b.json.json beside it. The output of a.json
    // meets no input in that folder and keeps the plain name.
    EXPECT_EQ(Slurp(dir / "out" / "b.json"), original);
    EXPECT_EQ(nlohmann::json::parse(Slurp(dir / "out" / "b.json.json"))["status"], "complete");
    EXPECT_TRUE(fs::exists(dir / "out" / "a.json"));

    // Nor is the report written over an input.
    const auto report = Wg2("convert a.json -f csv -o out/x.csv --report hard.json", dir.path());
    // hard.json is a second name of the input a.json, so writing the report there would destroy
    // the input; a.json is compared again below for that reason.
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.err.find("cannot write hard.json: it is an input"), std::string::npos)
        << report.err;
    EXPECT_EQ(Slurp(dir / "a.json"), original);
}

TEST(ConvertOutput, AFolderConvertedIntoItselfAgainPassesOverItsOutputs) {
    // Each format gets a fresh folder, so the outputs of one are not found as inputs of the next.
    for (const char* format : {"json", "csv", "html", "xlsx"}) {
        Folder dir;
        fs::create_directories(dir / "in" / "sub");
        convert_test::Workbook().writeFile(dir / "in" / "good.wg2");
        convert_test::Workbook().writeFile(dir / "in" / "sub" / "other.wg2");
        // A file that is no workbook from the start, so the first run already has something to
        // pass over.
        std::ofstream(dir / "in" / "notes.txt") << "shopping list";
        // The report goes beside the folder and not into it, so it is neither in the listings
        // compared below nor an input of the second run.
        const std::string args =
            std::string("convert in -f ") + format + " -o in --report report.json";
        const auto first = Wg2(args, dir.path());
        EXPECT_EQ(first.status, 0) << format << "\n" << first.err;
        std::vector<std::string> before;
        // The walk lists folders as well as files, so in/sub counts as an entry; the number of
        // skipped files below allows for that.
        for (const auto& e : fs::recursive_directory_iterator(dir / "in")) {
            before.push_back(e.path().string());
        }
        // Directory iteration has no fixed order, so both listings are sorted before they are
        // compared.
        std::sort(before.begin(), before.end());

        // The outputs of the first run now lie among the inputs. They have to be recognized as no
        // workbooks and skipped, or each run would add outputs made from outputs.
        const auto second = Wg2(args, dir.path());
        EXPECT_EQ(second.status, 0) << format << "\n" << second.err;
        std::vector<std::string> after;
        for (const auto& e : fs::recursive_directory_iterator(dir / "in")) {
            after.push_back(e.path().string());
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << format << ": the second run names its outputs as the first";
        const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
        EXPECT_EQ(report["counts"]["complete"], 2) << format;
        EXPECT_EQ(report["counts"]["failed"], 0) << format;
        // If a format writes one file for each workbook, the folder holds 6 entries: two
        // workbooks, sub/, notes.txt and two outputs. Then 6 - 2 - 1 = 3 are skipped, the text
        // file and both outputs.
        const std::size_t skipped = before.size() - 2 - 1; // all but the inputs and sub/
        EXPECT_EQ(report["counts"]["skipped"], skipped) << format;
        for (const auto& r : report["inputs"]) {
            // The two workbooks are complete and carry no such message, so they are left out of
            // the check.
            if (r["status"] != "skipped") continue;
            EXPECT_NE(r["message"].get<std::string>().find(": not a Lotus 1-2-3 OS/2 file"),
                      std::string::npos);
        }
        EXPECT_NE(second.err.find(", " + std::to_string(skipped) + " skipped"), std::string::npos)
            << second.err;
    }
}

TEST(ConvertOutput, ARunWithNothingToWriteSaysSo) {
    Folder dir;
    fs::create_directories(dir / "in");
    convert_test::Workbook().writeFile(dir / "in" / "book.wg2");
    PieChart().writeFile(dir / "in" / "pie.wg2");
    const struct {
        const char* args;
        const char* err;
    } named[] = {
        {"convert in/book.wg2 -f svg -o out.svg", "wg2: in/book.wg2: no charts to write as SVG\n"},
        {"convert in/book.wg2 -f svg", "wg2: in/book.wg2: no charts to write as SVG\n"},
        {"convert in/pie.wg2 -f csv -o out.csv", "wg2: in/pie.wg2: no sheets to write as CSV\n"},
    };
    for (const auto& c : named) {
        const auto ran = Wg2(c.args, dir.path());
        EXPECT_EQ(ran.status, 1) << c.args;
        EXPECT_EQ(ran.err, c.err) << c.args;
        EXPECT_TRUE(ran.out.empty()) << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "out.svg"));
    // Found in a folder, such a file is passed over.
    const auto folder = Wg2("convert in -f svg -o svg --report report.json", dir.path());
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_NE(folder.err.find("2 files: 1 complete, 0 partial, 0 failed, 1 skipped"),
              std::string::npos)
        << folder.err;
    const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
    EXPECT_EQ(report["inputs"][0]["status"], "skipped");
    EXPECT_EQ(report["inputs"][0]["message"], "in/book.wg2: no charts to write as SVG");
    EXPECT_TRUE(fs::exists(dir / "svg" / "pie.svg"));
    // Named among several, it is passed over as in a folder.
    const auto several = Wg2("convert in/book.wg2 in/pie.wg2 -f svg -o svg2", dir.path());
    EXPECT_EQ(several.status, 0) << several.err;
    EXPECT_NE(several.err.find(", 1 skipped (no charts to write as SVG: 1)\n"), std::string::npos)
        << several.err;
    EXPECT_TRUE(fs::exists(dir / "svg2" / "pie.svg"));
}

TEST(ConvertOutput, OutputFoldersAndUsage) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    convert_test::Workbook().writeFile(dir / "two.wg2");
    // An existing file with known content. It is given as the output of several inputs and must
    // come through unchanged.
    std::ofstream(dir / "taken.json") << "{}";
    // A folder not yet there is made.
    for (const char* out : {"new/", "newer/sub/"}) {
        // The slash at the end marks the name as a folder. In the second case two levels are
        // missing and both have to be made.
        const auto ran = Wg2(std::string("convert book.wg2 -f json -o ") + out, dir.path());
        EXPECT_EQ(ran.status, 0) << out << "\n" << ran.err;
        EXPECT_TRUE(fs::is_regular_file(dir / out / "book.json")) << out;
    }
    const struct {
        const char* args;
        // Null where only the status and the single line are checked, not the wording.
        const char* err;
    } usage[] = {
        {"convert book.wg2 two.wg2 -f json -o taken.json",
         "wg2 convert: -o taken.json is a file; several inputs need -o FOLDER\n"},
        {"convert book.wg2 -f html --max-output lots",
         "wg2 convert: --max-output lots: not a size (a number of bytes, or with K, M, G or T, "
         "e.g. 512M)\n"},
        {"convert book.wg2 -f html --max-output 0", nullptr},
        {"convert book.wg2 -f html --max-output 12X", nullptr},
    };
    for (const auto& c : usage) {
        const auto ran = Wg2(c.args, dir.path());
        // Status 2 is for a wrong command line, apart from the 1 of a conversion that failed.
        EXPECT_EQ(ran.status, 2) << c.args;
        if (c.err != nullptr) {
            EXPECT_EQ(ran.err, c.err);
        }
        // One newline means one line of message, without a page of help after it.
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    }
    EXPECT_EQ(Slurp(dir / "taken.json"), "{}");

    // Two folders holding files of one name: each gets an output of its own.
    for (const char* sub : {"one", "two"}) {
        // Two copies of one file under the same name in different folders, so their outputs
        // compete for one name in the output folder.
        fs::create_directories(dir / sub);
        fs::copy_file(dir / "book.wg2", dir / sub / "book.wg2");
    }
    const auto both = Wg2("convert one two -f json -o both", dir.path());
    EXPECT_EQ(both.status, 0) << both.err;
    // Both outputs keep the input's extension, and the second also gets a number. With a single
    // input the name was book.json.
    EXPECT_TRUE(fs::exists(dir / "both" / "book.wg2.json"));
    EXPECT_TRUE(fs::exists(dir / "both" / "book.wg2-2.json"));
}

// As users of other spreadsheet converters expect: the format from -o's extension when -f is
// not given, format names in any case, and --sheet finding a section whose name differs only in
// case (section names are letters for sheets and "Chart N" for charts, so no two differ by case
// alone and an exact match cannot be shadowed).
TEST(ConvertOutput, FormatFromTheExtensionAndNamesInAnyCase) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    PieChart().writeFile(dir / "pie.wg2");
    const auto sheetB = Wg2("convert book.wg2 -f csv --sheet B", dir.path());
    ASSERT_EQ(sheetB.status, 0) << sheetB.err;
    const auto chart = Wg2("convert pie.wg2 -f svg --sheet 'Chart 1'", dir.path());
    ASSERT_EQ(chart.status, 0) << chart.err;
    const struct {
        const char* args;
        const char* file;   // the output written
        std::string begins; // what it begins with
    } written[] = {
        {"convert book.wg2 -o book.xlsx", "book.xlsx", "PK\x03\x04"},
        {"convert book.wg2 -o Book.XLSX", "Book.XLSX", "PK\x03\x04"},
        {"convert book.wg2 -o book.Json", "book.Json", "{"},
        {"convert book.wg2 -o page.html", "page.html", "<!DOCTYPE html>"},
        {"convert book.wg2 -f XLSX -o upper.xlsx", "upper.xlsx", "PK\x03\x04"},
        {"convert book.wg2 -f Json -o named.xlsx", "named.xlsx", "{"}, // -f wins
        {"convert book.wg2 -o b.csv --sheet b", "b.csv", sheetB.out},
        {"convert book.wg2 -f CSV --sheet b -o b2.csv", "b2.csv", sheetB.out},
        {"convert pie.wg2 -o pie.svg --sheet 'CHART 1'", "pie.svg", chart.out},
    };
    for (const auto& c : written) {
        const auto ran = Wg2(c.args, dir.path());
        EXPECT_EQ(ran.status, 0) << c.args << "\n" << ran.err;
        EXPECT_EQ(Slurp(dir / c.file).substr(0, c.begins.size()), c.begins) << c.args;
    }
    // The report names the section by its own name.
    ASSERT_EQ(Wg2("convert book.wg2 -o r.csv --sheet b --report r.json", dir.path()).status, 0);
    const auto report = nlohmann::json::parse(Slurp(dir / "r.json"));
    EXPECT_EQ(report["inputs"][0]["outputs"], nlohmann::json::array({"r.csv"}));

    const std::string known = "(the extensions that name one: .csv, .json, .xlsx, .html, .svg";
    const struct {
        const char* args;
        int status;
        std::string err; // the message's beginning
    } refused[] = {
        {"convert book.wg2 -o notes.txt", 2,
         "wg2 convert: no -f FORMAT given, and -o notes.txt names none by its extension " + known},
        {"convert book.wg2 -o noextension", 2,
         "wg2 convert: no -f FORMAT given, and -o noextension names none by its extension " +
             known},
        {"convert book.wg2", 2,
         "wg2 convert: no -f FORMAT given, and no -o PATH to take it from " + known},
        {"convert book.wg2 two.wg2 -o folder/", 2,
         "wg2 convert: no -f FORMAT given, and -o folder/ names none by its extension " + known},
        {"convert book.wg2 -f PDF -o x.pdf", 2, "--format: PDF not in {"},
        {"convert book.wg2 -o z.csv --sheet z", 1,
         "wg2: book.wg2: has no sheet named z (its sections: A, B, C"},
        {"convert pie.wg2 -o p.csv --sheet 'chart 1'", 1,
         "wg2: pie.wg2: Chart 1 is a chart; CSV writes sheets"},
    };
    for (const auto& c : refused) {
        const auto ran = Wg2(c.args, dir.path());
        EXPECT_EQ(ran.status, c.status) << c.args;
        EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err) << c.args;
        EXPECT_LE(std::count(ran.err.begin(), ran.err.end(), '\n'), 2) << ran.err;
        EXPECT_TRUE(ran.out.empty()) << c.args;
    }
    for (const char* absent : {"notes.txt", "noextension", "folder", "x.pdf", "z.csv", "p.csv"}) {
        EXPECT_FALSE(fs::exists(dir / absent)) << absent;
    }
}

// Sheets of one cell each at IV8192: a few bytes that make a grid of 256 × 8192 per sheet.
wg2fix::Worksheet Amplifier(int sheets) {
    wg2fix::Worksheet w;
    // Positions count from 0, so column 255 is IV and row 8191 is shown as 8192. The grid of a
    // sheet has 2,097,152 cells and holds one number, so twelve sheets stand for about 25 million
    // cells.
    for (int s = 0; s < sheets; ++s) w.numbers({s, 255, 8191}, {double(s)});
    return w;
}

TEST(ConvertOutput, EveryFormatStaysWithinItsBudgetAndSaysWhatItLeftOut) {
    Folder dir;
    Amplifier(12).writeFile(dir / "amp.wg2");
    wg2fix::Worksheet many;
    std::vector<std::optional<double>> column(8000);
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = double(i) + 0.5;
    for (int c = 0; c < 10; ++c) many.numbers({0, c, 0}, column);
    many.numbers({1, 0, 0}, {1, 2, 3});
    many.writeFile(dir / "many.wg2");
    wg2fix::Worksheet small;
    for (int s = 0; s < 4; ++s) small.text({s, 0, 0}, "Title").numbers({s, 3, 60}, {double(s)});
    small.writeFile(dir / "small.wg2");
    const auto tool = fs::path(WG2_CONVERT_PROGRAM).parent_path() / "wg2-make-samples";
    ASSERT_EQ(convert_test::Shell("'" + tool.string() + "' '" + (dir / "samples").string() + "'",
                                  dir.path())
                  .status,
              0);

    const struct {
        const char* args;
        const char* output;
        const char* leftOut; // in the message
        std::uint64_t limit = 2u << 20;
    } cases[] = {
        {"convert amp.wg2 -f html -o out.html --max-output 2M --html-max-cells 0", "out.html",
         "left out rows "},
        // JSON ends as valid JSON at the last cells that fit, on one thread and on several (a
        // large sheet in ranges of columns).
        {"convert many.wg2 -f json -o out.json --max-output 2M", "out.json",
         "left out the cells and charts past the limit\n"},
        {"convert many.wg2 -f json -o ranges.json --max-output 2M -j 4", "ranges.json",
         "left out the cells and charts past the limit\n"},
        {"convert amp.wg2 -f csv -o csv/%n.csv --max-output 2M", "csv",
         "left out 11 sheets (B to L)"},
        // Dense, the sheet is cut after a band of its rows.
        {"convert many.wg2 -f csv -o csv1/%n.csv --max-output 200K -j 4", "csv1",
         "left out rows 4001 to 8000 of sheet A\n", 200u << 10},
        // Small sheets and charts are written whole or not at all.
        {"convert small.wg2 -f csv -o small/%n.csv --max-output 500", "small",
         "left out sheets C and D\n", 500},
        {"convert samples/sample.wg2 -f svg -o svg/ --max-output 8K", "svg", "left out ", 8u << 10},
    };
    for (const auto& c : cases) {
        const auto ran = Wg2(std::string(c.args) + " --report report.json", dir.path());
        EXPECT_EQ(ran.status, 4) << c.args << "\n" << ran.err;
        EXPECT_NE(ran.err.find("output cut short (the output reached its limit of " +
                               sizeText(c.limit) +
                               "; --max-output SIZE raises it): " + std::string(c.leftOut)),
                  std::string::npos)
            << c.args << "\n"
            << ran.err;
        std::uint64_t size = 0;
        if (fs::is_directory(dir / c.output)) {
            for (const auto& e : fs::directory_iterator(dir / c.output)) size += e.file_size();
        } else {
            size = fs::file_size(dir / c.output);
        }
        EXPECT_LE(size, c.limit + (1u << 20)) << c.args;
        EXPECT_GE(size, c.limit / 2) << c.args;
        if (fs::is_directory(dir / c.output)) {
            EXPECT_GT(std::distance(fs::directory_iterator(dir / c.output), {}), 0) << c.args;
        }
        const auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
        EXPECT_EQ(report["inputs"][0]["status"], "partial");
        EXPECT_NE(report["inputs"][0]["dropped"].dump().find("--max-output"), std::string::npos);
    }
    // The page ends whole, with its note where it stops.
    const std::string page = Slurp(dir / "out.html");
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
    EXPECT_NE(page.find("<p class=\"damage cut\">The page stops here: it reached the output "
                        "limit of 2 MiB. Left out: rows "),
              std::string::npos);
    EXPECT_NE(page.find(" to 8192 of sheet A, 11 sheets (B to L)."), std::string::npos);
    EXPECT_NE(page.find("--max-output SIZE</code> raises the limit."), std::string::npos);
    // Its head, written before the page knew, says so too: in a file, written over room left for
    // it; on standard output, the head says the status follows at the end, and the end gives it.
    const auto head = wg2test::XmlDoc::html(page).first("//header/p[@class='damage cut']");
    ASSERT_TRUE(head);
    EXPECT_NE(head->text().find("This page is not complete"), std::string::npos);
    const auto piped =
        Wg2("convert amp.wg2 -f html --max-output 2M --html-max-cells 0", dir.path());
    EXPECT_EQ(piped.status, 4);
    const wg2test::XmlDoc streamed = wg2test::XmlDoc::html(piped.out);
    EXPECT_FALSE(streamed.first("//header/p[@class='damage cut']"));
    EXPECT_EQ(streamed.first("//header/p[@class='status']")->text(),
              "This page's status is given at its end.");
    EXPECT_NE(streamed.first("//footer/p[@class='damage cut']")->text().find("not complete"),
              std::string::npos);
    const auto complete = Wg2("convert small.wg2 -f html", dir.path());
    EXPECT_EQ(wg2test::XmlDoc::html(complete.out).first("//footer/p")->text(),
              "This page is complete.");
    // JSON: valid, partial, and saying where it stops.
    for (const char* name : {"out.json", "ranges.json"}) {
        const auto json = nlohmann::json::parse(Slurp(dir / name));
        EXPECT_EQ(json["status"], "partial") << name;
        EXPECT_EQ(json["cut"],
                  "the output reached its limit of 2 MiB: the cells and charts past it "
                  "are left out")
            << name;
        ASSERT_EQ(json["sheets"].size(), 1u) << name; // a sheet after the cut is left out whole
        EXPECT_GT(json["sheets"][0]["cells"].size(), 1000u) << name;
        EXPECT_LT(json["sheets"][0]["cells"].size(), 80000u) << name;
        EXPECT_EQ(json["sheets"][0]["usedRange"], "A1:J8000") << name;
    }
    // CSV: whole records only, in the sheets written.
    for (const auto& e : fs::directory_iterator(dir / "csv")) {
        const std::string text = Slurp(e.path());
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << e.path();
    }
    EXPECT_LT(std::distance(fs::directory_iterator(dir / "svg"), {}), 6);
    // Raised, the same document is whole.
    const auto whole = Wg2("convert many.wg2 -f json -o whole.json --max-output 1G", dir.path());
    EXPECT_EQ(whole.status, 0) << whole.err;
}

// Runs the program with `args`, waits for a temporary output to appear below `dir`, sends
// `sig`, and gives how the program ended.
int InterruptedStatus(const std::vector<std::string>& args, const fs::path& dir, int sig) {
    std::vector<char*> argv;
    std::string program = WG2_CONVERT_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            seen = seen || (RunFile(it->path()) && it->path().extension() == ".part");
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen) << "no temporary output appeared";
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(ConvertOutput, AnInterruptedRunLeavesNoTemporaryFiles) {
    Folder dir;
    // A large sheet: long enough to convert that the signal comes while its output is written.
    wg2fix::Worksheet big;
    // 8192 rows in 120 columns make 983,040 numbers.
    std::vector<std::optional<double>> column(8192);
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = double(i) * 1.25 + 0.1;
    for (int c = 0; c < 120; ++c) big.numbers({0, c, 0}, column);
    fs::create_directories(dir / "in");
    big.writeFile(dir / "in" / "big.wg2");
    // Three copies beside the original give the folder case four large files for its four threads.
    for (int i = 1; i < 4; ++i)
        fs::copy_file(dir / "in" / "big.wg2", dir / "in" / ("big" + std::to_string(i) + ".wg2"));
    const fs::path in = dir / "in" / "big.wg2";
    const struct {
        int sig;
        // The format is at index 3 in each list, and the failure messages below use it to name the
        // case.
        std::vector<std::string> args;
    } cases[] = {
        {SIGINT, {"convert", in.string(), "-f", "json", "-o", (dir / "out" / "a.json").string()}},
        {SIGTERM,
         {"convert", in.string(), "-f", "csv", "-o", (dir / "out" / "b.csv").string(), "-j", "4"}},
        {SIGHUP,
         {"convert", (dir / "in").string(), "-f", "html", "-o", (dir / "out").string(), "-j", "4"}},
    };
    for (const auto& c : cases) {
        // A run that ended before the signal came (the machine held this test back) was not
        // interrupted: run it again.
        int status = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Starts each attempt without earlier outputs. A temporary file left by the last one
            // would be taken for a new one, and the signal would be sent too early.
            fs::remove_all(dir / "out");
            status = InterruptedStatus(c.args, dir.path(), c.sig);
            // Only a normal exit with status 0 means the signal came too late. Ending by a signal
            // or with an error is a result, and is judged below.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
        }
        // Ended by the signal itself, as a shell shows: 130, 143, 129.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
            << c.args[3] << ": status " << status;
        // Compared with an empty list, so that a failure prints the names of the files left
        // behind.
        EXPECT_EQ(Debris(dir.path()), std::vector<std::string>{}) << c.args[3];
    }
}

// SIGKILL leaves a run's files behind (its lock, its claim, its temporary file); the next run into
// the folder removes them, and only them.
TEST(ConvertOutput, ALaterRunRemovesWhatAKilledRunLeft) {
    Folder dir;
    wg2fix::Worksheet big;
    std::vector<std::optional<double>> column(8192);
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = double(i) * 1.25 + 0.1;
    for (int c = 0; c < 120; ++c) big.numbers({0, c, 0}, column);
    big.writeFile(dir / "big.wg2");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / ".big.json.part-1-0") << "not a run's";
    const std::vector<std::string> args = {"convert", (dir / "big.wg2").string(),
                                           "-f",      "json",
                                           "-o",      (dir / "out" / "big.json").string()};
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        status = InterruptedStatus(args, dir / "out", SIGKILL);
        if (!WIFEXITED(status)) break;
        fs::remove(dir / "out" / "big.json");
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Debris(dir / "out").size(), 3u);
    const auto again = Wg2("convert big.wg2 -f json -o out/big.json", dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Debris(dir / "out"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dir / "out" / ".big.json.part-1-0"));
    EXPECT_TRUE(fs::exists(dir / "out" / "big.json"));
}

} // namespace
