// The filter streaming a worksheet to a host that does nothing, beside the floor: the same
// file's bytes read once through the buffered reader.  Prints the ratio of the two.
#include "bench_data.h"
#include "host/block_file.hpp"
#include "host/module.hpp"
#include "interface/charfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const std::vector<uint8_t>& Sheet(int cells) {
    static std::map<int, std::vector<uint8_t>> made;
    auto& bytes = made[cells];
    if (bytes.empty()) bytes = wg2bench::MixedWorksheet(cells);
    return bytes;
}

void Floor(benchmark::State& state) {
    const auto& bytes = Sheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto block = wg2::host::openMemoryFile(bytes);
        CharFile* f = VwBlockToChar(block.get());
        unsigned sum = 0;
        for (int c; (c = xgetc(f)) >= 0;) sum += static_cast<unsigned>(c);
        benchmark::DoNotOptimize(sum);
        VwCharToBlock(f);
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The host that does nothing: it counts cells and ends at break code 2.
struct NullHost {
    uint64_t cells = 0;
    uint32_t rows = 0;
    bool ended = false;
    bool sectionEnded = false;
    static NullHost* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<NullHost*>(static_cast<uintptr_t>(u1) |
                                           static_cast<uintptr_t>(u2) << 32);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END) {
            self(u1, u2)->sectionEnded = true;
            self(u1, u2)->ended = code == BREAK_LAST_SECTION_END;
        }
        return 0;
    }
    static void Cell(const DataCell*, uint32_t u1, uint32_t u2) { ++self(u1, u2)->cells; }
    static void Text(const TextCell*, int32_t, const uint8_t*, int32_t, uint32_t u1, uint32_t u2) {
        ++self(u1, u2)->cells;
    }
    static void Sheet(const SheetInfo* info, uint32_t u1, uint32_t u2) {
        self(u1, u2)->rows = info->rows;
    }
    // The band is the sheet's rows, as a viewer showing the whole sheet asks.
    static int32_t Query(int32_t, uint32_t* answer, uint32_t u1, uint32_t u2) {
        *answer = (self(u1, u2)->rows - 1) << 16;
        return 0;
    }
};

void Stream(benchmark::State& state) {
    static wg2::host::Module module{WG2_MODULE_PATH};
    const VwRtns& t = module.rtns();
    const auto& bytes = Sheet(static_cast<int>(state.range(0)));
    uint64_t cells = 0;
    for (auto _ : state) {
        auto block = wg2::host::openMemoryFile(bytes);
        NullHost host;
        proc* p = t.VwAllocProc();
        CharFile* f = nullptr;
        t.VwLocalUp(block.get(), &f, p);
        auto word = reinterpret_cast<uintptr_t>(&host);
        t.VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p);
        t.VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&NullHost::Break), p);
        t.VwSetSoRtn(SO_DATACELL, reinterpret_cast<SoRtn>(&NullHost::Cell), p);
        t.VwSetSoRtn(SO_TEXTCELL, reinterpret_cast<SoRtn>(&NullHost::Text), p);
        t.VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&NullHost::Query), p);
        t.VwSetSoRtn(SO_SHEETINFO, reinterpret_cast<SoRtn>(&NullHost::Sheet), p);
        VwOpenInfo info{};
        t.VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p);
        while (!host.ended) {
            host.sectionEnded = false;
            t.VwStreamSection(f, p);
            while (!host.sectionEnded) t.VwStreamRead(f, p);
        }
        BlockFile* b = nullptr;
        t.VwStreamClose(f, p);
        t.VwLocalDown(f, &b, p);
        t.VwFreeProc(p);
        cells = host.cells;
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(Floor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Stream)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps each run's time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"100000", "1000000"}) {
        auto floor = reporter.seconds.find(std::string("Floor/") + size);
        auto stream = reporter.seconds.find(std::string("Stream/") + size);
        if (floor != reporter.seconds.end() && stream != reporter.seconds.end())
            std::printf("%s cells: streaming takes %.2f times the byte read\n", size,
                        stream->second / floor->second);
    }
    return 0;
}
