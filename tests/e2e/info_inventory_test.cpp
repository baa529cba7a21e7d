// `wg2 info` of a folder: one record per file, with its size and SHA-256, as a table, JSON Lines
// and CSV; the summary and the exit statuses.
#include "convert_support.h"

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

namespace {

using convert_test::Folder;
using convert_test::ParseCsv;
using convert_test::Shell;
using convert_test::Wg2;
namespace fs = std::filesystem;

// in/ holds a worksheet, a chart file, a text, an empty .wg2, a damaged worksheet and a link to
// nothing.
void MakeHolding(const fs::path& in) {
    fs::create_directories(in / "sub");
    convert_test::Workbook().writeFile(in / "book.wg2");
    wg2fix::ChartRecords r;
    r.chartType(2).seriesData(0, {1, 2, 3});
    wg2fix::ChartFile(r).writeFile(in / "sub" / "bars.wg2");
    std::ofstream(in / "notes.txt") << "shopping list";
    std::ofstream(in / "empty.wg2").flush();
    wg2fix::Worksheet cut = convert_test::Workbook();
    cut.truncateAt(cut.offsetOfCell({0, 2, 0}) + 7).writeFile(in / "cut.wg2");
    fs::create_symlink("gone.wg2", in / "dangling.wg2");
}

// sha256sum's digest of each file below `dir`, by its path as given.
std::map<std::string, std::string> Sha256sums(const fs::path& dir) {
    const auto ran = Shell("cd '" + dir.string() + "' && sha256sum $(find in -type f)", dir);
    std::map<std::string, std::string> sums;
    std::istringstream lines(ran.out);
    for (std::string digest, path; lines >> digest >> path;) sums[path] = digest;
    return sums;
}

struct Expected {
    const char* kind;
    const char* status;
};
const std::map<std::string, Expected> kHolding = {
    {"in/book.wg2", {"worksheet", "complete"}},
    {"in/sub/bars.wg2", {"chart", "complete"}},
    {"in/notes.txt", {"not a Lotus file", "failed"}},
    {"in/empty.wg2", {"not a Lotus file", "failed"}},
    {"in/cut.wg2", {"worksheet", "partial"}},
    {"in/dangling.wg2", {"not a file", "unreadable"}},
};

TEST(InfoInventory, JsonLinesGiveEveryFileItsRecordAndSha256sumsDigest) {
    Folder dir;
    MakeHolding(dir / "in");
    const auto sums = Sha256sums(dir.path());
    ASSERT_EQ(sums.size(), 5u);
    const auto ran = Wg2("info in --json -j 3", dir.path());
    // The link to nothing could not be read: every other file has its record, whatever it is.
    EXPECT_EQ(ran.status, 1) << ran.err;
    std::istringstream lines(ran.out);
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);) {
        const auto record = nlohmann::json::parse(line);
        const std::string path = record["file"];
        paths.push_back(path);
        ASSERT_EQ(kHolding.count(path), 1u) << path;
        EXPECT_EQ(record["kind"], kHolding.at(path).kind) << path;
        EXPECT_EQ(record["status"], kHolding.at(path).status) << path;
        if (sums.count(path) != 0) {
            EXPECT_EQ(record["sha256"], sums.at(path)) << path;
            EXPECT_EQ(record["size"], fs::file_size(dir / path)) << path;
        } else {
            EXPECT_TRUE(record["sha256"].is_null()) << path;
            EXPECT_NE(record["message"].get<std::string>().find("a symbolic link to nothing"),
                      std::string::npos);
        }
    }
    // In name order, as convert walks a folder.
    EXPECT_EQ(paths, (std::vector<std::string>{"in/book.wg2", "in/cut.wg2", "in/dangling.wg2",
                                               "in/empty.wg2", "in/notes.txt", "in/sub/bars.wg2"}));
    // The record of a worksheet is what info --json says of it alone, and more.
    const auto alone = nlohmann::json::parse(Wg2("info in/book.wg2 --json", dir.path()).out);
    std::istringstream again(ran.out);
    std::string first;
    std::getline(again, first);
    auto record = nlohmann::json::parse(first);
    for (const char* key : {"size", "sha256", "kind", "status", "message"}) record.erase(key);
    EXPECT_EQ(record, alone);
    EXPECT_NE(ran.err.find("wg2: 6 files: 2 worksheet, 1 chart, 2 not a Lotus file, 1 not a "
                           "file; 2 complete, 1 partial, 2 failed, 1 unreadable\n"),
              std::string::npos)
        << ran.err;
    // Only what could not be read at all is named beside the summary.
    EXPECT_NE(ran.err.find("in/dangling.wg2: a symbolic link to nothing"), std::string::npos);
    EXPECT_EQ(ran.err.find("notes.txt"), std::string::npos) << ran.err;
    // Nothing is converted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(InfoInventory, CsvAndTableHoldTheSameRecords) {
    Folder dir;
    MakeHolding(dir / "in");
    fs::remove(dir / "in" / "dangling.wg2");
    const auto sums = Sha256sums(dir.path());
    const auto csv = Wg2("info --csv in", dir.path());
    // Every file got its record: a text, an empty file and a damaged one are no failure here.
    EXPECT_EQ(csv.status, 0) << csv.err;
    const auto rows = ParseCsv(csv.out);
    ASSERT_EQ(rows.size(), 6u) << csv.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "size", "sha256", "kind", "status",
                                                 "sheets", "cells", "charts", "password_protected",
                                                 "damage", "message"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), rows[0].size()) << i;
        const std::string& path = rows[i][0];
        EXPECT_EQ(rows[i][2], sums.at(path)) << path;
        EXPECT_EQ(rows[i][3], kHolding.at(path).kind) << path;
        EXPECT_EQ(rows[i][4], kHolding.at(path).status) << path;
    }
    EXPECT_EQ(rows[1][0], "in/book.wg2");
    EXPECT_EQ(rows[1][8], "no");
    EXPECT_NE(rows[2][9].find("the data ended early"), std::string::npos) << rows[2][9];
    EXPECT_NE(csv.err.find("wg2: 5 files: "), std::string::npos) << csv.err;

    // Several files named are an inventory too; the table has one line per file.
    const auto table = Wg2("info in/book.wg2 in/notes.txt", dir.path());
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.rfind("in/book.wg2: worksheet, complete, ", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("\nin/notes.txt: not a Lotus file, failed, 13 bytes; sha256 " +
                             sums.at("in/notes.txt") + "\n"),
              std::string::npos)
        << table.out;
}

} // namespace
