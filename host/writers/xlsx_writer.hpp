// A document as an XLSX workbook, written as SpreadsheetML parts into a zip file as the cells
// come: a sheet's cells go out row by row, a chart's picture as soon as it is drawn, and only
// the names of the sheets and the styles wait for the end.
#pragma once

#include "host/document/document.hpp"
#include "host/writers/band_export.hpp"
#include "host/writers/picture.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

// Whether this build writes XLSX at all.
bool xlsxAvailable();

// A chart's picture is rendered kPicturePixels wide (twice the pixels of the size it is shown
// at on a screen) and shown 6 inches wide, and no more than 9 inches high: the printable part
// of an A4 or Letter page within margins of an inch, whole columns included. A taller picture
// is rendered kPictureMaxPixels high, the same pixels an inch as a wide one, and no more.
inline constexpr int kPicturePixels = 1600;
inline constexpr double kPictureInches = 6, kPictureMaxInches = 9;
inline constexpr int kPictureMaxPixels =
    static_cast<int>(kPicturePixels * kPictureMaxInches / kPictureInches);

// A cell as the workbook takes it.
struct XlsxCell {
    std::uint32_t row = 0, column = 0;
    CellType type = CellType::number;
    double number = 0;
    std::string_view text;
    CellFormat format;
};

// The workbook being written. Sheets and charts are announced in the document's order (their
// order in the workbook); a sheet's cells may come later, sheet by sheet, each in rows, left to
// right within a row.
class XlsxWorkbook {
public:
    // Creates `path`; throws OutputError. Its parts are deflated on `threads` threads.
    explicit XlsxWorkbook(const std::filesystem::path& path, PictureRenderer render = renderPng,
                          unsigned threads = 1);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Announces a sheet and gives its place, for beginSheet.
    std::size_t addSheet(const SheetHeader& sheet);
    void beginSheet(std::size_t place, const SheetHeader& sheet);
    // A cell of the sheet begun last: rows in order, columns in order within a row.
    void cell(const XlsxCell& cell);
    void cell(const Cell& cell);
    void endSheet();

    // A chart, as a picture on a worksheet of its own.
    void chart(const Chart& chart);

    // Writes what remains and closes the file; returns what could not be kept, one sentence
    // part each (a chart whose picture could not be rendered, a text cut to the 32767
    // characters a cell holds). Throws OutputError.
    std::vector<std::string> close();

    // The texts whose control characters, which XML cannot hold, were shown as their control
    // pictures (withControlPictures); a carriage return, which a cell keeps as _x000D_, is none.
    std::uint64_t picturedTexts() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What a band keeps of a cell for the workbook, and how the workbook takes a band.
class XlsxFormat final : public BandFormat {
public:
    explicit XlsxFormat(XlsxWorkbook& book) : book_(book) {}

    bool wantsDisplay() const override { return false; }
    // The cell packed at the end of `out`, as a band keeps it.
    void appendField(const SheetHeader& sheet, Cell&& cell, std::string& out) const override;
    // On the thread that read the band: its cells in the order they are written, row by row,
    // so that the one thread that writes the bands reads each band straight through.
    void prepare(const SheetHeader& sheet, CellBand& band, std::uint32_t columns) const override;
    // Hands the band's cells to the workbook (nothing goes to `out`).
    void write(const SheetHeader& sheet, const CellBand& band, std::uint32_t columns,
               std::uint64_t& pending, std::string& out) override;

private:
    XlsxWorkbook& book_;
};

// Writes a document to a workbook as the reading delivers it, holding no sheet: each sheet
// goes through BandExport (a large one is read again in bands of rows), each chart is written
// when it comes. The reading's band chooser asks bands().band, and bands().writeLarge follows
// the first reading.
class XlsxExport final : public DocumentHandler {
public:
    using Wanted = std::function<bool(const std::string& section)>;
    XlsxExport(const std::filesystem::path& path, Wanted wanted, std::size_t bandCells,
               unsigned threads, PictureRenderer render = renderPng);

    BandExport& bands() { return bands_; }
    // See XlsxWorkbook::close.
    std::vector<std::string> close() { return book_.close(); }
    std::uint64_t picturedTexts() const { return book_.picturedTexts(); }

    bool wantsDisplay() const override { return false; }
    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        bands_.cell(sheet, std::move(cell));
    }
    void endSheet(const SheetHeader& sheet) override { bands_.endSheet(sheet); }
    void chart(Chart&& chart) override;

private:
    Wanted wanted_;
    XlsxWorkbook book_;
    XlsxFormat format_;
    std::map<std::size_t, std::size_t> places_; // of the wanted sheets, by index
    std::ostream discard_{nullptr};
    BandExport bands_;
};

// Writes the whole document to `path` (see XlsxWorkbook); throws OutputError. The cells'
// display texts are not read: a number goes out as its value with its number format, so the
// document may be collected without display texts.
std::vector<std::string> writeXlsx(const std::filesystem::path& path, const Document& document,
                                   const PictureRenderer& render = renderPng);

} // namespace wg2::host
