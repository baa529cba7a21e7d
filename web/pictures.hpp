// The chart pictures of the web build: the page draws them (a browser decodes SVG on its main
// thread only, and the writers ask for pictures as they write), so a conversion that needs
// pictures is run twice: the first notes what it asked for, the page draws those and gives them,
// and the second finds them.
#pragma once

#include "host/writers/picture.hpp"

#include <string>
#include <vector>

namespace wg2::web {

struct PictureAsked {
    std::string svg;
    int maxWidth = 0, maxHeight = 0;
};

// The pictures asked for and not given since the last call, which forgets them.
std::vector<PictureAsked> takeAsked();
// A picture the page drew of `svg` within maxWidth by maxHeight pixels (its PNG and size).
void give(const PictureAsked& asked, host::Png png);
// Forgets every picture given (a new file).
void forgetGiven();

} // namespace wg2::web
