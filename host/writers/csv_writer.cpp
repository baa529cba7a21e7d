#include "host/writers/csv_writer.hpp"

#include <algorithm>

namespace wg2::host {

namespace {

bool plainField(std::string_view field) {
    return std::none_of(field.begin(), field.end(),
                        [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

} // namespace

void appendCsvField(std::string& out, std::string_view field) {
    if (plainField(field)) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The field is kept quoted as it is written: quoting on the threads that read the bands leaves
// the one that writes them in order only copying.
std::string CsvFormat::field(const SheetHeader& sheet, Cell&& cell) const {
    std::string text =
        values_ == CsvValues::displayed ? std::move(cell.display) : cell.stored(sheet.dateBase);
    if (plainField(text)) return text;
    std::string quoted;
    appendCsvField(quoted, text);
    return quoted;
}

void CsvFormat::write(const SheetHeader&, const CellBand& band, std::uint32_t columns,
                      std::uint64_t& pending, std::string& out) {
    const std::uint32_t present = std::min(columns, band.storedColumns());
    for (std::uint32_t r = 0; r < band.rows(); ++r) {
        bool any = false;
        for (std::uint32_t c = 0; c < present && !any; ++c) any = band.has(r, c);
        if (!any) {
            ++pending;
            continue;
        }
        for (; pending > 0; --pending) {
            out.append(columns > 0 ? columns - 1 : 0, ',');
            out += "\r\n";
        }
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c != 0) out += ',';
            if (c >= present) continue;
            if (band.has(r, c)) out += band.text(r, c);
        }
        out += "\r\n";
    }
}

} // namespace wg2::host
