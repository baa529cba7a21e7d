// Which files are taken for worksheets or chart files at all.
#include "convert_support.h"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Wg2;
namespace fs = std::filesystem;

// Only the opening header record makes a file a worksheet or a chart file: a text whose second
// byte is a space is neither, and every real chart file still is one.
TEST(FileKinds, TextsAreNoChartFilesAndChartFilesStillAre) {
    Folder dir;
    std::ofstream(dir / "README") << "# wg2\n\nReads Lotus 1-2-3 OS/2 worksheets.\n";
    std::ofstream(dir / "fox.txt") << "A quick brown fox";
    for (const char* name : {"README", "fox.txt"}) {
        for (const std::string& args : {std::string("convert ") + name + " -f svg -o out.svg",
                                        std::string("convert ") + name + " -f json -o out.json",
                                        std::string("info ") + name}) {
            const auto ran = Wg2(args, dir.path());
            EXPECT_EQ(ran.status, 1) << args << "\n" << ran.err;
            EXPECT_NE(ran.err.find(std::string(name) + ": not a Lotus 1-2-3 OS/2 file"),
                      std::string::npos)
                << args << "\n"
                << ran.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out.svg"));
    EXPECT_FALSE(fs::exists(dir / "out.json"));

    wg2fix::Worksheet book;
    book.text({0, 0, 0}, "A quick brown fox");
    book.writeFile(dir / "sheet.wg2");
    wg2fix::ChartRecords r;
    r.chartType(2).seriesData(0, {1, 2, 3});
    wg2fix::ChartFile(r).writeFile(dir / "bars.wg2");
    const fs::path examples = fs::path(__FILE__).parent_path() / "../../examples";
    fs::copy(examples / "sample.wg2", dir / "sample.wg2");
    fs::copy(examples / "sample-chart.wg2", dir / "sample-chart.wg2");
    for (const char* chart : {"bars.wg2", "sample-chart.wg2"}) {
        const auto ran = Wg2(std::string("info --json ") + chart, dir.path());
        ASSERT_EQ(ran.status, 0) << chart << "\n" << ran.err;
        EXPECT_EQ(nlohmann::json::parse(ran.out)["type"], "chart") << chart;
        EXPECT_EQ(Wg2(std::string("convert ") + chart + " -f svg -o chart.svg", dir.path()).status,
                  0);
    }
    for (const char* sheet : {"sheet.wg2", "sample.wg2"}) {
        const auto ran = Wg2(std::string("info --json ") + sheet, dir.path());
        EXPECT_EQ(nlohmann::json::parse(ran.out)["type"], "worksheet") << sheet;
    }
}

} // namespace
