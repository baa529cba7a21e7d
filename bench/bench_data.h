// Worksheets for the benchmarks, written with the fixture writer.
#pragma once

#include <cstdint>
#include <vector>

namespace wg2bench {

// The most rows a sheet holds (a row is stored plus one in a signed 16-bit field), and the most
// sheets of a worksheet.
inline constexpr int kSheetRows = 32767;
inline constexpr int kMaxSheets = 256;
inline constexpr int kMixedColumns = 40;
// The most cells MixedWorksheet writes: 256 full sheets.
inline constexpr long long kMaxMixedCells = 1LL * kMixedColumns * kSheetRows * kMaxSheets;

// A worksheet of about `cells` cells (a multiple of 40, at most kMaxMixedCells) in 40 columns
// with a realistic mix: number runs of packed and 10-byte values with gaps, texts, formulas
// with numeric and string results, and several formats. A sheet takes at most `sheetRows`
// rows; the cells beyond go on to the next sheets, each with the same mix (10,000,000 cells are
// 7 sheets of 32,767 rows and one of 20,631).
std::vector<uint8_t> MixedWorksheet(int cells, int sheetRows = kSheetRows);

// A worksheet whose chart's series are ranges after `cellsBefore` cells: the chart (a line
// chart of 3 series of `points` points each, with category labels) stands in the last columns.
std::vector<uint8_t> ChartAfterCells(int cellsBefore, int points);

} // namespace wg2bench
