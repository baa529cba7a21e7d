// wg2 convert -f csv and -f json on a fixture workbook, read back by parsing.
#include "convert_support.h"
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/convert/convert.hpp"
#include "host/writers/bands.hpp"
#include "host/writers/csv_writer.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

using convert_test::Folder;
using convert_test::ParseCsv;
using convert_test::Slurp;
using convert_test::Wg2;
using Rows = std::vector<std::vector<std::string>>;

TEST(ConvertCsv, StoredAndDisplayedValuesOneFilePerSheet) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const auto stored = Wg2("convert book.wg2 -f csv -o out/book.csv", dir.path());
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(ParseCsv(Slurp(dir / "out/book-A.csv")),
              (Rows{{"Item", "1234.5", "1234567.891", "0.02", "0.0606", "12345.678"},
                    {"Paper, A4", "-0.25", "-42", "-1234.5", "", ""},
                    {"Ink \"black\"", "", "", "", "", ""},
                    {"", "", "", "", "", ""},
                    {"Total", "0.30000000000000004", "", "", "", ""}}));
    EXPECT_EQ(ParseCsv(Slurp(dir / "out/book-B.csv")),
              (Rows{{"Date", "", "", ""},
                    {"2000-01-01", "18:00:00", "2023-01-01", "Caf\xC3\xA9 cr\xC3\xA8me"},
                    {"2023-03-15", "", "",
                     "Stra\xC3\x9F"
                     "e"}}));
    // No trailing empty rows or columns: sheet C ends at its one cell, C41.
    const Rows c = ParseCsv(Slurp(dir / "out/book-C.csv"));
    ASSERT_EQ(c.size(), 41u);
    EXPECT_EQ(c.back(), (std::vector<std::string>{"", "", "7"}));
    EXPECT_EQ(c.front(), (std::vector<std::string>{"", "", ""}));

    const auto shown = Wg2("convert book.wg2 -f csv --values displayed --sheet A", dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(ParseCsv(shown.out),
              (Rows{{"Item", "1234.50", "1,234,567.89", "$0.02", "6.1%", "1.23E+04"},
                    {"Paper, A4", "-0.25", "(42.00)", "($1,234.50)", "", ""},
                    {"Ink \"black\"", "", "", "", "", ""},
                    {"", "", "", "", "", ""},
                    {"Total", "0.3", "", "", "", ""}}));
    const auto dates = Wg2("convert book.wg2 -f csv --values displayed --sheet B", dir.path());
    EXPECT_EQ(ParseCsv(dates.out)[1],
              (std::vector<std::string>{"01-Jan-2000", "18:00", "2023/01/01",
                                        "Caf\xC3\xA9 cr\xC3\xA8me"}));
}

// A date format hides the time of day and a time format the day: the stored value, in CSV and
// in JSON's "iso", writes the date and the time whenever the hidden part is not nothing (the
// whole value, as XLSX and JSON's "value" keep it).
TEST(ConvertCsv, StoredDatesAndTimesKeepWhatTheirFormatHides) {
    Folder dir;
    wg2fix::Worksheet w;
    w.formatGroup(0, {{}, {.code = 601}, {.code = 609}});
    w.numbers({0, 0, 0}, {4.876, 4, 0.876}, wg2fix::FormatRef{0, 1});
    w.numbers({0, 1, 0}, {4.876, 4, 0.876}, wg2fix::FormatRef{0, 2});
    w.writeFile(dir / "dates.wg2");
    const auto csv = Wg2("convert dates.wg2 -f csv", dir.path());
    ASSERT_EQ(csv.status, 0) << csv.err;
    const Rows expected{{"1900-01-03T21:01:26.400", "1900-01-03T21:01:26.400"},
                        {"1900-01-03", "1900-01-03T00:00:00"},
                        {"1899-12-30T21:01:26.400", "21:01:26.400"}};
    EXPECT_EQ(ParseCsv(csv.out), expected);
    const auto json = Wg2("convert dates.wg2 -f json", dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    auto cells =
        convert_test::CellsByRef(convert_test::Document(json.out, dir.path())["sheets"][0]);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            const std::string ref =
                std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1);
            EXPECT_EQ(cells[ref]["iso"],
                      expected[static_cast<size_t>(row)][static_cast<size_t>(column)])
                << ref;
        }
    }
    EXPECT_EQ(cells["A1"]["value"], 4.876);
    EXPECT_EQ(cells["A1"]["display"], cells["A2"]["display"]) << "the format shows the day alone";
}

TEST(ConvertCsv, NameTemplatesAndSheetChoice) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    ASSERT_EQ(Wg2("convert book.wg2 -f csv -o '%n-%s.csv'", dir.path()).status, 0);
    for (const char* name : {"1-A.csv", "2-B.csv", "3-C.csv"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
    ASSERT_EQ(Wg2("convert book.wg2 -f csv --sheet B -o only.csv", dir.path()).status, 0);
    EXPECT_EQ(ParseCsv(Slurp(dir / "only.csv"))[0][0], "Date");
    const auto missing = Wg2("convert book.wg2 -f csv --sheet Q -o q.csv", dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("book.wg2: has no sheet named Q (its sections: A, B, C)"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "q.csv"));
    // Standard output takes one sheet and names the ones it left out.
    const auto out = Wg2("convert book.wg2 -f csv", dir.path());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(ParseCsv(out.out)[0][0], "Item");
    // Sheet A, the one written, holds one formula (B's text formula is not written).
    EXPECT_EQ(out.err, "wg2: book.wg2: 2 sheets left out (B, C): standard output holds one "
                       "sheet; give --sheet NAME or -o with %s\n"
                       "wg2: book.wg2: 1 formula written as its value (the file keeps the value "
                       "each formula had when it was saved; the formulas themselves are not "
                       "read)\n");
}

// --bom begins every CSV file with a UTF-8 byte order mark and changes nothing else; a sheet
// read in bands gets it once.
TEST(ConvertCsv, ByteOrderMarkOnRequest) {
    Folder dir;
    convert_test::Workbook().writeFile(dir / "book.wg2");
    const std::string bom = "\xEF\xBB\xBF";
    ASSERT_EQ(Wg2("convert book.wg2 -f csv -o 'plain-%s.csv'", dir.path()).status, 0);
    ASSERT_EQ(Wg2("convert book.wg2 -f csv --bom -o 'bom-%s.csv'", dir.path()).status, 0);
    for (const char* sheet : {"A", "B", "C"}) {
        const std::string plain = Slurp(dir / ("plain-" + std::string(sheet) + ".csv"));
        EXPECT_EQ(plain.rfind(bom, 0), std::string::npos) << sheet;
        EXPECT_EQ(Slurp(dir / ("bom-" + std::string(sheet) + ".csv")), bom + plain) << sheet;
    }
    const auto out = Wg2("convert book.wg2 -f csv --bom --sheet B", dir.path());
    EXPECT_EQ(out.out, bom + Slurp(dir / "plain-B.csv"));

    const wg2::host::Module module{WG2_MODULE_PATH};
    wg2::host::ConvertOptions options;
    options.format = wg2::host::OutputFormat::csv;
    options.bom = true;
    options.bandCells = 4; // sheet A is read in bands
    options.threads = 2;
    options.only = "A";
    const auto banded =
        wg2::host::convertFile(module, dir / "book.wg2", (dir / "banded.csv").string(), options);
    ASSERT_EQ(banded.status, wg2::host::Status::complete) << banded.message;
    EXPECT_GT(banded.readings, 1u);
    EXPECT_EQ(Slurp(dir / "banded.csv"), bom + Slurp(dir / "plain-A.csv"));
}

// A sheet larger than the cells CSV holds at once is read in bands of rows, on one thread or
// several: the same records. Its first band reaching the last column tells the used columns;
// when it does not (the text at F298 below), the bands are surveyed first.
TEST(ConvertCsv, BandsGiveTheSameRecordsAsOneReading) {
    for (const bool lastColumnEarly : {false, true}) {
        Folder dir;
        wg2fix::Worksheet w;
        std::vector<std::optional<double>> column;
        for (int r = 0; r < 300; ++r)
            column.push_back(r % 7 == 3 ? std::nullopt : std::optional(r * 1.5));
        for (int c = 0; c < 4; ++c) w.numbers({0, c, 0}, column);
        if (lastColumnEarly) w.text({0, 5, 1}, "early");
        // Sheet B is large too: a large sheet after the first is read in bands as well.
        std::vector<std::optional<double>> second;
        for (int r = 0; r < 150; ++r) second.push_back(r * 2.0);
        w.text({0, 5, 297}, "last, text").numbers({1, 0, 0}, second);
        w.writeFile(dir / "big.wg2");

        const wg2::host::Module module{WG2_MODULE_PATH};
        wg2::host::ConvertOptions options;
        options.format = wg2::host::OutputFormat::csv;
        const auto whole =
            wg2::host::convertFile(module, dir / "big.wg2", (dir / "w.csv").string(), options);
        ASSERT_EQ(whole.status, wg2::host::Status::complete) << whole.message;
        EXPECT_EQ(whole.readings, 1u);
        const Rows a = ParseCsv(Slurp(dir / "w-A.csv"));
        EXPECT_EQ(a.size(), 300u);
        EXPECT_EQ(a[297][5], "last, text");
        EXPECT_EQ(a[299], (std::vector<std::string>{"448.5", "448.5", "448.5", "448.5", "", ""}));
        for (const unsigned threads : {1u, 4u}) {
            options.bandCells = 100; // a few rows of 6 columns at a time
            options.threads = threads;
            const auto banded =
                wg2::host::convertFile(module, dir / "big.wg2", (dir / "b.csv").string(), options);
            ASSERT_EQ(banded.status, wg2::host::Status::complete) << banded.message;
            // A's 300 rows in bands of about 100 / (threads + 2) / 6 rows, read once, or thrice
            // when surveyed (the first reading of the first band, the survey, the bands); B's
            // 150 rows in bands of about 100 / (threads + 2) rows, read once.
            const auto bands = [&](std::uint32_t rows, std::uint32_t columns) {
                const std::uint32_t each =
                    wg2::host::bandRowsFor(rows, columns, 100, threads, threads + 2);
                return (std::size_t{rows} + each - 1) / each;
            };
            const std::size_t bandsA = bands(300, 6), bandsB = bands(150, 1);
            if (lastColumnEarly) {
                EXPECT_EQ(banded.readings, 1 + bandsA + bandsB);
            } else {
                EXPECT_GE(banded.readings, 2 + 2 * bandsA + bandsB);
            }
            EXPECT_EQ(Slurp(dir / "b-A.csv"), Slurp(dir / "w-A.csv")) << threads;
            EXPECT_EQ(Slurp(dir / "b-B.csv"), Slurp(dir / "w-B.csv")) << threads;
            ASSERT_EQ(banded.sections.size(), 2u);
            EXPECT_EQ(banded.sections[0].cells, whole.sections[0].cells);
            EXPECT_EQ(banded.sections[0].usedRange, "A1:F300");
            EXPECT_EQ(banded.sections[1].cells, 150u);
            EXPECT_EQ(banded.sections[1].usedRange, "A1:A150");
        }
    }
}

TEST(ConvertCsv, BandsAsLargeAsTheBudgetAllowsInAMultipleOfTheThreads) {
    struct Case {
        std::uint32_t rows, columns;
        std::size_t cells;
        unsigned threads;
        std::uint32_t bandRows;
    };
    for (const Case& c : {
             // 25,000 rows of 40 columns in 393,216 cells held in 10 bands: 983 rows a band
             // would make 26 bands, 2 of them read while 6 threads wait; 32 bands of 782 rows.
             Case{25000, 40, 393216, 8, 782},
             // One thread holding 3 bands: 3,276 rows a band, evened out to 8 bands.
             Case{25000, 40, 393216, 1, 3125},
             Case{2500, 40, 393216, 8, 313}, // a small sheet: a band for each thread
             Case{10, 40, 393216, 16, 1},    // fewer rows than threads
             Case{300, 6, 100, 4, 2},        // a budget below a row's cells: one row at least
             Case{32767, 1, std::size_t{1} << 30, 1, 32767}, // a whole sheet in one band
         }) {
        const std::uint32_t rows =
            wg2::host::bandRowsFor(c.rows, c.columns, c.cells, c.threads, c.threads + 2);
        EXPECT_EQ(rows, c.bandRows) << c.rows << " rows, " << c.threads << " threads";
    }
}

// A sheet of numbers as band readings deliver it, without a document: the band's rows of every
// column, each cell row * 100 + column. A `failing` reading fails on its way to the sheet; an
// `unreached` one ends without finding it, as in a file cut short since the first reading.
struct SheetReadings {
    std::uint32_t rows, columns;
    bool failing = false;
    bool unreached = false;
    std::atomic<int> readings{0};

    wg2::host::ReadBand read() {
        return [this](const wg2::host::BandSheet& sheet,
                      const std::function<wg2::host::RowBand()>& band,
                      const std::function<bool()>& again, const wg2::host::ReadOptions::Handover&,
                      wg2::host::DocumentHandler& handler) {
            ++readings;
            if (failing) throw std::runtime_error("no way to the sheet");
            if (unreached) return;
            if (sheet.chosen && !sheet.chosen(0)) return;
            wg2::host::SheetHeader header;
            do {
                const wg2::host::RowBand b = band();
                for (std::uint32_t c = 0; c < columns; ++c) {
                    for (int r = b.first; r <= b.last; ++r) {
                        wg2::host::Cell cell;
                        cell.row = static_cast<std::uint32_t>(r);
                        cell.column = c;
                        cell.number = r * 100.0 + c;
                        handler.cell(header, std::move(cell));
                    }
                }
            } while (again());
        };
    }
};

// With a reading begun early for every thread, the sheet's own reading stands by: it does not
// open the document (which walks the whole file, and which the sheet's end would wait for) while
// the early readings read the bands, and reads them all when every early reading has failed.
TEST(ConvertCsv, BandsReadEarlyLeaveTheSheetsOwnReadingStandingBy) {
    for (const bool failing : {false, true}) {
        SheetReadings early{300, 5, failing}, own{300, 5};
        const unsigned threads = 4;
        std::uint32_t next = 0;
        {
            wg2::host::EarlyBands readings(early.read(), threads, false);
            readings.decided(0, true);
            const wg2::host::CellText text = [](const wg2::host::SheetHeader&,
                                                wg2::host::Cell&& cell, std::string& out) {
                out += std::to_string(static_cast<int>(cell.number));
            };
            wg2::host::readInBands(
                own.read(), 0, 300, 7, threads, threads + 2, text, false,
                [&](wg2::host::CellBand& band, const std::vector<wg2::host::Damage>&) {
                    EXPECT_EQ(band.firstRow(), next);
                    for (std::uint32_t r = 0; r < band.rows(); ++r) {
                        for (std::uint32_t c = 0; c < 5; ++c) {
                            EXPECT_EQ(band.text(r, c), std::to_string((next + r) * 100 + c));
                        }
                    }
                    next += band.rows();
                    return true;
                },
                {}, &readings);
            readings.finished();
        } // the early readings have ended: a thread may start its reading after the bands are read
        EXPECT_EQ(next, 300u) << failing;
        EXPECT_EQ(own.readings, failing ? 1 : 0) << failing;
        EXPECT_EQ(early.readings, static_cast<int>(threads)) << failing;
    }
}

// Readings that end without reaching the sheet (the file was cut short after the first reading
// found it) hand in every band and range of columns empty, with the change as their damage: the
// sheet's taker waited for them for ever.
TEST(ConvertCsv, BandsOfASheetTheReadingsCannotReachComeEmptyWithTheChange) {
    const wg2::host::Damage change{"", wg2::host::kFileChanged, std::nullopt};
    for (const unsigned threads : {1u, 4u}) {
        SheetReadings gone{300, 5};
        gone.unreached = true;
        std::uint32_t rows = 0;
        wg2::host::readInBands(
            gone.read(), 0, 300, 7, threads, threads + 2, nullptr, false,
            [&](wg2::host::CellBand& band, const std::vector<wg2::host::Damage>& damage) {
                EXPECT_EQ(band.cells(), 0u);
                EXPECT_EQ(damage, std::vector<wg2::host::Damage>{change});
                rows += band.rows();
                return true;
            });
        EXPECT_EQ(rows, 300u) << threads;

        struct Piece final : wg2::host::ColumnPiece {
            void cell(const wg2::host::SheetHeader&, wg2::host::Cell&&) override { ++cells; }
            int cells = 0;
        };
        std::uint32_t ranges = 0;
        wg2::host::readInColumns(
            gone.read(), 0, {0, 299}, 5, 2, threads, threads + 2, false,
            [](std::uint32_t) { return std::make_unique<Piece>(); },
            [&](std::unique_ptr<wg2::host::ColumnPiece>& piece) {
                EXPECT_EQ(static_cast<Piece&>(*piece).cells, 0);
                EXPECT_EQ(piece->damage, std::vector<wg2::host::Damage>{change});
                ++ranges;
                return true;
            });
        EXPECT_EQ(ranges, 3u) << threads;
    }
}

// The threads that read a large sheet's bands also make their records; rows that hold nothing
// are written only between rows that do, wherever the bands begin and end: at a band's start,
// at its end, across whole bands, and not after the sheet's last row holding a text.
TEST(ConvertCsv, EmptyRowsAcrossBandsAreTheRecordsOfOneReading) {
    Folder dir;
    wg2fix::Worksheet w;
    w.text({0, 0, 0}, "top").text({0, 2, 1}, "b");
    // Rows 3 to 239 are empty; the bands below are 5 rows of 3 columns.
    w.numbers({0, 1, 240}, {1.0, std::nullopt, 3.0}).text({0, 0, 244}, "x,y");
    w.blank({0, 2, 250}); // a cell without a text: no record of its own
    w.writeFile(dir / "gaps.wg2");

    const wg2::host::Module module{WG2_MODULE_PATH};
    wg2::host::ConvertOptions options;
    options.format = wg2::host::OutputFormat::csv;
    const auto whole =
        wg2::host::convertFile(module, dir / "gaps.wg2", (dir / "w.csv").string(), options);
    ASSERT_EQ(whole.status, wg2::host::Status::complete) << whole.message;
    const std::string expected = Slurp(dir / "w.csv");
    const Rows rows = ParseCsv(expected);
    ASSERT_EQ(rows.size(), 245u);
    EXPECT_EQ(rows[244], (std::vector<std::string>{"x,y", "", ""}));
    for (const unsigned threads : {1u, 3u}) {
        options.bandCells = 15 * (threads + 2);
        options.threads = threads;
        const auto banded =
            wg2::host::convertFile(module, dir / "gaps.wg2", (dir / "b.csv").string(), options);
        ASSERT_EQ(banded.status, wg2::host::Status::complete) << banded.message;
        EXPECT_GT(banded.readings, 40u) << threads;
        EXPECT_EQ(Slurp(dir / "b.csv"), expected) << threads;
    }
}

// A file of a megabyte or more has its band readings begun beside the first reading; they take
// part in each large sheet's bands in turn, wherever they stand, and end when there is none. The
// outputs and reports are those of readings begun after the first (and, for CSV, of one
// thread), for CSV and XLSX: a small sheet before two large ones, a damaged large sheet, and a
// file of small sheets only.
TEST(ConvertCsv, BandsBegunBesideTheFirstReadingGiveTheSameOutput) {
    Folder dir;
    const auto column = [](int rows, int c) {
        std::vector<std::optional<double>> v;
        for (int r = 0; r < rows; ++r) v.push_back(r * 0.37 + c / 7.0);
        return v;
    };
    {
        wg2fix::Worksheet w;
        w.text({0, 0, 0}, "small").numbers({0, 1, 0}, {1.0, 2.0});
        for (int c = 0; c < 40; ++c) w.numbers({1, c, 0}, column(1800, c)); // about 1 MB
        for (int r = 0; r < 1800; r += 9) w.text({1, 40, r}, "t" + std::to_string(r));
        for (int c = 0; c < 25; ++c) w.numbers({2, c, 0}, column(3000, c));
        w.writeFile(dir / "three.wg2");
    }
    {
        // The large sheet cut short: damage its bands meet.
        std::string bytes = Slurp(dir / "three.wg2");
        std::ofstream(dir / "cut.wg2", std::ios::binary).write(bytes.data(), (1 << 20) + 4000);
    }
    {
        wg2fix::Worksheet w;
        for (int s = 0; s < 60; ++s) {
            for (int c = 0; c < 6; ++c) w.numbers({s, c, 0}, column(200, c)); // 1,200 cells each
        }
        w.writeFile(dir / "many.wg2");
    }
    for (const char* name : {"three", "cut", "many"}) {
        const auto input = dir / (std::string(name) + ".wg2");
        ASSERT_GE(std::filesystem::file_size(input), 1u << 20) << name;
        const wg2::host::Module module{WG2_MODULE_PATH};
        for (const auto format : {wg2::host::OutputFormat::csv, wg2::host::OutputFormat::xlsx}) {
            const bool csv = format == wg2::host::OutputFormat::csv;
            const std::string ext = csv ? ".csv" : ".xlsx";
            wg2::host::ConvertOptions options;
            options.format = format;
            const auto convert = [&](const std::string& stem, unsigned threads, bool early) {
                options.threads = threads;
                options.earlyBands = early;
                return wg2::host::convertFile(module, input, (dir / (stem + "-%n" + ext)).string(),
                                              options);
            };
            const auto six = convert("six", 6, true);
            // A workbook written on one thread has its parts in another order.
            for (const auto& [stem, threads, early] :
                 {std::tuple{"late", 6u, false}, std::tuple{"one", csv ? 1u : 6u, true}}) {
                const auto other = convert(stem, threads, early);
                ASSERT_EQ(six.status, other.status) << name << ext << ": " << six.message;
                EXPECT_EQ(six.toJson()["sections"], other.toJson()["sections"]) << name << ext;
                EXPECT_EQ(six.toJson()["damage"], other.toJson()["damage"]) << name << ext;
                ASSERT_EQ(six.outputs.size(), other.outputs.size()) << name << ext;
                const auto file = [&](const std::string& s, std::size_t n) {
                    return dir / (s + "-" + std::to_string(n) + ext);
                };
                if (!csv) {
                    ASSERT_EQ(six.outputs.size(), 1u);
                    EXPECT_EQ(Slurp(six.outputs[0]), Slurp(other.outputs[0])) << name << ext;
                    continue;
                }
                for (std::size_t n = 1; n <= six.outputs.size(); ++n) {
                    EXPECT_EQ(Slurp(file("six", n)), Slurp(file(stem, n))) << name << ext << n;
                }
            }
        }
    }
}

// A large sheet's bands take each column up where the band before left it instead of walking it
// from its start: on one thread every column of every band after the first is taken up so, and
// on any number of threads the records are those of one reading. The sheet has number runs
// across every band boundary, texts, formulas, empty columns and cells below the first bands
// only.
TEST(ConvertCsv, BandsTakeUpEachColumnWhereTheBandBeforeLeftIt) {
    namespace h = wg2::host;
    Folder dir;
    wg2fix::Worksheet w;
    std::vector<std::optional<double>> run, gaps;
    for (int r = 0; r < 400; ++r) {
        run.push_back(r * 0.25);
        gaps.push_back(r % 5 == 2 ? std::nullopt : std::optional(1.0 / (r + 3)));
    }
    w.numbers({0, 0, 0}, run).numbers({0, 3, 7}, gaps);
    for (int r = 0; r < 400; r += 7) w.text({0, 2, r}, "t" + std::to_string(r) + ", \"q\"");
    for (int r = 1; r < 400; r += 11) w.formula({0, 4, r}, r * 3.0);
    w.numbers({0, 6, 350}, {1.0, 2.0, 3.0}).text({0, 7, 0}, "first").text({0, 7, 399}, "last");
    w.writeFile(dir / "big.wg2");

    const h::Module module{WG2_MODULE_PATH};
    const h::CharMap chars;
    auto read = [&](h::DocumentBuilder& builder, h::ReadOptions options) {
        h::BlockFilePtr file = h::openDiskFile(dir / "big.wg2");
        h::Driver(module, builder, std::move(options)).run(*file);
        builder.finish();
    };
    struct Converted {
        std::string csv;
        std::size_t readings = 0, takenUp = 0;
    };
    auto convert = [&](std::size_t bandCells, unsigned threads) {
        std::ostringstream out;
        h::CsvFormat format(h::CsvValues::stored);
        h::BandExport bands(
            format, [](const h::SheetHeader&) { return true; },
            [&](const h::SheetHeader&) -> std::ostream& { return out; }, {}, bandCells, threads);
        {
            h::DocumentBuilder builder(chars, bands);
            h::ReadOptions options;
            options.bandChooser = [&](std::optional<std::uint32_t> rows) {
                return bands.band(builder.currentSheet(), rows);
            };
            read(builder, options);
        }
        std::atomic<std::size_t> takenUp = 0;
        bands.writeLarge([&](const h::BandSheet& sheet, const std::function<h::RowBand()>& band,
                             const std::function<bool()>& again,
                             const h::ReadOptions::Handover& handover,
                             h::DocumentHandler& handler) {
            h::DocumentBuilder builder(chars, handler);
            h::ReadOptions options;
            options.bandChooser = [&](std::optional<std::uint32_t>) { return band(); };
            options.repeat =
                h::ReadOptions::Repeat{static_cast<std::uint32_t>(sheet.index), again, {}};
            options.handover = handover;
            options.handover->resume = [&](std::uint64_t cells, std::span<std::uint8_t> save) {
                const bool given = handover.resume(cells, save);
                takenUp += given;
                return given;
            };
            read(builder, options);
        });
        return Converted{out.str(), bands.bandReadings(), takenUp};
    };

    const Converted whole = convert(std::size_t{1} << 20, 1);
    ASSERT_EQ(whole.readings, 0u);
    const Rows rows = ParseCsv(whole.csv);
    ASSERT_EQ(rows.size(), 407u); // column D's run ends at row 406
    EXPECT_EQ(rows[399][7], "last");
    EXPECT_EQ(rows[7][2], "t7, \"q\"");
    // Bands of 3,000 / 3 / 8 = 125 rows (the section reports 8 columns) on one thread: each of
    // the three bands after the first takes up all 8 columns.
    const Converted one = convert(3000, 1);
    EXPECT_EQ(one.csv, whole.csv);
    EXPECT_EQ(one.readings, 4u);
    EXPECT_EQ(one.takenUp, 3u * 8u);
    for (const unsigned threads : {2u, 4u, 8u}) {
        for (int again = 0; again < 3; ++again) {
            const Converted banded = convert(3000, threads);
            EXPECT_EQ(banded.csv, whole.csv) << threads;
            EXPECT_GT(banded.takenUp, 0u) << threads;
        }
    }
}

// Damage in a large sheet is met by its band readings and reported once.
TEST(ConvertCsv, DamageInALargeSheetIsReported) {
    Folder dir;
    wg2fix::Worksheet w;
    std::vector<std::optional<double>> column(300, 2.5);
    for (int c = 0; c < 4; ++c) w.numbers({0, c, 0}, column);
    std::vector<std::uint8_t> bytes = w.build();
    bytes.resize(bytes.size() * 3 / 4); // cut inside the third column's run
    {
        std::ofstream out(dir / "cut.wg2", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const wg2::host::Module module{WG2_MODULE_PATH};
    wg2::host::ConvertOptions options;
    options.format = wg2::host::OutputFormat::csv;
    const auto whole =
        wg2::host::convertFile(module, dir / "cut.wg2", (dir / "w.csv").string(), options);
    options.bandCells = 100;
    options.threads = 3;
    const auto banded =
        wg2::host::convertFile(module, dir / "cut.wg2", (dir / "b.csv").string(), options);
    EXPECT_EQ(whole.status, wg2::host::Status::partial);
    EXPECT_EQ(banded.status, wg2::host::Status::partial);
    // The same distinct events (how often a band reading meets one depends on the band).
    const auto events = [](const wg2::host::ConvertReport& r) {
        std::vector<wg2::host::Damage> met;
        for (const auto& d : r.damage) met.push_back(d.damage);
        return met;
    };
    EXPECT_FALSE(events(whole).empty());
    EXPECT_EQ(events(banded), events(whole));
    EXPECT_EQ(Slurp(dir / "b.csv"), Slurp(dir / "w.csv"));
}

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
