// Worksheets for the benchmarks, written with the fixture writer.
#pragma once

#include <cstdint>
#include <vector>

namespace wg2bench {

// A worksheet of about `cells` cells in 40 columns with a realistic mix: number runs of packed
// and 10-byte values with gaps, texts, formulas with numeric and string results, and several
// formats.
std::vector<uint8_t> MixedWorksheet(int cells);

// A worksheet whose chart's series are ranges after `cellsBefore` cells: the chart (a line
// chart of 3 series of `points` points each, with category labels) stands in the last columns.
std::vector<uint8_t> ChartAfterCells(int cellsBefore, int points);

} // namespace wg2bench
