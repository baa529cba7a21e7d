// Charts as SVG.
#pragma once

#include "host/document/document.hpp"

#include <optional>
#include <string>

namespace wg2::host {

struct SvgOptions {
    // Starts the ids of the hatch patterns, so that several charts can share one page.
    std::string idPrefix = "wg2";
    // A file of its own: the XML declaration and the namespace. Inline in HTML: neither.
    bool standalone = true;
    // The width the picture is shown at; the height follows the drawing's proportions. 0: wide
    // enough that its smallest text is kLegibleTextPixels high (see legibleWidth).
    double pixelWidth = 0;
    // The height the picture may take at the most (0: no bound): a drawing taller than that
    // at its width is shown that high and narrower, and its pixel is a pixel of that height.
    double maxPixelHeight = 0;
};

// A chart is shown at least this wide, and wider until its smallest text is this many pixels
// high, but no wider than kMostShownPixels: a drawing 3,400 units across with labels 25 units
// high, shown 800 pixels wide, had labels 6 pixels high. The coordinates stay the drawing's.
inline constexpr double kLeastShownPixels = 800;
inline constexpr double kLegibleTextPixels = 11;
inline constexpr double kMostShownPixels = 4000;

// The width to show a drawing `units` wide whose smallest text is `smallestText` units high
// (none: it has no text).
double legibleWidth(double units, std::optional<double> smallestText);

// The height of the smallest text the chart draws, in its units; none when it draws none.
std::optional<double> smallestText(const Chart& chart);

// The chart's drawing as one <svg> element (see svg_writer.cpp for how each operation is drawn).
std::string chartSvg(const Chart& chart, const SvgOptions& options = {});

// "#rrggbb" of a host colour.
std::string cssColour(Colour colour);

// Text escaped for XML character data and attribute values; the control characters XML cannot
// hold become their control pictures (see withControlPictures).
std::string xmlEscape(std::string_view text);

} // namespace wg2::host
