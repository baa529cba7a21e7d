#include "host/writers/band_export.hpp"

#include "host/client/error.hpp"
#include "host/writers/output.hpp"

#include <algorithm>

namespace wg2::host {

namespace {

// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kOutputChunk = 256 * 1024;

void flushTo(std::ostream& out, std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}

} // namespace

BandExport::BandExport(BandFormat& format, Wanted wanted, Open open, Close close,
                       std::size_t bandCells, unsigned threads)
    : format_(format), wanted_(std::move(wanted)), open_(std::move(open)), close_(std::move(close)),
      bandCells_(std::max<std::size_t>(bandCells, 1)), threads_(std::max(1u, threads)) {}

BandExport::Plan& BandExport::planOf(const SheetHeader& sheet) {
    if (plans_.size() <= sheet.index) plans_.resize(sheet.index + 1);
    return plans_[sheet.index];
}

RowBand BandExport::band(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    const RowBand answer = plan(sheet, reported);
    if (early_ != nullptr) early_->decided(sheet.index, planOf(sheet).large);
    return answer;
}

RowBand BandExport::plan(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    Plan& plan = planOf(sheet);
    plan = Plan{};
    if (!wanted_(sheet)) return {0, 0};
    // A sheet that does not say how many rows it has is read as far as row 8191.
    plan.rows = std::min(reported.value_or(BandPolicy::kUnknownSheet.last + 1u), kMaxSheetRows);
    if (plan.rows == 0) return {0, -1};
    const std::size_t columns = sheet.columns.empty() ? 256 : sheet.columns.size();
    // With threads to spare, a sheet of more than kParallelCells is read in bands too: bands
    // read side by side finish sooner than one reading.
    const std::size_t cells = std::size_t{plan.rows} * columns;
    plan.large = cells > bandCells_ || (threads_ > 1 && cells > kParallelCells);
    if (!plan.large) return rowsBand(0, plan.rows);
    plan.header = sheet;
    return {0, 0}; // read later, in bands
}

void BandExport::beginSheet(const SheetHeader& sheet) {
    const Plan& plan = planOf(sheet);
    band_.reset();
    if (wanted_(sheet) && !plan.large) band_.emplace(0, plan.rows);
}

void BandExport::cell(const SheetHeader& sheet, Cell&& cell) {
    if (!band_) return;
    const std::uint32_t row = cell.row, column = cell.column;
    band_->add(row, column, [&](std::string& out) { appendField(sheet, std::move(cell), out); });
}

void BandExport::endSheet(const SheetHeader& sheet) {
    if (!band_) return;
    std::ostream& out = open_(sheet);
    std::string text;
    std::uint64_t pending = 0;
    format_.write(sheet, *band_, band_->used().columns, pending, text);
    flushTo(out, text);
    band_.reset();
    if (close_) close_(sheet);
}

void BandExport::writeLarge(const ReadBand& read) {
    for (const Plan& plan : plans_) {
        // Asked again: a sheet may be unwanted by now (past the output limit, say).
        if (plan.large && wanted_(plan.header)) writeLargeSheet(plan, read);
    }
}

void BandExport::writeLargeSheet(const Plan& plan, const ReadBand& read) {
    const SheetHeader& sheet = plan.header;
    // Every band's reading delivers as many columns as the section reported (256 at most).
    const std::uint32_t reported =
        sheet.columns.empty() ? 256u : static_cast<std::uint32_t>(sheet.columns.size());
    const std::size_t window = std::size_t{threads_} + 2;
    const std::uint32_t bandRows = bandRowsFor(plan.rows, reported, bandCells_, threads_, window);

    const CellText field = [this](const SheetHeader& h, Cell&& cell, std::string& out) {
        appendField(h, std::move(cell), out);
    };
    // A survey counts cells only: no fields, no display texts. Bands to be written are made
    // ready for a sheet `width` columns wide on the threads that read them.
    auto readBands = [&](std::uint32_t rows, bool keepText, std::uint32_t width, auto consume,
                         EarlyBands* early = nullptr) {
        BandDone prepare;
        if (keepText) {
            prepare = [this, &sheet, width](CellBand& band) {
                format_.prepare(sheet, band, width);
            };
        }
        readInBands(
            read, sheet.index, rows, bandRows, threads_, window, keepText ? field : nullptr,
            keepText && wantsDisplay(),
            [&](CellBand& band, const std::vector<Damage>& damage) {
                ++bandReadings_;
                mergeDamage(bandDamage_, damage);
                return consume(band);
            },
            prepare, early);
    };

    LargeSheet found{sheet.index, 0, {}, 0};
    std::ostream* out = nullptr;
    std::string text;
    std::uint64_t pending = 0;
    std::optional<std::uint32_t> columns;
    std::uint32_t rows = plan.rows;
    auto writeBand = [&](const CellBand& band) {
        found.cells += band.cells();
        found.formulas += band.formulas();
        found.used.rows = std::max(found.used.rows, band.used().rows);
        found.used.columns = std::max(found.used.columns, band.used().columns);
        if (!columns) {
            // The first band tells the used columns only when it reaches the last one.
            if (band.used().columns < reported) return false;
            columns = reported;
        }
        if (band.used().columns > *columns) {
            throw FilterError("sheet " + sheet.name + ": cells beyond the " +
                              std::to_string(*columns) + " columns its section reported");
        }
        if (out == nullptr) out = &open_(sheet);
        format_.write(sheet, band, *columns, pending, text);
        if (text.size() >= kOutputChunk) flushTo(*out, text);
        // At the output limit the sheet ends after the band written last.
        const std::uint32_t next = band.firstRow() + band.rows();
        if (next < rows && outputFull(*out)) {
            if (OutputBudget* budget = outputBudget(*out)) {
                budget->cut("rows " + std::to_string(next + 1) + " to " + std::to_string(rows) +
                            " of sheet " + sheet.name);
            }
            return false;
        }
        return true;
    };
    readBands(rows, true, reported, writeBand, early_);
    if (!columns) {
        // Survey the bands for the used area, then read them again to write them.
        UsedArea used;
        readBands(rows, false, 0, [&](const CellBand& band) {
            used.rows = std::max(used.rows, band.used().rows);
            used.columns = std::max(used.columns, band.used().columns);
            return true;
        });
        found = LargeSheet{sheet.index, 0, {}, 0};
        columns = used.columns;
        rows = used.rows;
        if (rows > 0) readBands(rows, true, *columns, writeBand);
    }
    if (out == nullptr) out = &open_(sheet);
    flushTo(*out, text);
    if (close_) close_(sheet);
    large_.push_back(found);
}

} // namespace wg2::host
