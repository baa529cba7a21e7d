// The filter streaming a worksheet to a host that does nothing, beside the floor: the same
// file's bytes read once through the buffered reader.  Prints the ratio of the two.
#include "bench_data.h"
#include "host/block_file.hpp"
#include "host/module.hpp"
#include "interface/charfile.h"
#include "null_host.h"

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
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Stream(benchmark::State& state) {
    static wg2::host::Module module{WG2_MODULE_PATH};
    const VwRtns& t = module.rtns();
    const auto& bytes = Sheet(static_cast<int>(state.range(0)));
    uint64_t cells = 0;
    for (auto _ : state) {
        wg2bench::NullHost host;
        host.read(t, bytes);
        cells = host.cells;
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells),
                                                   benchmark::Counter::kIsIterationInvariantRate);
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
