// wg2 convert -f json on fixture workbooks, read back by parsing: the lean and full forms, the
// same document on several threads and with large sheets in ranges of columns.
#include "convert_support.h"
#include "host/convert/convert.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using convert_test::Folder;
using convert_test::Slurp;
using convert_test::Wg2;

// The lean form leaves out what repeats a default and lists each format once; filled in as
// the schema says, it is the full form cell for cell.
TEST(ConvertJson, TheLeanFormSaysWhatTheFullFormSays) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const auto lean = Wg2("convert book.wg2 -f json", dir.path());
    const auto full = Wg2("convert book.wg2 -f json --json-full", dir.path());
    ASSERT_EQ(lean.status, 0) << lean.err;
    ASSERT_EQ(full.status, 0) << full.err;
    auto l = convert_test::Document(lean.out, dir.path());
    const auto a = l["sheets"][0];
    auto f = convert_test::Document(full.out, dir.path());
    ASSERT_EQ(l["sheets"].size(), f["sheets"].size());
    for (std::size_t i = 0; i < l["sheets"].size(); ++i) {
        EXPECT_EQ(convert_test::CellsByRef(l["sheets"][i]),
                  convert_test::CellsByRef(f["sheets"][i]))
            << "sheet " << i;
        EXPECT_FALSE(f["sheets"][i].contains("formats"));
        l["sheets"][i].erase("formats");
        l["sheets"][i].erase("cells");
        f["sheets"][i].erase("cells");
    }
    EXPECT_EQ(l, f); // everything but the cells is the same in both
    const struct {
        std::size_t at;
        nlohmann::json cell;
    } cases[] = {
        // A text without format: its place, type and text.
        {1, {{"row", 1}, {"column", 0}, {"type", "text"}, {"value", "Paper, A4"}}},
        // Fixed with 2 decimals, right-aligned (A's numbers follow its texts).
        {4,
         {{"row", 0},
          {"column", 1},
          {"value", 1234.5},
          {"display", "1234.50"},
          {"valueKind", 6},
          {"format", 1}}},
        // A 10-byte value that shows as it is written.
        {5, {{"row", 1}, {"column", 1}, {"value", -0.25}, {"valueKind", 6}, {"format", 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(a["cells"][c.at], c.cell) << c.at;
    EXPECT_EQ(a["formats"][1], (nlohmann::json{{"formatKind", 4},
                                               {"formatFlags", 0},
                                               {"formatDetail", 2},
                                               {"alignment", 1},
                                               {"attributes", 0}}));
}

// With several threads the cells are made into text in batches on them and written in the
// order they came: the same document, lean or full, whatever the batches' boundaries.
TEST(ConvertJson, ThreadsWriteTheSameDocument) {
    Folder dir;
    wg2fix::Worksheet w = convert_test::Workbook();
    std::vector<std::optional<double>> column;
    for (int r = 0; r < 2500; ++r)
        column.push_back(r % 5 == 2 ? std::nullopt : std::optional(r * 0.125));
    for (int c = 0; c < 4; ++c)
        w.numbers({3, c, 0}, column, wg2fix::FormatRef{0, static_cast<std::uint8_t>(1 + c)});
    w.text({3, 4, 2499}, "last");
    w.writeFile(dir / "book.wg2");
    const wg2::host::Module module{WG2_MODULE_PATH};
    for (const auto form : {wg2::host::JsonCells::lean, wg2::host::JsonCells::full}) {
        wg2::host::ConvertOptions options;
        options.format = wg2::host::OutputFormat::json;
        options.jsonCells = form;
        const auto one =
            wg2::host::convertFile(module, dir / "book.wg2", (dir / "one.json").string(), options);
        ASSERT_EQ(one.status, wg2::host::Status::complete) << one.message;
        const std::string document = Slurp(dir / "one.json");
        EXPECT_EQ(convert_test::Document(document, dir.path())["sheets"][3]["usedRange"],
                  "A1:E2500");
        for (const unsigned threads : {2u, 5u}) {
            options.threads = threads;
            const auto many = wg2::host::convertFile(module, dir / "book.wg2",
                                                     (dir / "many.json").string(), options);
            ASSERT_EQ(many.status, wg2::host::Status::complete) << many.message;
            EXPECT_EQ(Slurp(dir / "many.json"), document) << threads;
        }
    }
}

// With several threads a large sheet is read in ranges of whole columns side by side, each
// range numbering its formats anew, and the ranges are written in order with the sheet's
// numbers: the same document as one reading, lean or full, with the readings begun beside the
// first one or after it, for one sheet asked for, and for a file cut inside the large sheet
// with the same damage. The large sheet (90,000 cells, a megabyte) has a dozen formats, so that
// a range's numbers and the sheet's differ, in width too; number runs with gaps, texts,
// formulas, an empty column and a column with one cell far down; a small sheet follows it.
TEST(ConvertJson, LargeSheetsReadInRangesOfColumnsWriteTheSameDocument) {
    Folder dir;
    {
        wg2fix::Worksheet w = convert_test::Workbook();
        for (int c = 0; c < 40; ++c) {
            if (c == 17) continue; // empty
            if (c % 6 == 5) {
                for (int r = 0; r < 2400; r += 3) {
                    w.text({3, c, r}, "t" + std::to_string(r * c),
                           wg2fix::FormatRef{0, static_cast<std::uint8_t>(r % 2 == 0 ? 9 : 0)});
                }
                continue;
            }
            if (c == 33) {
                w.numbers({3, c, 2390}, {4.5});
                continue;
            }
            std::vector<std::optional<double>> values;
            for (int r = 0; r < 2400; ++r) {
                values.push_back((r + c) % 41 == 3 ? std::nullopt
                                                   : std::optional((r - 700) * (c + 1) / 8.0));
            }
            auto format = static_cast<std::uint8_t>(1 + (c * 7) % 11);
            if (format == 9) format = 10;
            w.numbers({3, c, 0}, values, wg2fix::FormatRef{0, format});
            if (c % 4 == 1) w.formula({3, c, 2401}, c / 3.0, wg2fix::FormatRef{0, 10});
            // The first ranges, read side by side before any has been written, each meet every
            // format, in orders of their own.
            if (c < 8) {
                for (int f = 0; f < 12; ++f) {
                    const int k = c % 2 == 0 ? 11 - f : (f + c) % 12;
                    w.formula({3, c, 2410 + f}, f,
                              wg2fix::FormatRef{0, static_cast<std::uint8_t>(k)});
                }
            }
        }
        w.text({4, 0, 0}, "after").numbers({4, 1, 0}, {1.0, 2.5});
        w.writeFile(dir / "large.wg2");
    }
    ASSERT_GE(std::filesystem::file_size(dir / "large.wg2"), 1u << 20);
    {
        const std::string bytes = Slurp(dir / "large.wg2");
        std::ofstream(dir / "cut.wg2", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 3 / 5));
    }
    const wg2::host::Module module{WG2_MODULE_PATH};
    for (const char* name : {"large", "cut"}) {
        for (const auto form : {wg2::host::JsonCells::lean, wg2::host::JsonCells::full}) {
            for (const std::optional<std::string>& only :
                 {std::optional<std::string>{}, std::optional<std::string>{"D"}}) {
                if (only && form == wg2::host::JsonCells::full) continue;
                wg2::host::ConvertOptions options;
                options.format = wg2::host::OutputFormat::json;
                options.jsonCells = form;
                options.only = only;
                options.bandCells = 4000; // ranges of two columns
                const auto input = dir / (std::string(name) + ".wg2");
                const auto one =
                    wg2::host::convertFile(module, input, (dir / "one.json").string(), options);
                const std::string document = Slurp(dir / "one.json");
                ASSERT_FALSE(document.empty()) << name << ": " << one.message;
                for (const bool early : {true, false}) {
                    options.threads = 4;
                    options.earlyBands = early;
                    const auto many = wg2::host::convertFile(module, input,
                                                             (dir / "many.json").string(), options);
                    const std::string what =
                        std::string(name) + (early ? " early" : " late") + (only ? " D" : "");
                    EXPECT_GT(many.readings, 10u) << what; // read in ranges indeed
                    ASSERT_EQ(many.status, one.status) << what << ": " << many.message;
                    EXPECT_EQ(many.toJson()["sections"], one.toJson()["sections"]) << what;
                    EXPECT_EQ(many.toJson()["damage"], one.toJson()["damage"]) << what;
                    EXPECT_TRUE(Slurp(dir / "many.json") == document) << what;
                }
            }
        }
    }
}

TEST(ConvertJson, TheWholeDocumentWithFormatsAndDisplayTexts) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const auto ran = Wg2("convert book.wg2 -f json", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto doc = convert_test::Document(ran.out, dir.path());
    EXPECT_EQ(doc["type"], "worksheet");
    EXPECT_EQ(doc["filterId"], 1430);
    EXPECT_EQ(doc["status"], "complete");
    ASSERT_EQ(doc["sheets"].size(), 3u);
    const auto& a = doc["sheets"][0];
    EXPECT_EQ(a["name"], "A");
    EXPECT_EQ(a["columns"][0], (nlohmann::json{{"name", "A"}, {"width", 12}}));
    EXPECT_EQ(a["columns"][1]["width"], 5);
    EXPECT_EQ(a["usedRange"], "A1:F5");
    auto cells = convert_test::CellsByRef(a);
    EXPECT_EQ(cells["A1"]["value"], "Item");
    EXPECT_EQ(cells["A1"]["alignment"], 2);
    EXPECT_EQ(cells["A1"]["attributes"], 2);
    EXPECT_EQ(cells["C2"]["value"], -42);
    EXPECT_EQ(cells["C2"]["display"], "(42.00)");
    EXPECT_EQ(cells["C2"]["formatKind"], 4);
    EXPECT_EQ(cells["C2"]["formatFlags"], 9);
    EXPECT_EQ(cells["C2"]["formatDetail"], 2);
    EXPECT_EQ(cells["B5"]["value"], 0.1 + 0.2);
    EXPECT_EQ(cells["B5"]["attributes"], 12); // italic and underlined
    EXPECT_EQ(cells["B5"]["alignment"], 1);
    EXPECT_FALSE(cells.count("A4")) << "empty positions are not cells";
    auto b = convert_test::CellsByRef(doc["sheets"][1]);
    EXPECT_EQ(b["A2"]["iso"], "2000-01-01");
    EXPECT_EQ(b["A2"]["display"], "01-Jan-2000");
    EXPECT_EQ(b["B2"]["iso"], "18:00:00");
    EXPECT_EQ(b["D3"]["value"], "Stra\xC3\x9F"
                                "e");
    EXPECT_EQ(doc["sheets"][2]["usedRange"], "A1:C41");
    EXPECT_TRUE(doc["charts"].empty());
    EXPECT_TRUE(doc["damage"].empty());
}

} // namespace
