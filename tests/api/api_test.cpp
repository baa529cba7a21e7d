// The public interface (include/wg2/wg2.hpp) over the real module: a sheet's table agrees with
// its cells wherever the bands it is read in meet, and the errors say what the file is. The
// Python tests go further; these also run under the sanitizers, which the Python module cannot.
#include "wg2/wg2.hpp"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using wg2fix::Worksheet;

wg2::OpenOptions Options() {
    wg2::OpenOptions options;
    options.module = WG2_MODULE_PATH;
    return options;
}

// 14 columns of 8,000 rows (more than 65,536 positions, so read in bands): numbers; numbers then
// texts; dates in the first rows only; a column with one text in its last row.
std::vector<std::uint8_t> LargeMixed() {
    Worksheet w;
    w.formatGroup(0, {{}, {.code = 601}});
    for (int c = 0; c < 11; ++c) {
        std::vector<std::optional<double>> column;
        for (int r = 0; r < 8000; ++r) column.emplace_back(r * 0.5 + c);
        w.numbers({0, c, 0}, column);
    }
    std::vector<std::optional<double>> numbers, dates;
    for (int r = 0; r < 8000; ++r) {
        numbers.emplace_back(r < 5000 ? std::optional<double>(r) : std::nullopt);
        if (r >= 5000) w.text({0, 11, r}, "t" + std::to_string(r));
        if (r < 300) dates.emplace_back(36526 + r);
    }
    w.numbers({0, 11, 0}, numbers);
    w.numbers({0, 12, 0}, dates, {0, 1});
    w.text({0, 13, 7999}, "last");
    return w.build();
}

// The value a table holds at a row of a column, as text, "" for empty.
std::string At(const wg2::TableColumn& column, std::size_t row) {
    switch (column.kind) {
    case wg2::TableColumn::Kind::number:
        return std::isnan(column.numbers[row]) ? "" : "n" + std::to_string(column.numbers[row]);
    case wg2::TableColumn::Kind::datetime:
        return column.times[row] == wg2::TableColumn::kNoTime
                   ? ""
                   : "d" + std::to_string(column.times[row] / 86'400'000'000'000);
    case wg2::TableColumn::Kind::time:
        return column.times[row] == wg2::TableColumn::kNoTime
                   ? ""
                   : "h" + std::to_string(column.times[row] / 1'000'000);
    case wg2::TableColumn::Kind::object:
        break;
    }
    const auto& v = column.values[row];
    if (const auto* d = std::get_if<double>(&v)) return "n" + std::to_string(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return "t" + *s;
    if (std::holds_alternative<wg2::Moment>(v)) return "moment";
    if (std::holds_alternative<wg2::TimeOfDay>(v)) return "time";
    return "";
}

std::string Expected(const wg2::Cell& cell) {
    switch (cell.kind) {
    case wg2::CellKind::number:
        return "n" + std::to_string(cell.number);
    case wg2::CellKind::date:
        return "d" + std::to_string(static_cast<long long>(cell.number) - 25569); // from 1970
    case wg2::CellKind::text:
        return "t" + cell.text;
    case wg2::CellKind::error:
        break;
    }
    return "tERR";
}

TEST(PublicInterface, TableOfALargeSheetReadInBandsHoldsEveryCellOnce) {
    const auto doc = wg2::Document::open(LargeMixed(), "large", Options());
    const wg2::Sheet sheet = doc.sheets().at(0);
    const wg2::Table table = sheet.table();
    ASSERT_EQ(table.rows, 8000u);
    ASSERT_EQ(table.columns.size(), 14u);
    using Kind = wg2::TableColumn::Kind;
    EXPECT_EQ(table.columns[0].kind, Kind::number);
    EXPECT_EQ(table.columns[11].kind, Kind::object); // numbers in the first bands, texts after
    EXPECT_EQ(table.columns[12].kind, Kind::datetime);
    EXPECT_EQ(table.columns[13].kind, Kind::object);
    std::size_t filled = 0;
    for (const auto& column : table.columns) {
        for (std::size_t r = 0; r < table.rows; ++r) filled += !At(column, r).empty();
    }
    const auto cells = sheet.cells();
    EXPECT_EQ(filled, cells.size());
    for (const wg2::Cell& cell : cells) {
        // the object column's numbers stay numbers, and its texts texts
        ASSERT_EQ(At(table.columns[cell.column], cell.row), Expected(cell)) << cell.ref();
    }
}

TEST(PublicInterface, HeaderRowNamesTheColumnsAndTheRowsAfterItAreTheTable) {
    Worksheet w;
    w.text({0, 0, 0}, "name").text({0, 1, 0}, "size");
    w.text({0, 0, 1}, "a").text({0, 0, 2}, "b");
    w.numbers({0, 1, 1}, {1, 2});
    const auto doc = wg2::Document::open(w.build(), "small", Options());
    const wg2::Table table = doc.sheets().at(0).table(wg2::Values::stored, 0);
    ASSERT_EQ(table.rows, 2u);
    EXPECT_EQ(table.columns.at(0).name, "name");
    EXPECT_EQ(table.columns.at(1).name, "size");
    EXPECT_EQ(At(table.columns[0], 1), "tb");
    EXPECT_EQ(At(table.columns[1], 0), "n" + std::to_string(1.0));
    const wg2::Table shown = doc.sheets().at(0).table(wg2::Values::displayed);
    EXPECT_EQ(shown.columns.at(1).kind, wg2::TableColumn::Kind::object);
    EXPECT_EQ(At(shown.columns[1], 2), "t2");
}

TEST(PublicInterface, ErrorsSayWhatTheFileIs) {
    const std::string text = "Quarterly figures\n";
    EXPECT_THROW(wg2::Document::open({text.begin(), text.end()}, "notes.txt", Options()),
                 wg2::NotLotusError);
    Worksheet locked;
    locked.password(0x1234).text({0, 0, 0}, "secret");
    try {
        wg2::Document::open(locked.build(), "locked.wg2", Options());
        FAIL() << "opened a protected file";
    } catch (const wg2::ProtectedError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "locked.wg2: password-protected; nothing of it was decoded");
    }
    EXPECT_THROW(wg2::Document::open("/nonexistent/a.wg2", Options()), wg2::Error);
}

// A file that cannot be opened says why as the system does, for a caller to tell the cases
// apart (the Python module raises FileNotFoundError, IsADirectoryError, PermissionError).
TEST(PublicInterface, FileErrorsCarryTheSystemsReason) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("wg2-api-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto locked = folder / "locked.wg2";
    std::ofstream(locked) << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;
    const std::pair<std::filesystem::path, std::errc> cases[] = {
        {folder / "missing.wg2", std::errc::no_such_file_or_directory},
        {folder, std::errc::is_a_directory},
        {locked, std::errc::permission_denied},
    };
    for (const auto& [path, why] : cases) {
        if (root && why == std::errc::permission_denied) continue; // root reads it
        try {
            wg2::Document::open(path, Options());
            ADD_FAILURE() << "opened " << path;
        } catch (const wg2::FileError& e) {
            EXPECT_EQ(e.code(), why) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(path.string() + ": ", 0), 0u) << e.what();
        }
    }
    std::filesystem::remove_all(folder);
}

// A table of some rows holds what the whole table holds at those rows, read in bands or not,
// with the header row's names wherever it is; a column of times of day is of kind time.
TEST(PublicInterface, TableOfSomeRowsIsThatSliceOfTheWholeTable) {
    const auto doc = wg2::Document::open(LargeMixed(), "large", Options());
    const wg2::Sheet sheet = doc.sheets().at(0);
    const wg2::Table whole = sheet.table();
    struct Case {
        std::optional<std::uint32_t> header, first, rows;
        std::uint32_t start, count;
    };
    const Case cases[] = {
        {{}, {}, 10, 0, 10},     {{}, 7990, {}, 7990, 10}, {{}, 100, 7000, 100, 7000},
        {0, {}, 5, 1, 5},        {3, 4000, 20, 4000, 20},  {{}, 7999, 50, 7999, 1},
        {{}, 8000, {}, 8000, 0}, {{}, {}, 0, 0, 0},        {5000, 6000, 2, 6000, 2},
    };
    for (const Case& c : cases) {
        wg2::TableOptions options;
        options.header = c.header;
        options.firstRow = c.first;
        options.rows = c.rows;
        const wg2::Table part = sheet.table(options);
        ASSERT_EQ(part.rows, c.count) << c.start;
        // The columns up to the last one used in the rows read (and the header row).
        ASSERT_LE(part.columns.size(), whole.columns.size());
        for (std::size_t k = part.columns.size(); k < whole.columns.size(); ++k) {
            for (std::size_t r = 0; r < part.rows; ++r) {
                ASSERT_EQ(At(whole.columns[k], c.start + r), "") << k << " " << c.start + r;
            }
        }
        if (c.count > 0 && c.start + c.count == 8000) {
            EXPECT_EQ(part.columns.size(), whole.columns.size());
        }
        const wg2::Table named = sheet.table(wg2::Values::stored, c.header);
        for (std::size_t k = 0; k < part.columns.size(); ++k) {
            EXPECT_EQ(part.columns[k].name, named.columns[k].name) << c.start;
            for (std::size_t r = 0; r < part.rows; ++r) {
                const std::string got = At(part.columns[k], r);
                const std::string want = At(whole.columns[k], c.start + r);
                // a column of one kind in these rows may be of another in the whole
                if (got.empty() || want.empty() || got[0] == want[0]) {
                    ASSERT_EQ(got, want) << k << " " << c.start + r;
                }
            }
        }
    }
    Worksheet w;
    w.formatGroup(0, {{}, {.code = 601}, {.code = 606}});
    w.numbers({0, 0, 0}, {0.5, 0.25, std::nullopt, 0.75}, {0, 2});
    w.numbers({0, 1, 0}, {0.5, 1.25}, {0, 2}); // a day past the base: no time of day
    const auto times = wg2::Document::open(w.build(), "times", Options()).sheets().at(0).table();
    using Kind = wg2::TableColumn::Kind;
    EXPECT_EQ(times.columns.at(0).kind, Kind::time);
    EXPECT_EQ(At(times.columns[0], 0), "h" + std::to_string(12 * 3600 * 1000));
    EXPECT_EQ(At(times.columns[0], 1), "h" + std::to_string(6 * 3600 * 1000));
    EXPECT_EQ(At(times.columns[0], 2), "");
    EXPECT_EQ(times.columns.at(1).kind, Kind::datetime);
}

// The outline is read once, when first needed, also when threads ask for it at once; a table of
// some rows needs none.
TEST(PublicInterface, OutlineReadOnceWhateverThreadAsksFirst) {
    const auto doc = wg2::Document::open(LargeMixed(), "large", Options());
    const wg2::Sheet sheet = doc.sheets().at(0);
    wg2::TableOptions some;
    some.rows = 3;
    EXPECT_EQ(sheet.table(some).rows, 3u);
    std::vector<std::string> ranges(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        threads.emplace_back([&, i] { ranges[i] = sheet.usedRange() + " " + doc.status(); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : ranges) EXPECT_EQ(r, "A1:N8000 complete");
    EXPECT_EQ(sheet.cellCount(), sheet.cells().size());
}

// A damaged document tells each distinct event once, with how often it was met, in the words of
// `wg2 info`.
TEST(PublicInterface, DamageOncePerEventWithItsCount) {
    Worksheet w;
    for (int c = 0; c < 4; ++c) w.text({0, c, 0}, "head").numbers({0, c, 1}, {1, 2, 3});
    w.truncateAt(w.offsetOfCell({0, 2, 1}) + 7);
    const auto doc = wg2::Document::open(w.build(), "cut.wg2", Options());
    EXPECT_EQ(doc.status(), "partial");
    ASSERT_FALSE(doc.damage().empty());
    std::size_t met = 0;
    for (std::size_t i = 0; i < doc.damage().size(); ++i) {
        const wg2::Damage& d = doc.damage()[i];
        met += d.count;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(doc.damage()[j].section == d.section && doc.damage()[j].reason == d.reason)
                << d.text;
        }
        EXPECT_EQ(d.text.rfind(d.what + " in ", 0), 0u) << d.text;
        EXPECT_EQ(d.text.find(" times") != std::string::npos, d.count > 1) << d.text;
        EXPECT_NE(doc.infoJson().find("\"text\":\"" + d.text + "\""), std::string::npos) << d.text;
    }
    EXPECT_GT(met, doc.damage().size()) << "the cut is met more than once";
}

// The interrupt check is asked all through every reading of a document, and what it throws ends
// the reading at once and comes out as it was thrown (not as a wg2::Error naming the file).
TEST(PublicInterface, InterruptCheckEndsEveryReadingWithWhatItThrows) {
    struct Interrupt : std::runtime_error {
        Interrupt() : std::runtime_error("interrupted") {}
    };
    std::size_t asked = 0, stopFrom = SIZE_MAX;
    std::mutex mutex; // a table's bands are read on several threads
    wg2::OpenOptions options = Options();
    options.interruptCheck = [&] {
        std::lock_guard lock(mutex);
        if (++asked >= stopFrom) throw Interrupt();
    };
    const auto doc = wg2::Document::open(LargeMixed(), "large", options);
    // 112,000 positions: asked about once for every 4,096 of them, as the outline reads them.
    EXPECT_EQ(doc.status(), "complete");
    EXPECT_GT(asked, 20u) << "asked as the outline was read";
    const wg2::Sheet sheet = doc.sheets().at(0);
    const struct {
        const char* reading;
        std::function<void()> read;
    } readings[] = {
        {"open", [&] { wg2::Document::open(LargeMixed(), "large", options).status(); }},
        {"cells", [&] { sheet.cells(); }},
        {"table", [&] { sheet.table(); }},
        {"info", [&] { doc.infoJson(); }},
    };
    for (const auto& r : readings) {
        stopFrom = asked + 3;
        EXPECT_THROW(r.read(), Interrupt) << r.reading;
        // Each band's reading ends at its next check.
        EXPECT_LE(asked, stopFrom + 8) << r.reading;
    }
    stopFrom = SIZE_MAX;
    EXPECT_EQ(sheet.cells().size(), doc.sheets().at(0).cellCount()) << "read whole again";
}

} // namespace
