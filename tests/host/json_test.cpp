// The JSON writer on documents fed to it directly.
#include "host/writers/json_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace wg2::host {
namespace {

// A chart goes out as soon as it arrives, so a document of many large drawings never holds
// more than the one being drawn; the document still closes as one object.
TEST(Json, ChartsAreWrittenAsTheyArrive) {
    std::ostringstream out;
    JsonExport json(out, "many.wg2", FileType::worksheet);
    SheetHeader sheet;
    sheet.name = "A";
    json.beginSheet(sheet);
    Cell cell;
    cell.number = 1;
    cell.display = "1";
    json.cell(sheet, std::move(cell));
    json.endSheet(sheet);
    for (std::size_t i = 0; i < 3; ++i) {
        Chart chart;
        chart.index = i;
        chart.name = "Chart " + std::to_string(i + 1);
        chart.drawing.assign(1000, Line{{0, 0}, {100, 100}});
        json.chart(std::move(chart));
        const std::string written = out.str();
        EXPECT_NE(written.find("\"name\":\"Chart " + std::to_string(i + 1) + "\""),
                  std::string::npos)
            << "chart " << i + 1 << " is not written when it arrives";
    }
    json.finish("complete");
    const auto doc = nlohmann::json::parse(out.str());
    ASSERT_EQ(doc["charts"].size(), 3u);
    EXPECT_EQ(doc["charts"][2]["drawing"].size(), 1000u);
    EXPECT_EQ(doc["charts"][2]["drawing"][0],
              (nlohmann::json{{"op", "line"}, {"code", 773}, {"line", {0, 0, 100, 100}}}));
    EXPECT_EQ(doc["sheets"][0]["cells"][0],
              (nlohmann::json{{"row", 0}, {"column", 0}, {"value", 1}}));
}

// Strings are escaped as JSON requires, by a table: quotes, backslashes and the control
// characters; UTF-8 passes as it is.
TEST(Json, StringsAreEscaped) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\nnew\r", "\"tab\\there\\nnew\\r\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"Caf\xC3\xA9 \xE2\x94\x80", "\"Caf\xC3\xA9 \xE2\x94\x80\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.text);
    }
}

} // namespace
} // namespace wg2::host
