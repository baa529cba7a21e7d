// Charts as PNG pictures, rendered from their SVG by rsvg-convert (Debian librsvg2-bin).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wg2::host {

// The program that renders: $WG2_RSVG_CONVERT when set, else rsvg-convert from the PATH.
std::string pngRenderer();

struct Png {
    std::vector<std::uint8_t> bytes; // empty when it could not be made
    std::string error;               // why not, as a sentence part
};

// Renders `svg` `pixelWidth` pixels wide. Safe to call from several threads.
Png renderPng(const std::string& svg, int pixelWidth);

} // namespace wg2::host
