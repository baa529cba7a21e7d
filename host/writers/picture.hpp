// Charts as PNG pictures, rendered from their SVG in this process by librsvg and cairo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wg2::host {

struct Png {
    std::vector<std::uint8_t> bytes; // empty when it could not be made
    int width = 0, height = 0;       // in pixels
    std::string error;               // why not, as a sentence part
};

// Renders `svg` with its proportions as large as fits `maxWidth` by `maxHeight` pixels: as wide
// as that unless it is taller than the box's proportions. Safe to call from several threads.
Png renderPng(const std::string& svg, int maxWidth, int maxHeight);

// What the writers that embed pictures call; tests give one that fails.
using PictureRenderer = std::function<Png(const std::string& svg, int maxWidth, int maxHeight)>;

} // namespace wg2::host
