// The inputs the fuzz targets keep (fuzz/regressions/<target>/) read to their end within the
// bounds, keep the calling contract, and deliver the same content straight and with stops,
// with and without checkpoints: the fuzz targets' own checks, run by the ordinary tests.
#include "fuzz/inproc_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> Corpus(const char* target) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(WG2_FUZZ_REGRESSIONS) / target))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzRegressions, EveryKeptInputReadsTheSameWithStops) {
    struct Target {
        const char* name;
        std::int16_t filterId;
    };
    for (const Target t :
         {Target{"fuzz_worksheet", VW_FILTER_WORKSHEET}, Target{"fuzz_chart", VW_FILTER_CHART}}) {
        const auto files = Corpus(t.name);
        EXPECT_FALSE(files.empty()) << t.name;
        for (const fs::path& file : files) {
            const auto bytes = Bytes(file);
            EXPECT_EQ(wg2fuzz::CheckDocument(bytes, t.filterId), "") << file;
        }
    }
}

} // namespace
