/*
 * Writes the wanted sheets of a document as CSV, having the document read again for large ones so
 * that their rows need not all be in memory. In the first reading band() has a sheet either
 * buffered whole or just surveyed for its used area; later readings buffer one band of rows, which
 * endSheet() passes to flush(). A plan per sheet carries the state between readings, while the row
 * buffer belongs to the current sheet, so sheets must not interleave. For a sheet band() must
 * precede beginSheet(), and nextPass() goes between readings and tells whether another is needed.
 */
#include "host/csv_writer.hpp"

#include <algorithm>
#include <limits>

namespace wg2::host {

namespace {

// The filter's rows are signed 16-bit numbers.
constexpr std::uint32_t kMaxRows = std::numeric_limits<std::int16_t>::max() + 1u;

// Turns a half-open range into an inclusive band: 0 and 8192 give rows 0 to 8191. An end of at
// most kMaxRows keeps the last row within 16 bits.
RowBand rowsBand(std::uint32_t first, std::uint32_t end) {
    return {static_cast<std::int16_t>(first), static_cast<std::int16_t>(end - 1)};
}

} // namespace

void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

CsvExport::CsvExport(CsvValues values, Wanted wanted, Open open, std::size_t bandCells)
    : values_(values), wanted_(std::move(wanted)), open_(std::move(open)),
      bandCells_(std::max<std::size_t>(bandCells, 1)) {}

CsvExport::Plan& CsvExport::planOf(const SheetHeader& sheet) {
    if (plans_.size() <= sheet.index) plans_.resize(sheet.index + 1);
    return plans_[sheet.index];
}

RowBand CsvExport::band(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    Plan& plan = planOf(sheet);
    plan.mode = Mode::ignore;
    plan.band = {0, 0};
    if (pass_ == 1) {
        plan.wanted = wanted_(sheet);
        if (!plan.wanted) return plan.band;
        // A sheet that does not say how many rows it has is read as far as row 8191.
        const std::uint32_t rows =
            std::min(reported.value_or(BandPolicy::kUnknownSheet.last + 1u), kMaxRows);
        if (rows == 0) {
            plan.mode = Mode::buffer;
            plan.band = {0, -1};
            return plan.band;
        }
        const std::size_t columns = sheet.columns.empty() ? 256 : sheet.columns.size();
        // With 393,216 cells allowed, 1,000 rows of 256 columns are buffered at once, while 8,192
        // such rows are surveyed first.
        plan.banded = std::size_t{rows} * columns > bandCells_;
        plan.mode = plan.banded ? Mode::survey : Mode::buffer;
        plan.band = rowsBand(0, rows);
        return plan.band;
    }
    if (!plan.wanted || !plan.banded || plan.done) return plan.band;
    // Bands follow the surveyed width, not the declared one. With 393,216 cells and 100 used
    // columns a band has 3,932 rows, so 8,000 rows take three readings, starting at rows 0, 3,932
    // and 7,864.
    const std::size_t perBand =
        std::max<std::size_t>(1, bandCells_ / std::max(1u, plan.used.columns));
    const std::uint32_t end = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::size_t{plan.next} + perBand, plan.used.rows));
    plan.mode = Mode::buffer;
    plan.band = rowsBand(plan.next, end);
    return plan.band;
}

bool CsvExport::nextPass() {
    ++pass_;
    return std::any_of(plans_.begin(), plans_.end(),
                       [](const Plan& p) { return p.wanted && p.banded && !p.done; });
}

void CsvExport::beginSheet(const SheetHeader& sheet) {
    const Plan& plan = planOf(sheet);
    rows_.clear();
    bandUsed_ = {};
    if (plan.mode == Mode::buffer && plan.band.last >= plan.band.first) {
        rows_.resize(static_cast<std::size_t>(plan.band.last - plan.band.first) + 1);
    }
}

void CsvExport::cell(const SheetHeader& sheet, Cell&& cell) {
    Plan& plan = planOf(sheet);
    switch (plan.mode) {
    case Mode::ignore:
        return;
    case Mode::survey:
        plan.used.add(cell);
        return;
    case Mode::buffer:
        break;
    }
    if (cell.row < std::uint32_t(plan.band.first) || cell.row > std::uint32_t(plan.band.last)) {
        return;
    }
    auto& row = rows_[cell.row - static_cast<std::uint32_t>(plan.band.first)];
    if (row.size() <= cell.column) row.resize(cell.column + 1);
    row[cell.column] =
        values_ == CsvValues::displayed ? std::move(cell.display) : cell.stored(sheet.dateBase);
    bandUsed_.add(cell);
}

void CsvExport::endSheet(const SheetHeader& sheet) {
    Plan& plan = planOf(sheet);
    switch (plan.mode) {
    case Mode::ignore:
        break;
    case Mode::survey:
        // An empty sheet still gets its output opened, and needs no further reading.
        if (plan.used.rows == 0) {
            open_(sheet);
            plan.done = true;
        }
        break;
    case Mode::buffer:
        flush(sheet, plan);
        break;
    }
    rows_.clear();
    plan.mode = Mode::ignore;
}

void CsvExport::flush(const SheetHeader& sheet, Plan& plan) {
    // Opened at the first band and kept in the plan, so later readings append to the same stream.
    if (plan.out == nullptr) plan.out = &open_(sheet);
    if (!plan.banded) plan.used = bandUsed_;
    const std::uint32_t columns = plan.used.columns;
    std::string record;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& row = rows_[i];
        const std::uint32_t r = static_cast<std::uint32_t>(plan.band.first) + std::uint32_t(i);
        if (r >= plan.used.rows) break;
        const bool empty = std::all_of(row.begin(), row.end(), [](auto& f) { return f.empty(); });
        if (empty) {
            // Empty rows are held back until a row with content follows, even in a later band;
            // those at the end of a sheet are never written. With three columns a held row becomes
            // ",,".
            ++plan.pendingEmpty;
            continue;
        }
        record.clear();
        for (; plan.pendingEmpty > 0; --plan.pendingEmpty) {
            record.append(columns > 0 ? columns - 1 : 0, ',');
            record += "\r\n";
        }
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c != 0) record += ',';
            // Short rows are padded to the sheet's width: fields a and b in four columns give
            // "a,b,,".
            if (c < row.size()) appendCsvField(record, row[c]);
        }
        record += "\r\n";
        plan.out->write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    if (!plan.banded) {
        plan.done = true;
        return;
    }
    plan.next = static_cast<std::uint32_t>(plan.band.last) + 1;
    plan.done = plan.next >= plan.used.rows;
}

} // namespace wg2::host
