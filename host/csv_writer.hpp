// Sheets as CSV (RFC 4180: fields separated by commas, records ended by CR LF, a field quoted
// when it holds a comma, a quote, CR or LF, quotes inside doubled; UTF-8 without a byte order
// mark).
#pragma once

#include "host/document.hpp"

#include <cstddef>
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
// read in bands of rows: the band is buffered, then written out. A sheet that fits the budget
// whole is read in the first reading, like every sheet of an ordinary document. A larger one
// is only surveyed in the first reading (its used area, to know how many fields a record has
// and where the rows end); later readings, each through the whole document, deliver it band by
// band. Sheets not wanted, and those already written, are given a band of one row whose cells
// are passed over.
//
// Records stop at the sheet's last row holding a cell, and every record has as many fields as
// the used area has columns: there are no trailing empty rows or columns. A sheet without
// cells is an empty file.
class CsvExport final : public DocumentHandler {
public:
    using Wanted = std::function<bool(const SheetHeader&)>;
    using Open = std::function<std::ostream&(const SheetHeader&)>;

    CsvExport(CsvValues values, Wanted wanted, Open open, std::size_t bandCells = 1u << 18);

    // The band to answer for `sheet` in the current reading; `rows` is what its section reported.
    RowBand band(const SheetHeader& sheet, std::optional<std::uint32_t> rows);
    // Starts the next reading; false when every wanted sheet is written.
    bool nextPass();
    std::size_t passes() const { return pass_; }

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void endSheet(const SheetHeader& sheet) override;
    bool wantsDisplay() const override { return values_ == CsvValues::displayed; }

private:
    enum class Mode { ignore, survey, buffer };
    struct Plan {
        bool wanted = false;
        bool banded = false; // too large for one band: surveyed, then read band by band
        bool done = false;
        Mode mode = Mode::ignore;
        RowBand band{0, 0};
        std::uint32_t next = 0; // the first row of the next band
        UsedArea used;
        std::uint32_t pendingEmpty = 0; // empty records not yet written
        std::ostream* out = nullptr;
    };

    Plan& planOf(const SheetHeader& sheet);
    void flush(const SheetHeader& sheet, Plan& plan);

    CsvValues values_;
    Wanted wanted_;
    Open open_;
    std::size_t bandCells_;
    std::size_t pass_ = 1;
    std::vector<Plan> plans_;
    std::vector<std::vector<std::string>> rows_; // the band being buffered
    UsedArea bandUsed_;
};

} // namespace wg2::host
