// Writes the benchmark worksheet of N mixed cells:  wg2-bench-data OUT.wg2 N
// A sheet holds at most 32,767 rows of 40 cells; more cells go on to further sheets.
#include "bench_data.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Exits with 2 for bad arguments, 1 when the file cannot be written and 0 otherwise.
int main(int argc, char** argv) {
    long long cells = -1;
    if (argc == 3) {
        const char* end = argv[2] + std::strlen(argv[2]);
        const auto [at, error] = std::from_chars(argv[2], end, cells);
        // The number must fill the whole argument: "12x" parses as 12 but stops before the end.
        // With -1 put back, the range check below also catches this and a wrong argument count.
        if (error != std::errc() || at != end) cells = -1;
    }
    if (cells < 0 || cells > wg2bench::kMaxMixedCells) {
        std::fprintf(stderr,
                     "usage: wg2-bench-data OUT.wg2 CELLS\n"
                     "CELLS is a whole number up to %lld (256 sheets of %d rows of %d cells)\n",
                     wg2bench::kMaxMixedCells, wg2bench::kSheetRows, wg2bench::kMixedColumns);
        return 2;
    }
    // The cast loses nothing, as the limit checked above, 335,534,080, fits an int.
    const auto bytes = wg2bench::MixedWorksheet(static_cast<int>(cells));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees a failure of the last write.
    out.close();
    if (!out) {
        std::fprintf(stderr, "wg2-bench-data: cannot write %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    // Rounds down as MixedWorksheet does, so the message counts the cells written: 10,000,000
    // cells are 250,000 rows on 8 sheets.
    const long long rows = cells / wg2bench::kMixedColumns;
    if (rows > wg2bench::kSheetRows) {
        std::fprintf(stderr, "wg2-bench-data: %s: %lld cells on %lld sheets of up to %d rows\n",
                     argv[1], rows * wg2bench::kMixedColumns,
                     (rows + wg2bench::kSheetRows - 1) / wg2bench::kSheetRows,
                     wg2bench::kSheetRows);
    }
    return 0;
}
