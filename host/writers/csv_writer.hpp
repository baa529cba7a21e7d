// Sheets as CSV (RFC 4180: fields separated by commas, records ended by CR LF, a field quoted
// when it holds a comma, a quote, CR or LF, quotes inside doubled; UTF-8, without a byte order
// mark unless the caller writes kUtf8Bom first), written in bands of rows by BandExport.
#pragma once

#include "host/writers/band_export.hpp"

#include <string>
#include <string_view>

namespace wg2::host {

enum class CsvValues {
    stored,    // the value: numbers in their shortest exact form, dates in ISO 8601
    displayed, // the text the cell shows
};

// The UTF-8 byte order mark, which some spreadsheet programs need to read a CSV file as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Appends one field, quoted when it must be.
void appendCsvField(std::string& out, std::string_view field);

// A band's field is the cell's text as a CSV field, quoted when it must be. Every record has as
// many fields as the used area has columns, and the records stop at the sheet's last row holding a
// cell: there are no trailing empty rows or columns. A sheet without cells is an empty file.
class CsvFormat final : public BandFormat {
public:
    explicit CsvFormat(CsvValues values) : values_(values) {}

    bool wantsDisplay() const override { return values_ == CsvValues::displayed; }
    void appendField(const SheetHeader& sheet, Cell&& cell, std::string& out) const override;
    // Empty records are held back in `pending` until a record that holds something follows,
    // so a sheet ends at its last such record.
    void write(const SheetHeader& sheet, const CellBand& band, std::uint32_t columns,
               std::uint64_t& pending, std::string& out) override;
    void prepare(const SheetHeader& sheet, CellBand& band, std::uint32_t columns) const override;

private:
    CsvValues values_;
};

} // namespace wg2::host
