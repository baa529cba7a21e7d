// The driver's call budget against files that ask for a great deal: a valid file is read to its
// end in every format and by info, however many cells its sheets span.
#include "convert_support.h"
#include "host/writers/xlsx_writer.hpp"

#include <nlohmann/json.hpp>

namespace {

using convert_test::Folder;
using convert_test::Shell;
namespace fs = std::filesystem;

// 293 bytes: six sheets, each with one number at IV32768, so each sheet spans 256 columns of
// 32,768 rows, every position of which the filter delivers.
wg2fix::Worksheet SixFullSheets() {
    wg2fix::Worksheet w;
    for (int sheet = 0; sheet < 6; ++sheet) w.numbers({sheet, 255, 32767}, {sheet + 1.0});
    return w;
}

TEST(CallBudget, SixSheetsToTheirLastCellAreReadInEveryFormat) {
    Folder dir;
    const auto file = SixFullSheets().build();
    ASSERT_EQ(file.size(), 293u);
    SixFullSheets().writeFile(dir / "six.wg2");
    // HTML and JSON are not kept: only the statuses and what JSON holds matter here.
    const struct {
        const char* args;
        const char* output;
        int status = 0;
    } cases[] = {
        {"convert six.wg2 -f csv -o 'csv/%n.csv'", "csv/6.csv"},
        {"convert six.wg2 -f json -o six.json", "six.json"},
        {"convert six.wg2 -f xlsx -o six.xlsx", "six.xlsx"},
        {"convert six.wg2 -f html -o - >/dev/null", nullptr},
        // No charts: nothing to write, which is said, but the reading went to its end.
        {"convert six.wg2 -f svg -o six.svg", nullptr, 1},
        {"info six.wg2 --json", nullptr},
    };
    fs::create_directories(dir / "csv");
    for (const auto& c : cases) {
        const std::string args = c.args;
        if (args.find("xlsx") != std::string::npos && !wg2::host::xlsxAvailable()) continue;
        const auto ran = Shell("(cd '" + dir.path().string() + "' && '" + WG2_CONVERT_PROGRAM +
                                   "' " + c.args + ")",
                               dir.path());
        EXPECT_EQ(ran.status, c.status) << c.args << "\n" << ran.err;
        EXPECT_EQ(ran.err.find("host calls"), std::string::npos) << c.args << "\n" << ran.err;
        if (c.output != nullptr) {
            EXPECT_TRUE(fs::exists(dir / c.output)) << c.args;
        }
        if (args.starts_with("info")) {
            const auto info = nlohmann::json::parse(ran.out);
            ASSERT_EQ(info["sheets"].size(), 6u);
            for (const auto& sheet : info["sheets"]) EXPECT_EQ(sheet["usedRange"], "A1:IV32768");
        }
    }
    const auto json = nlohmann::json::parse(convert_test::Slurp(dir / "six.json"));
    EXPECT_EQ(json["status"], "complete");
    ASSERT_EQ(json["sheets"].size(), 6u);
    EXPECT_EQ(json["sheets"][5]["cells"].size(), 1u);
}

// A file without its column records reports no columns, yet its sheet delivers every column
// its cells stand in: the budget counts all 256.
TEST(CallBudget, ASheetWithoutColumnRecordsIsReadToItsLastColumn) {
    Folder dir;
    wg2fix::Worksheet w;
    w.numbers({0, 0, 0}, {1}).numbers({0, 255, 8191}, {2});
    w.omit(wg2fix::Group::Columns).writeFile(dir / "bare.wg2");
    const auto ran = convert_test::Wg2("convert bare.wg2 -f json -o bare.json", dir.path());
    EXPECT_NE(ran.status, 3) << ran.err;
    const auto json = nlohmann::json::parse(convert_test::Slurp(dir / "bare.json"));
    ASSERT_EQ(json["sheets"].size(), 1u);
    EXPECT_EQ(json["sheets"][0]["cells"].size(), 2u);
}

} // namespace
