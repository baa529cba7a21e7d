// A document as one self-contained HTML page: a list of its sections to jump between, each
// sheet as a table, each chart as inline SVG. The page needs the whole document (a table is
// laid out row by row, and the filter delivers a sheet column by column).
#pragma once

#include "host/document/document.hpp"

#include <ostream>
#include <string>

namespace wg2::host {

struct HtmlOptions {
    std::string title;  // the file's name
    std::string status; // shown when the document is damaged
};

void writeHtml(std::ostream& out, const Document& document, const HtmlOptions& options);

} // namespace wg2::host
