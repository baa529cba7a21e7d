// Sheets as CSV (RFC 4180: fields separated by commas, records ended by CR LF, a field quoted
// when it holds a comma, a quote, CR or LF, quotes inside doubled; UTF-8 without a byte order
// mark).
#pragma once

#include "host/document/document.hpp"
#include "host/writers/bands.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

enum class CsvValues {
    stored,    // the value: numbers in their shortest exact form, dates in ISO 8601
    displayed, // the text the cell shows
};

// Appends one field, quoted when it must be.
void appendCsvField(std::string& out, std::string_view field);

// Writes the wanted sheets of a document, each to a stream of its own, without ever holding
// more than about `bandCells` cells.
//
// The filter delivers a sheet column by column while CSV is written row by row, so a sheet is
// buffered, then written out. A sheet that fits the budget is written from the first reading,
// like every sheet of an ordinary document. A larger one (with several threads, also any sheet
// of more than 65,536 positions) is only noted there (it gets a band of one row whose cells
// are passed over); writeLarge then reads it in bands of rows on `threads` threads, each
// reading its sheet's section again for every band it takes, and writes the bands in order as
// they come, holding no more than about `bandCells` cells in all.
//
// Every record has as many fields as the used area has columns, and the records stop at the
// sheet's last row holding a cell: there are no trailing empty rows or columns. A large sheet
// learns its used columns from its first band when that band reaches the last column the
// section reported; otherwise its bands are surveyed first (a reading each, counting only).
// A sheet without cells is an empty file.
class CsvExport final : public DocumentHandler {
public:
    using Wanted = std::function<bool(const SheetHeader&)>;
    using Open = std::function<std::ostream&(const SheetHeader&)>;
    using ReadBand = host::ReadBand;

    CsvExport(CsvValues values, Wanted wanted, Open open, std::size_t bandCells = 1u << 19,
              unsigned threads = 1);

    // The band to answer for `sheet` in the first reading; `rows` is what its section reported.
    RowBand band(const SheetHeader& sheet, std::optional<std::uint32_t> rows);
    // Writes the sheets the first reading noted as large; throws what `read` or a stream throws.
    void writeLarge(const ReadBand& read);

    // What the band readings found, for the report.
    struct LargeSheet {
        std::size_t index = 0;
        std::uint64_t cells = 0;
        UsedArea used;
    };
    const std::vector<LargeSheet>& largeSheets() const { return large_; }
    const std::vector<Damage>& bandDamage() const { return bandDamage_; }
    std::size_t bandReadings() const { return bandReadings_; }

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void endSheet(const SheetHeader& sheet) override;
    bool wantsDisplay() const override { return values_ == CsvValues::displayed; }

    // The text a cell gives its field.
    std::string field(const SheetHeader& sheet, Cell&& cell) const;

private:
    struct Plan {
        bool large = false;
        std::uint32_t rows = 0; // as the first reading's band covered them
        SheetHeader header;     // of a large sheet
    };

    Plan& planOf(const SheetHeader& sheet);
    void writeLargeSheet(const Plan& plan, const ReadBand& read);

    CsvValues values_;
    Wanted wanted_;
    Open open_;
    std::size_t bandCells_;
    unsigned threads_;
    std::vector<Plan> plans_;
    std::optional<CellBand> band_; // the sheet being read whole
    std::vector<LargeSheet> large_;
    std::vector<Damage> bandDamage_;
    std::size_t bandReadings_ = 0;
};

} // namespace wg2::host
