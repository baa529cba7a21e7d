// Drawing a worksheet chart whose series are ranges after many cells: the time should grow
// with the sheet, not with the points times the sheet.
#include "bench_data.h"
#include "host/block_file.hpp"
#include "host/module.hpp"

#include <benchmark/benchmark.h>

#include <map>

namespace {

const std::vector<uint8_t>& Book(int cellsBefore) {
    static std::map<int, std::vector<uint8_t>> made;
    auto& bytes = made[cellsBefore];
    if (bytes.empty()) bytes = wg2bench::ChartAfterCells(cellsBefore, 200);
    return bytes;
}

// A host that asks for no rows of the sheets, so that only the chart costs time, and counts
// the drawing items.
struct ChartHost {
    uint64_t items = 0;
    bool ended = false, sectionEnded = false;
    static ChartHost* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<ChartHost*>(static_cast<uintptr_t>(u1) |
                                            static_cast<uintptr_t>(u2) << 32);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END) {
            self(u1, u2)->sectionEnded = true;
            self(u1, u2)->ended = code == BREAK_LAST_SECTION_END;
        }
        return 0;
    }
    static int32_t Query(int32_t, uint32_t* answer, uint32_t, uint32_t) {
        *answer = 1; // rows 1 to 0: none
        return 0;
    }
    static void Item(int32_t, int32_t, const void*, uint32_t u1, uint32_t u2) { ++self(u1, u2)->items; }
};

void DrawChartAfterCells(benchmark::State& state) {
    static wg2::host::Module module{WG2_MODULE_PATH};
    const VwRtns& t = module.rtns();
    const auto& bytes = Book(static_cast<int>(state.range(0)));
    uint64_t items = 0;
    for (auto _ : state) {
        auto block = wg2::host::openMemoryFile(bytes);
        ChartHost host;
        proc* p = t.VwAllocProc();
        CharFile* f = nullptr;
        t.VwLocalUp(block.get(), &f, p);
        auto word = reinterpret_cast<uintptr_t>(&host);
        t.VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p);
        t.VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&ChartHost::Break), p);
        t.VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&ChartHost::Query), p);
        t.VwSetSoRtn(SO_DRAWITEM, reinterpret_cast<SoRtn>(&ChartHost::Item), p);
        VwOpenInfo info{};
        t.VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p);
        while (!host.ended) {
            host.sectionEnded = false;
            t.VwStreamSection(f, p);
            while (!host.sectionEnded) t.VwStreamRead(f, p);
        }
        BlockFile* b = nullptr;
        t.VwLocalDown(f, &b, p);
        t.VwFreeProc(p);
        items = host.items;
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["cells before"] = static_cast<double>(state.range(0));
}

BENCHMARK(DrawChartAfterCells)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
