// Drawing a worksheet chart whose series are ranges after many cells: the time should grow
// with the sheet, not with the points times the sheet. And a chart's picture for a workbook:
// hatched bars and pie slices, the fills that cost a renderer most.
#include "bench_data.h"
#include "host/client/block_file.hpp"
#include "host/client/module.hpp"
#include "host/writers/picture.hpp"
#include "host/writers/svg_writer.hpp"
#include "host/writers/xlsx_writer.hpp"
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

// A bar chart of twelve bars in each hatch, gaps filled and clear, beside a pie of six hatched
// slices; the argument is the chart's width in drawing units (the hatches' tiles and the view
// box's corner fall on other fractions of a pixel for each).
void RenderHatchedChart(benchmark::State& state) {
    using namespace wg2::host;
    const auto width = static_cast<std::int16_t>(state.range(0));
    Chart chart;
    chart.header.bounds = {-100, 3100, width, -100};
    chart.drawing = {BackColour{0xFFFFFF}};
    const std::int16_t bar = static_cast<std::int16_t>(width / 30);
    for (std::int16_t i = 0; i < 12; ++i) {
        chart.drawing.push_back(BackMode{static_cast<std::uint16_t>(1 + i % 2)});
        chart.drawing.push_back(Brush{BRUSH_HATCHED, 0xFF0000, static_cast<std::uint16_t>(i % 6)});
        const auto left = static_cast<std::int16_t>(2 * i * bar);
        chart.drawing.push_back(Rectangle{{left, static_cast<std::int16_t>(500 + 200 * i),
                                           static_cast<std::int16_t>(left + bar), 0}});
    }
    for (std::int16_t i = 0; i < 6; ++i) {
        chart.drawing.push_back(Brush{BRUSH_HATCHED, 0x0000FF, static_cast<std::uint16_t>(i)});
        const auto right = static_cast<std::int16_t>(width - 100);
        chart.drawing.push_back(
            PieSlice{{static_cast<std::int16_t>(right - 2000), 3000, right, 1000},
                     static_cast<std::int16_t>(600 * i),
                     static_cast<std::int16_t>(600 * i + 600)});
    }
    const std::string svg = chartSvg(chart);
    Png png;
    for (auto _ : state) {
        png = renderPng(svg, kPicturePixels, kPictureMaxPixels);
        if (!png.error.empty()) state.SkipWithError(png.error.c_str());
    }
    state.counters["pixels"] = static_cast<double>(png.width) * png.height;
}

BENCHMARK(RenderHatchedChart)->Arg(4200)->Arg(5000)->Arg(8820)->Unit(benchmark::kMillisecond);

// Sixty hatched fills of a whole drawing taller than a workbook's picture may be at its width,
// made as the workbook makes it; the arguments are the drawing's width and height in drawing
// units (the picture is fitted by its height, its tiles a whole 8 pixels of it).
void RenderTallHatchedChart(benchmark::State& state) {
    using namespace wg2::host;
    const auto width = static_cast<std::int16_t>(state.range(0));
    const auto height = static_cast<std::int16_t>(state.range(1));
    Chart chart;
    chart.header.bounds = {0, height, width, 0};
    chart.drawing = {BackColour{0xFFFFFF}};
    for (std::uint16_t i = 0; i < 60; ++i) {
        chart.drawing.push_back(BackMode{static_cast<std::uint16_t>(1 + i % 2)});
        chart.drawing.push_back(Brush{BRUSH_HATCHED, 0xFF0000, static_cast<std::uint16_t>(i % 6)});
        chart.drawing.push_back(Rectangle{{0, height, width, 0}});
    }
    SvgOptions options;
    options.pixelWidth = kPicturePixels;
    options.maxPixelHeight = kPictureMaxPixels;
    const std::string svg = chartSvg(chart, options);
    Png png;
    for (auto _ : state) {
        png = renderPng(svg, kPicturePixels, kPictureMaxPixels);
        if (!png.error.empty()) state.SkipWithError(png.error.c_str());
    }
    state.counters["pixels"] = static_cast<double>(png.width) * png.height;
}

BENCHMARK(RenderTallHatchedChart)
    ->Args({1000, 2100})
    ->Args({1000, 2900})
    ->Args({1333, 3333})
    ->Args({1000, 9000})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
