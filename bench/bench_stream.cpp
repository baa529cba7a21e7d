// The filter streaming a worksheet to a host that does nothing, beside the floor: the same
// file's bytes read once through the buffered reader.  Prints the ratio of the two.
#include "bench_data.h"
#include "host/client/block_file.hpp"
#include "host/client/module.hpp"
#include "interface/charfile.h"
#include "null_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& Sheet(int cells) {
    static std::map<int, std::vector<uint8_t>> made;
    auto& bytes = made[cells];
    if (bytes.empty()) bytes = wg2bench::MixedWorksheet(cells);
    return bytes;
}

// Every benchmark carries the same counters (the CSV output needs that): cells and cells/s.
void CountCells(benchmark::State& state, double cells) {
    state.counters["cells/s"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cells"] = cells;
}

// The module built beside the benchmark, or the one WG2_BENCH_MODULE names (another build's,
// to run the two side by side).
const wg2::host::Module& Module() {
    static const wg2::host::Module module{[] {
        const char* other = std::getenv("WG2_BENCH_MODULE");
        return std::string(other != nullptr && *other != '\0' ? other : WG2_MODULE_PATH);
    }()};
    return module;
}

void FloorOf(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        auto block = wg2::host::openMemoryFile(bytes);
        CharFile* f = VwBlockToChar(block.get());
        unsigned sum = 0;
        for (int c; (c = xgetc(f)) >= 0;) sum += static_cast<unsigned>(c);
        benchmark::DoNotOptimize(sum);
        VwCharToBlock(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Floor(benchmark::State& state) {
    FloorOf(state, Sheet(static_cast<int>(state.range(0))));
    CountCells(state, static_cast<double>(state.range(0)));
}

void StreamOf(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    const VwRtns& t = Module().rtns();
    uint64_t cells = 0;
    for (auto _ : state) {
        wg2bench::NullHost host;
        host.read(t, bytes);
        cells = host.cells;
    }
    CountCells(state, static_cast<double>(cells));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Stream(benchmark::State& state) {
    StreamOf(state, Sheet(static_cast<int>(state.range(0))));
}

// Opening alone: the file map's walk, with sheet 0's beside it, and the sheet's section asked
// for no row, as every band reading of a large sheet begins.
void Open(benchmark::State& state) {
    const VwRtns& t = Module().rtns();
    const auto& bytes = Sheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        wg2bench::NullHost host;
        host.noRows = true;
        host.read(t, bytes);
    }
    CountCells(state, static_cast<double>(state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(Floor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Stream)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Open)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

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

// The worksheet files named in WG2_BENCH_FILES (separated by spaces), for the same pair under
// their file names: "Floor/NAME" and "Stream/NAME".
std::vector<std::string> FileBenchmarks() {
    std::vector<std::string> names;
    const char* list = std::getenv("WG2_BENCH_FILES");
    if (list == nullptr) return names;
    std::istringstream in(list);
    for (std::string path; in >> path;) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "bench_stream: cannot read %s\n", path.c_str());
            continue;
        }
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>());
        const std::string name = std::filesystem::path(path).filename().string();
        wg2bench::NullHost host;
        host.read(Module().rtns(), *bytes);
        const auto cells = static_cast<double>(host.cells);
        benchmark::RegisterBenchmark(("Floor/" + name).c_str(), [bytes,
                                                                 cells](benchmark::State& s) {
            FloorOf(s, *bytes);
            CountCells(s, cells);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Stream/" + name).c_str(), [bytes](benchmark::State& s) {
            StreamOf(s, *bytes);
        })->Unit(benchmark::kMillisecond);
        names.push_back(name);
    }
    return names;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> sizes = {"100000", "1000000"}; // cells of the mixed worksheet
    for (const std::string& name : FileBenchmarks()) sizes.push_back(name);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& size : sizes) {
        auto floor = reporter.seconds.find("Floor/" + size);
        auto stream = reporter.seconds.find("Stream/" + size);
        if (floor != reporter.seconds.end() && stream != reporter.seconds.end())
            std::printf("%s: streaming takes %.2f times the byte read\n", size.c_str(),
                        stream->second / floor->second);
    }
    return 0;
}
