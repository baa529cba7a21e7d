// The web build's chart pictures: librsvg and cairo are not there, and a page decodes SVG on its
// main thread only, so the module draws none; the writers say the pictures are missing.
#include "host/writers/picture.hpp"

namespace wg2::host {

Png renderPng(const std::string&, int, int) {
    Png png;
    png.error = "this build draws no pictures";
    return png;
}

} // namespace wg2::host
