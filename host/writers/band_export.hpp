// Sheets written row by row although the filter delivers them column by column: a sheet is
// taken in bands of rows, each read (again) from the file, and the bands are written in order.
// What a band keeps of each cell and how its rows are written is the format's (BandFormat):
// CSV (csv_writer) and XLSX (xlsx_writer) use it.
#pragma once

#include "host/document/document.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

// The fields of a band of rows of one sheet as they arrive, column by column: what the format
// keeps of each cell that holds something, kept compactly (a length-prefixed text and a place
// per position), so that the band can be written row by row.
class SheetBand {
public:
    SheetBand(std::uint32_t firstRow, std::uint32_t rows) : firstRow_(firstRow), rows_(rows) {}

    std::uint32_t firstRow() const { return firstRow_; }
    std::uint32_t rows() const { return rows_; }
    std::uint64_t cells() const { return cells_; }
    // The area of the sheet up to the band's last cell (rows counted from the sheet's first).
    const UsedArea& used() const { return used_; }

    // A cell of the band; cells outside it are passed over, and an empty field is counted
    // but not kept.
    void add(std::uint32_t row, std::uint32_t column, std::string_view field);

    // The columns that have a place for fields (the last one holding a kept field, and those
    // before it).
    std::uint32_t storedColumns() const {
        return rows_ == 0 ? 0 : static_cast<std::uint32_t>(places_.size() / rows_);
    }
    // Whether the band's row `r` (counted from its first) holds a field in `column`, below
    // storedColumns().
    bool has(std::uint32_t r, std::uint32_t column) const {
        return places_[std::size_t{column} * rows_ + r] != 0;
    }
    // The field there, or empty.
    std::string_view field(std::uint32_t r, std::uint32_t column) const;

private:
    std::uint32_t firstRow_, rows_;
    std::uint64_t cells_ = 0;
    UsedArea used_;
    std::string text_;                  // length-prefixed fields
    std::vector<std::uint32_t> places_; // per position (column-major): 1 + place in text_, or 0
};

// What a format keeps of a cell and how it writes a band.
class BandFormat {
public:
    virtual ~BandFormat() = default;
    // Whether the cells need their display texts.
    virtual bool wantsDisplay() const = 0;
    // What a band keeps of the cell; called on the threads that read bands, at once.
    virtual std::string field(const SheetHeader& sheet, Cell&& cell) const = 0;
    // Appends the band's rows to `out`, the band being `columns` wide; called for each band in
    // order, one at a time. `pending` is the format's own between the bands of a sheet (it
    // starts at 0).
    virtual void write(const SheetHeader& sheet, const SheetBand& band, std::uint32_t columns,
                       std::uint64_t& pending, std::string& out) = 0;
};

// Writes the wanted sheets of a document, each to a stream of its own, without ever holding
// more than about `bandCells` cells.
//
// The filter delivers a sheet column by column while the formats write it row by row, so a
// sheet is buffered, then written out. A sheet that fits the budget is written from the first
// reading, like every sheet of an ordinary document. A larger one (with several threads, also any
// sheet of more than 65,536 positions) is only noted there (it gets a band of one row whose cells
// are passed over); writeLarge then reads it in bands of rows on `threads` threads, each
// reading its sheet's section again for every band it takes, and writes the bands in order as
// they come, holding no more than about `bandCells` cells in all.
//
// A band is written knowing the used columns of its sheet. A large sheet learns them from its
// first band when that band reaches the last column the section reported; otherwise its bands
// are surveyed first (a reading each, counting only). Every wanted sheet is opened and closed
// once, after its first reading or its last band.
class BandExport final : public DocumentHandler {
public:
    using Wanted = std::function<bool(const SheetHeader&)>;
    using Open = std::function<std::ostream&(const SheetHeader&)>;
    using Close = std::function<void(const SheetHeader&)>;
    // Reads the document with band() answered for the sheet of index `sheet` (every other sheet
    // gets one row), its events going to `handler`; each time that sheet's section ends, it is
    // read again from its start while again() says so, and the reading ends after it.
    using ReadBand =
        std::function<void(std::size_t sheet, const std::function<RowBand()>& band,
                           const std::function<bool()>& again, DocumentHandler& handler)>;

    BandExport(BandFormat& format, Wanted wanted, Open open, Close close = {},
               std::size_t bandCells = 1u << 19, unsigned threads = 1);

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
    bool wantsDisplay() const override { return format_.wantsDisplay(); }

    // What a cell keeps in its band.
    std::string field(const SheetHeader& sheet, Cell&& cell) const {
        return format_.field(sheet, std::move(cell));
    }

private:
    struct Plan {
        bool large = false;
        std::uint32_t rows = 0; // as the first reading's band covered them
        SheetHeader header;     // of a large sheet
    };

    Plan& planOf(const SheetHeader& sheet);
    void writeLargeSheet(const Plan& plan, const ReadBand& read);

    BandFormat& format_;
    Wanted wanted_;
    Open open_;
    Close close_;
    std::size_t bandCells_;
    unsigned threads_;
    std::vector<Plan> plans_;
    std::optional<SheetBand> band_; // the sheet being read whole
    std::vector<LargeSheet> large_;
    std::vector<Damage> bandDamage_;
    std::size_t bandReadings_ = 0;
};

} // namespace wg2::host
