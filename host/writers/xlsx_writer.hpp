// A document as an XLSX workbook (libxlsxwriter). The workbook is built whole before it is
// written, so it needs the whole document.
#pragma once

#include "host/document/document.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace wg2::host {

// Whether this build writes XLSX at all.
bool xlsxAvailable();

// Writes the workbook to `path`; throws OutputError. Returns what could not be kept, one
// sentence part each (a chart whose picture could not be rendered, a text cut to the 32767
// characters a cell holds). The cells' display texts are not read: a number goes out as its
// value with its number format, so the document is collected without display texts.
std::vector<std::string> writeXlsx(const std::filesystem::path& path, const Document& document);

} // namespace wg2::host
