// The benchmark worksheets are valid files: a sheet holds at most 32,767 rows, and the cells
// beyond go on to further sheets.
#include "bench_data.h"
#include "convert_support.h"
#include "host/document/text.hpp"

#include <nlohmann/json.hpp>

#include <span>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;
namespace fs = std::filesystem;

nlohmann::json InfoOf(const std::vector<uint8_t>& bytes, const Folder& dir) {
    wg2fix::writeFile(dir / "bench.wg2", bytes);
    const auto ran = Wg2("info --json bench.wg2", dir.path());
    EXPECT_EQ(ran.status, 0) << ran.err;
    return nlohmann::json::parse(ran.out);
}

TEST(BenchData, CellsBeyondASheetsRowsGoOnToTheNextSheets) {
    Folder dir;
    const auto info = InfoOf(wg2bench::MixedWorksheet(40 * 25, 10), dir);
    ASSERT_EQ(info["sheets"].size(), 3u);
    const char* ranges[] = {"A1:AN10", "A1:AN10", "A1:AN5"};
    for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(info["sheets"][s]["usedRange"], ranges[s]);
    EXPECT_TRUE(info["damage"].empty());
    // The second sheet goes on with the mix where the first ended: its first row is row 10.
    ASSERT_EQ(Wg2("convert bench.wg2 -f csv --sheet B -o b.csv", dir.path()).status, 0);
    EXPECT_EQ(convert_test::ParseCsv(Slurp(dir / "b.csv"))[0][20], "item 50");
}

TEST(BenchData, ASheetEndsAtTheFormatsLastRow) {
    Folder dir;
    const auto info = InfoOf(wg2bench::MixedWorksheet(40 * (wg2bench::kSheetRows + 3)), dir);
    ASSERT_EQ(info["sheets"].size(), 2u);
    EXPECT_EQ(info["sheets"][0]["usedRange"], "A1:AN32767");
    EXPECT_EQ(info["sheets"][1]["usedRange"], "A1:AN3");
    EXPECT_TRUE(info["damage"].empty());
    EXPECT_THROW(wg2bench::MixedWorksheet(-40), std::invalid_argument);
}

// csv-to-wg2 writes a file that holds every cell of its CSV, read complete: a text over numbers
// (a header) and texts among them come before and between their runs, as a reader walks a
// column; texts are code page 850, every character of it. A character code page 850 cannot
// hold, or a text that is not UTF-8, is an error naming the cell.
TEST(BenchData, CsvToWg2WritesEveryCellOfItsCsvInItsOrder) {
    Folder dir;
    std::string every; // code page 850 above ASCII, in UTF-8
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        every += wg2::host::CharMap().toUtf8(std::span(&byte, 1));
    }
    std::vector<std::vector<std::string>> rows = {
        {"h", "name", "mixed", "\xC3\xA9t\xC3\xA9"},
        {"2",
         "Stra\xC3\x9F"
         "e",
         "1", ""},
        {"3", "Caf\xC3\xA9", "x", ""},
        {"", every, "2", "-4.5"},
        {"5", "", "y", "z"},
    };
    for (int r = 0; r < 40; ++r) rows.push_back({"", "", "", ""}); // a gap of more than 31 rows
    rows.push_back({"6", "far", "7", "8.25"});
    std::string csv;
    std::size_t fields = 0;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            csv += (c == 0 ? "" : ",") + row[c];
            fields += row[c].empty() ? 0 : 1;
        }
        csv += "\r\n";
    }
    std::ofstream(dir / "in.csv", std::ios::binary) << csv;
    const std::string tool =
        "'" + (fs::path(WG2_CONVERT_PROGRAM).parent_path() / "csv-to-wg2").string() + "' ";
    const auto made = convert_test::Shell(tool + "'" + (dir / "in.csv").string() + "' '" +
                                              (dir / "in.wg2").string() + "'",
                                          dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const auto info = Wg2("info --json in.wg2", dir.path());
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    const auto sheet = nlohmann::json::parse(info.out)["sheets"][0];
    EXPECT_EQ(sheet["cells"]["numbers"].get<std::size_t>() +
                  sheet["cells"]["texts"].get<std::size_t>(),
              fields);
    ASSERT_EQ(Wg2("convert in.wg2 -f csv -o out.csv", dir.path()).status, 0);
    EXPECT_EQ(convert_test::ParseCsv(Slurp(dir / "out.csv")), rows);

    const struct {
        const char* csv;
        const char* err;
    } refused[] = {
        {"a,b\n1,\xE2\x82\xAC\n",
         ": cell B2: \"\xE2\x82\xAC\" (U+20AC) has no place in code page 850\n"},
        {"a\n\xFF\n", ": cell A2: the text is not UTF-8\n"},
    };
    for (const auto& c : refused) {
        std::ofstream(dir / "bad.csv", std::ios::binary) << c.csv;
        const auto ran = convert_test::Shell(
            "cd '" + dir.path().string() + "' && " + tool + "bad.csv bad.wg2", dir.path());
        EXPECT_EQ(ran.status, 1) << c.csv;
        EXPECT_EQ(ran.err, std::string("csv-to-wg2: bad.csv") + c.err);
    }
}

} // namespace
