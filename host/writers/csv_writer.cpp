#include "host/writers/csv_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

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
void CsvFormat::appendField(const SheetHeader& sheet, Cell&& cell, std::string& out) const {
    const std::size_t at = out.size();
    if (values_ == CsvValues::displayed) {
        out += cell.display;
    } else {
        cell.appendStored(out, sheet.dateBase);
        // A stored number or date is digits, signs, points, "e", "T" and colons, or "ERR".
        if (cell.type != CellType::text) return;
    }
    if (plainField(std::string_view(out).substr(at))) return;
    const std::string text = out.substr(at);
    out.resize(at);
    appendCsvField(out, text);
}

namespace {

// Whether row `r` of the band holds a text in its first `present` columns.
bool rowHolds(const CellBand& band, std::uint32_t r, std::uint32_t present) {
    for (std::uint32_t c = 0; c < present; ++c) {
        if (band.has(r, c)) return true;
    }
    return false;
}

void appendEmptyRecords(std::uint64_t n, std::uint32_t columns, std::string& out) {
    for (; n > 0; --n) {
        out.append(columns > 0 ? columns - 1 : 0, ',');
        out += "\r\n";
    }
}

// The rows from the first that holds a text to the last, as for CellBand::Prepared.
struct HeldRows {
    std::uint32_t first = 0, end = 0;
};

HeldRows heldRows(const CellBand& band, std::uint32_t present) {
    const std::uint32_t rows = band.rows();
    std::uint32_t first = 0;
    while (first < rows && !rowHolds(band, first, present)) ++first;
    if (first == rows) return {rows, rows};
    std::uint32_t end = rows;
    while (!rowHolds(band, end - 1, present)) --end;
    return {first, end};
}

// Appends the records of the band's rows `held`, each `columns` fields. Room for every text and
// a separator per position is made at once (a text takes less than its place in the band), and
// the fields are copied into it: cells come by the million.
void appendRecords(const CellBand& band, HeldRows held, std::uint32_t columns,
                   std::uint32_t present, std::string& out) {
    const std::size_t start = out.size();
    const std::size_t separators = std::max(columns, 1u) + 1; // commas, CR LF
    out.resize(start + band.textBytes() + std::size_t{held.end - held.first} * separators);
    char* at = out.data() + start;
    for (std::uint32_t r = held.first; r < held.end; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c != 0) *at++ = ',';
            if (c >= present) continue;
            const std::string_view text = band.text(r, c);
            if (text.empty()) continue;
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
        *at++ = '\r';
        *at++ = '\n';
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

} // namespace

void CsvFormat::prepare(const SheetHeader&, CellBand& band, std::uint32_t columns) const {
    const std::uint32_t present = std::min(columns, band.storedColumns());
    const HeldRows held = heldRows(band, present);
    CellBand::Prepared made;
    made.text = band.preparedRoom();
    made.columns = columns;
    made.before = held.first;
    made.after = band.rows() - held.end;
    if (held.first < held.end) appendRecords(band, held, columns, present, made.text);
    band.prepare(std::move(made));
}

void CsvFormat::write(const SheetHeader&, const CellBand& band, std::uint32_t columns,
                      std::uint64_t& pending, std::string& out) {
    if (const auto& made = band.prepared()) {
        if (made->columns != columns) {
            throw std::logic_error("a band made ready for " + std::to_string(made->columns) +
                                   " columns written as " + std::to_string(columns));
        }
        if (made->text.empty()) {
            pending += made->before;
            return;
        }
        appendEmptyRecords(pending + made->before, columns, out);
        out += made->text;
        pending = made->after;
        return;
    }
    const std::uint32_t present = std::min(columns, band.storedColumns());
    const HeldRows held = heldRows(band, present);
    if (held.first == held.end) {
        pending += band.rows();
        return;
    }
    appendEmptyRecords(pending + held.first, columns, out);
    appendRecords(band, held, columns, present, out);
    pending = band.rows() - held.end;
}

} // namespace wg2::host
