// Sheets written row by row although the filter delivers them column by column: a sheet is
// taken in bands of rows (bands.hpp), each read (again) from the file, and the bands are written
// in order.
// What a band keeps of each cell and how its rows are written is the format's (BandFormat):
// CSV (csv_writer) and XLSX (xlsx_writer) use it.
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

// What a format keeps of a cell and how it writes a band.
class BandFormat {
public:
    virtual ~BandFormat() = default;
    // Whether the cells need their display texts.
    virtual bool wantsDisplay() const = 0;
    // Appends what a band keeps of the cell to `out`, the band's text (no string made per
    // cell); called on the threads that read bands, at once.
    virtual void appendField(const SheetHeader& sheet, Cell&& cell, std::string& out) const = 0;
    // Appends the band's rows to `out`, the band being `columns` wide; called for each band in
    // order, one at a time. `pending` is the format's own between the bands of a sheet (it
    // starts at 0).
    virtual void write(const SheetHeader& sheet, const CellBand& band, std::uint32_t columns,
                       std::uint64_t& pending, std::string& out) = 0;
    // Makes what write() will append for a band of a sheet `columns` wide, on the thread that
    // read the band (at once, for several bands), so that writing the bands in order is only
    // copying; a format that writes its bands in order only (into one workbook) leaves it.
    virtual void prepare(const SheetHeader&, CellBand&, std::uint32_t /*columns*/) const {}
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
    using ReadBand = host::ReadBand;

    BandExport(BandFormat& format, Wanted wanted, Open open, Close close = {},
               std::size_t bandCells = 1u << 19, unsigned threads = 1);

    // The band to answer for `sheet` in the first reading; `rows` is what its section reported.
    RowBand band(const SheetHeader& sheet, std::optional<std::uint32_t> rows);
    // Writes the sheets the first reading noted as large and that are still wanted; throws
    // what `read` or a stream throws.
    void writeLarge(const ReadBand& read);
    // Band readings begun before the first reading, told of each sheet's plan as the first
    // reading makes it; the first large sheet takes them up. Null for none.
    void readEarly(EarlyBands* early) { early_ = early; }

    // What the band readings found, for the report.
    struct LargeSheet {
        std::size_t index = 0;
        std::uint64_t cells = 0;
        UsedArea used;
        std::uint64_t formulas = 0; // of the cells, those holding a formula's value
    };
    const std::vector<LargeSheet>& largeSheets() const { return large_; }
    const std::vector<Damage>& bandDamage() const { return bandDamage_; }
    std::size_t bandReadings() const { return bandReadings_; }

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void endSheet(const SheetHeader& sheet) override;
    bool wantsDisplay() const override { return format_.wantsDisplay(); }

    // What a cell keeps in its band, appended to `out`.
    void appendField(const SheetHeader& sheet, Cell&& cell, std::string& out) const {
        format_.appendField(sheet, std::move(cell), out);
    }

private:
    struct Plan {
        bool large = false;
        std::uint32_t rows = 0; // as the first reading's band covered them
        SheetHeader header;     // of a large sheet
    };

    Plan& planOf(const SheetHeader& sheet);
    RowBand plan(const SheetHeader& sheet, std::optional<std::uint32_t> rows);
    void writeLargeSheet(const Plan& plan, const ReadBand& read);

    BandFormat& format_;
    Wanted wanted_;
    Open open_;
    Close close_;
    std::size_t bandCells_;
    unsigned threads_;
    std::vector<Plan> plans_;
    std::optional<CellBand> band_; // the sheet being read whole
    std::vector<LargeSheet> large_;
    std::vector<Damage> bandDamage_;
    std::size_t bandReadings_ = 0;
    EarlyBands* early_ = nullptr;
};

} // namespace wg2::host
