// Drawing a worksheet chart whose series are ranges after many cells: the time should grow
// with the sheet, not with the points times the sheet.
#include "bench_data.h"
#include "host/client/block_file.hpp"
#include "host/client/module.hpp"
#include "null_host.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

const std::vector<uint8_t>& Book(int cellsBefore) {
    static std::map<int, std::vector<uint8_t>> made;
    auto& bytes = made[cellsBefore];
    if (bytes.empty()) bytes = wg2bench::ChartAfterCells(cellsBefore, 200);
    return bytes;
}

void DrawChartAfterCells(benchmark::State& state) {
    static wg2::host::Module module{WG2_MODULE_PATH};
    const VwRtns& t = module.rtns();
    const auto& bytes = Book(static_cast<int>(state.range(0)));
    uint64_t items = 0;
    for (auto _ : state) {
        // No rows of the sheets are asked for, so that only the chart costs time.
        wg2bench::NullHost host;
        host.noRows = true;
        host.read(t, bytes);
        items = host.items;
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["cells before"] = static_cast<double>(state.range(0));
}

BENCHMARK(DrawChartAfterCells)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
