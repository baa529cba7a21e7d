#include "host/writers/csv_writer.hpp"

#include <algorithm>

namespace wg2::host {

void appendCsvField(std::string& out, std::string_view field) {
    const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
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

std::string CsvFormat::field(const SheetHeader& sheet, Cell&& cell) const {
    return values_ == CsvValues::displayed ? std::move(cell.display) : cell.stored(sheet.dateBase);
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
            if (band.has(r, c)) appendCsvField(out, band.text(r, c));
        }
        out += "\r\n";
    }
}

} // namespace wg2::host
