// Worksheets for the benchmarks, written with the fixture writer.
#pragma once

#include <cstdint>
#include <vector>

namespace wg2bench {

// A worksheet of about `cells` cells in 40 columns with a realistic mix: number runs of packed
// and 10-byte values with gaps, texts, formulas with numeric and string results, and several
// formats.
std::vector<uint8_t> MixedWorksheet(int cells);

} // namespace wg2bench
