/*
 * Builds synthetic worksheets in memory from arithmetic on row and column numbers, so the same
 * arguments give the same cells on every run. Both builders fill a fixture worksheet column by
 * column and return the bytes of its build call. The mixed one splits its rows over sheets and
 * hands each sheet a running row offset, so values carry on from sheet to sheet instead of
 * repeating. The chart one writes filler columns first, then the labels and series its chart
 * refers to.
 */
#include "bench_data.h"

#include "fixture.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace wg2bench {

namespace {

// The rows [base, base + rows) of the mix as sheet `sheet`, in its rows 0 to rows - 1.
void MixedSheet(wg2fix::Worksheet& w, int sheet, int base, int rows) {
    for (int c = 0; c < 20; ++c) {
        std::vector<std::optional<double>> column(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            int k = (base + r) * 7 + c * 13;
            // 7 and 97 share no factor, so a column has one gap in any 97 successive rows; k = 0
            // makes the very first cell one.
            if (k % 97 == 0) continue; // a gap now and then
            // Even columns hold whole numbers below 10000, odd ones fractions: row 1 of column 1
            // has k = 20 and gets 2.501.
            column[static_cast<size_t>(r)] = c % 2 == 0 ? double(k % 10000) : k * 0.125 + 0.001;
        }
        w.numbers({sheet, c, 0}, column, {0, static_cast<uint8_t>(1 + c % 4)});
    }
    for (int c = 20; c < 28; ++c)
        for (int r = 0; r < rows; ++r)
            w.text({sheet, c, r}, "item " + std::to_string((base + r) * 3 + c),
                   {0, static_cast<uint8_t>(c % 2 ? 5 : 0)});
    for (int c = 28; c < 36; ++c)
        for (int r = 0; r < rows; ++r) {
            const int g = base + r;
            if (c == 35 && g % 4 == 0)
                w.formulaText({sheet, c, r}, "ok");
            else
                w.formula({sheet, c, r}, g * 1.5 + c, {0, static_cast<uint8_t>(1 + g % 3)});
        }
    for (int c = 36; c < kMixedColumns; ++c) {
        std::vector<std::optional<double>> column(static_cast<size_t>(rows));
        // Starts at the first row whose running number divides by 3, so the pattern crosses sheets
        // unbroken: base 32767 leaves 1, so r starts at 2, holding 32769.
        for (int r = (3 - base % 3) % 3; r < rows; r += 3)
            column[static_cast<size_t>(r)] = base + r;
        w.numbers({sheet, c, 0}, column);
    }
}

} // namespace

std::vector<uint8_t> MixedWorksheet(int cells, int sheetRows) {
    if (cells < 0 || cells > kMaxMixedCells || sheetRows < 1 || sheetRows > kSheetRows)
        throw std::invalid_argument(
            "a mixed worksheet holds 256 sheets of 32,767 rows of 40 cells");
    // Rounds down to whole rows; fewer than 40 cells leave no row, but still one sheet.
    const int rows = cells / kMixedColumns;
    const int sheets = std::max(1, (rows + sheetRows - 1) / sheetRows);
    // A small sheetRows can get here with an allowed cell count: 40,000 cells at one row a sheet
    // need 1000 sheets.
    if (sheets > kMaxSheets) throw std::invalid_argument("a worksheet holds 256 sheets");
    wg2fix::Worksheet w;
    // MixedSheet picks these six entries by position, 0 to 5, so their order matters.
    w.formatGroup(0, {{},
                      {.code = 302, .valueAlign = 4},
                      {.code = 3},
                      {.code = 402},
                      {.code = 601},
                      {.textAlign = 3, .attributes = 1}});
    for (int sheet = 0; sheet < sheets; ++sheet) {
        const int base = sheet * sheetRows;
        MixedSheet(w, sheet, base, std::min(sheetRows, rows - base));
    }
    return w.build();
}

std::vector<uint8_t> ChartAfterCells(int cellsBefore, int points) {
    wg2fix::Worksheet w;
    constexpr int ROWS = 20000;
    int columns = (cellsBefore + ROWS - 1) / ROWS;
    for (int c = 0; c < columns; ++c) {
        // The last column takes the remainder: 50,000 cells make columns of 20,000, 20,000 and
        // 10,000 rows.
        int rows = cellsBefore - c * ROWS < ROWS ? cellsBefore - c * ROWS : ROWS;
        std::vector<std::optional<double>> column(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) column[static_cast<size_t>(r)] = (r * 7 + c) % 1000;
        w.numbers({0, c, 0}, column);
    }
    const int labels = columns, first = columns + 1;
    for (int r = 0; r < points; ++r) w.text({0, labels, r}, "p" + std::to_string(r));
    for (int s = 0; s < 3; ++s) {
        std::vector<std::optional<double>> values(static_cast<size_t>(points));
        // The factors 3, 4 and 5 make the series differ; values stay between 0.5 and 49.5.
        for (int r = 0; r < points; ++r) values[static_cast<size_t>(r)] = (r * (s + 3)) % 50 + 0.5;
        w.numbers({0, first + s, 0}, values);
    }
    w.chartSettings({.chartNumber = 1, .chartType = 1});
    // Range ends are inclusive, hence points - 1.
    w.chartCategoryRange(1, {0, labels, 0}, {0, labels, points - 1});
    for (int s = 0; s < 3; ++s)
        w.chartSeriesRange(1, s, {0, first + s, 0}, {0, first + s, points - 1});
    return w.build();
}

} // namespace wg2bench
