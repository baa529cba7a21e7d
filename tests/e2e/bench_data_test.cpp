// The benchmark worksheets are valid files: a sheet holds at most 32,767 rows, and the cells
// beyond go on to further sheets.
#include "bench_data.h"
#include "convert_support.h"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;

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

} // namespace
