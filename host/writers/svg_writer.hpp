// Charts as SVG.
#pragma once

#include "host/document/document.hpp"

#include <string>

namespace wg2::host {

struct SvgOptions {
    // Starts the ids of the hatch patterns, so that several charts can share one page.
    std::string idPrefix = "wg2";
    // A file of its own: the XML declaration and the namespace. Inline in HTML: neither.
    bool standalone = true;
    // The width the picture is shown at; the height follows the drawing's proportions.
    double pixelWidth = 800;
    // The height the picture may take at the most (0: no bound): a drawing taller than that
    // at pixelWidth is shown that high and narrower, and its pixel is a pixel of that height.
    double maxPixelHeight = 0;
};

// The chart's drawing as one <svg> element (see svg_writer.cpp for how each operation is drawn).
std::string chartSvg(const Chart& chart, const SvgOptions& options = {});

// "#rrggbb" of a host colour.
std::string cssColour(Colour colour);

// Text escaped for XML character data and attribute values; the control characters XML cannot
// hold become their control pictures (see withControlPictures).
std::string xmlEscape(std::string_view text);

} // namespace wg2::host
