// A document as one self-contained HTML page: a list of its sections to jump between, each
// sheet as a table, each chart as inline SVG.
//
// A table is laid out row by row and the filter delivers a sheet column by column, so a sheet
// goes through bands of rows (host/writers/bands.hpp) and is never held whole: a small sheet is
// kept from the first reading as the texts of its cells; a larger one is passed over there,
// surveyed in bands for its used area and its damage (the page's head says whether it is
// complete before any table), and read again in bands of the rows the page shows, written as
// they come. A page of a million cells is no page a browser shows well: a sheet of more than
// `maxCells` positions in its used area shows its first rows only, with a note saying how many
// and where the whole sheet is.
#pragma once

#include "host/document/document.hpp"
#include "host/writers/bands.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace wg2::host {

struct HtmlOptions {
    std::string title;  // the file's name
    std::string status; // shown when the document is damaged
    // Said where a sheet is shown in part: how to get the whole of it.
    std::string rest = "convert the file to CSV or XLSX, or to HTML with --html-max-cells 0";
    // Writes a text over the page's bytes from a place once the page is written (a file), so
    // that a page cut short at the output limit says so at its top: the head is written before
    // the page knows. None (standard output, a pipe): the head says that the page's status
    // follows at its end, and the end gives it.
    std::function<void(std::uint64_t at, std::string_view text)> rewrite = nullptr;
};

// The positions of a sheet's used area a page shows by default; 0 shows every sheet whole.
inline constexpr std::size_t kHtmlMaxCells = 100000;
// The drawing operations of the charts a page keeps from the first reading (about 20 MB).
inline constexpr std::size_t kHtmlKeptDrawing = 1u << 18;

class HtmlExport final : public DocumentHandler {
public:
    using Wanted = std::function<bool(const SheetHeader&)>;

    // `holdCells`: the positions of small sheets kept from the first reading, all together;
    // `threads`: the threads that read a large sheet's bands; `keptDrawing`: see keepCharts().
    HtmlExport(Wanted wanted, std::size_t maxCells = kHtmlMaxCells,
               std::size_t holdCells = 1u << 17, unsigned threads = 1,
               std::size_t keptDrawing = kHtmlKeptDrawing);

    // The band to answer for `sheet` in the first reading; `rows` is what its section reported.
    RowBand band(const SheetHeader& sheet, std::optional<std::uint32_t> rows);
    // Surveys the sheets the first reading passed over: their used areas, cells and damage.
    void survey(const ReadBand& read);
    // Readings begun beside the first reading, told which sheets are surveyed as the first
    // reading decides (band()), for the survey to read with; null: none.
    void readEarly(EarlyBands* early) { early_ = early; }
    // Writes the page, reading the large sheets' rows it shows again in bands, and, when the
    // charts were too large to keep, the document again to draw them.
    void write(std::ostream& out, FileType type, const HtmlOptions& options, const ReadBand& read);
    // Every chart is kept as it comes, for a page written without a reading (a document held in
    // memory). Otherwise the charts are kept while their drawings take no more than
    // `keptDrawing` operations together, and drawn again for the page past that: 255 charts
    // of 8,192 points, held as their drawings until the page reached them, took 162 MB.
    void keepCharts() { keepCharts_ = true; }

    // What the band readings found, for the report.
    struct LargeSheet {
        std::size_t index = 0;
        std::uint64_t cells = 0;
        UsedArea used;
        std::uint64_t controlTexts = 0; // of the texts the page shows (once written)
        std::uint64_t formulas = 0;     // of the cells, those holding a formula's value
    };
    std::vector<LargeSheet> largeSheets() const;
    const std::vector<Damage>& bandDamage() const { return bandDamage_; }
    std::size_t bandReadings() const { return bandReadings_; }

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void chart(Chart&& chart) override;
    void damaged(const Damage& damage) override;

private:
    struct Plan {
        bool wanted = false, large = false;
        std::uint32_t rows = 0; // as the first reading's band covered them
        SheetHeader header;
        std::optional<CellBand> band;   // a small sheet's cells
        std::uint64_t cells = 0;        // a large sheet's, from the survey
        std::uint64_t formulas = 0;     // a large sheet's, from the survey
        UsedArea used;                  // a large sheet's, from the survey
        std::uint64_t controlTexts = 0; // a large sheet's texts shown with control pictures
    };

    Plan& planOf(const SheetHeader& sheet);
    // Whether the rows a large sheet shows are read in bands (after the survey).
    static bool shownInBands(const Plan& plan);
    // band() without telling the readings begun early.
    RowBand plan(const SheetHeader& sheet, std::optional<std::uint32_t> reported);
    std::uint32_t bandRows(const Plan& plan, std::uint32_t rows) const;
    // False when the output limit stopped it; `cut` says where.
    bool writeSheet(std::ostream& out, Plan& plan, const HtmlOptions& options, const ReadBand& read,
                    EarlyBands* readings, std::string& cut);
    // Tells `readings` that the sheets `banded` says yes to are read in bands, and no others.
    void decideAll(EarlyBands& readings, const std::function<bool(const Plan&)>& banded) const;

    Wanted wanted_;
    EarlyBands* early_ = nullptr;
    std::unique_ptr<EarlyBands> shown_; // begun with the survey, for write()
    std::size_t maxCells_, holdCells_;
    unsigned threads_;
    std::size_t held_ = 0;
    std::vector<Plan> plans_;
    struct ChartName {
        std::size_t index; // of the chart in the document
        std::string name;
    };
    std::vector<ChartName> chartNames_; // the charts the page shows, in order
    bool keepCharts_ = false;
    bool redraw_ = false; // the charts were too large to keep
    std::size_t keptDrawingMost_, keptDrawing_ = 0;
    std::vector<Chart> charts_; // while they are kept
    std::vector<Damage> damage_;
    std::vector<Damage> bandDamage_;
    std::size_t bandReadings_ = 0;
};

// The whole page of a document kept in memory.
void writeHtml(std::ostream& out, const Document& document, const HtmlOptions& options);

} // namespace wg2::host
