// The document model: what the filter's host calls say, made into sheets of cells and charts of
// drawing operations, as a viewer that knows nothing but those calls would see it.
//
// The model is delivered as events (DocumentHandler) while the filter reads, so that a writer
// that can work as the cells come (CSV, JSON, XLSX) never holds a whole sheet; DocumentCollector
// keeps everything for the writers that need the whole document at once (HTML, SVG).
#pragma once

#include "host/client/file_type.hpp"
#include "host/client/policies.hpp"
#include "host/client/sink.hpp"
#include "host/document/display.hpp"
#include "host/document/text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wg2::host {

// ---- Sheets ------------------------------------------------------------------------------------

struct Column {
    std::string name;        // "A", "B", ... "IV"
    std::uint32_t width = 0; // in characters
};

// What a sheet section announces before its cells.
struct SheetHeader {
    std::size_t index = 0; // 0 for the document's first sheet
    std::string name;
    std::int32_t dateBase = DATE_BASE_1899;
    std::vector<Column> columns;       // as reported; empty when the file has no column records
    std::optional<std::uint32_t> rows; // the sheet's row count, when reported
};

enum class CellType : std::uint8_t {
    number,
    text,
    error, // a 10-byte value that is no number
};

// One cell that holds something; the empty positions that the filter fills in are not kept.
struct Cell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    CellType type = CellType::number;
    std::uint16_t valueKind = 0; // as delivered (0 packed, 6 10-byte); 0 for texts
    double number = 0;           // the value of a number cell
    std::string text;            // the text of a text cell, UTF-8
    CellFormat format;           // text cells carry only alignment and attributes
    std::string display;         // the text a person sees
    // The cell holds the value its formula had when the file was saved (a number or a text):
    // the file keeps that value beside the formula, and the formula itself is not read.
    bool formula = false;

    // The value as CSV's stored mode writes it (see storedNumber).
    std::string stored(std::int32_t dateBase) const;
    // The same text appended to `out`.
    void appendStored(std::string& out, std::int32_t dateBase) const;
};

struct Sheet {
    SheetHeader header;
    std::vector<Cell> cells; // in delivery order: column by column, rows in order
};

// The used area of a sheet: one past the last row and column holding a cell (0 when none).
struct UsedArea {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;

    void add(const Cell& cell);
    // "A1:E6", or empty for a sheet without cells.
    std::string range() const;
};

// ---- Charts ------------------------------------------------------------------------------------

// A host colour: red in the low byte, then green, then blue (0x00BBGGRR).
using Colour = std::uint32_t;

struct Point {
    std::int16_t x = 0, y = 0;
};

// Drawing attributes, each in force for what follows.
struct Font {
    std::int16_t height = 300;
    bool bold = false, italic = false, underline = false; // the flags of bits 1, 2 and 16
    std::string face = "Arial";
};
struct Pen {
    std::uint16_t style = PEN_SOLID; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none
    std::int16_t width = 1;
    Colour colour = 0;
};
struct Brush {
    std::uint16_t style = BRUSH_SOLID; // 0 solid, 1 no fill, 2 hatched
    Colour colour = 0xFFFFFF;
    std::uint16_t hatch = 0; // with style 2: 0..5
};
struct TextColour {
    Colour colour = 0;
};
struct BackMode {
    std::uint16_t mode = 1; // 1 transparent, 2 the gaps of hatches filled
};
struct BackColour {
    Colour colour = 0xFFFFFF;
};

// Drawing items.
struct Ellipse {
    VwBox box{};
};
struct Rectangle {
    VwBox box{};
};
struct Line {
    Point from, to;
};
struct Polygon {
    bool closed = false; // POLY_CLOSED: outlined and filled; else an open polyline
    std::vector<Point> points;
};
struct TextItem {
    Point at;
    std::uint16_t align = 0;
    std::string text;
};
struct PieSlice {
    VwBox box{};
    std::int16_t startAngle = 0, endAngle = 0; // tenths of a degree
};
struct ArcText {
    VwBox box{};
    std::int16_t angle = 0;
    std::uint16_t align = 0;
    std::string text;
};
// An attribute or item of a code the host does not know, kept so that nothing goes unseen.
struct UnknownOp {
    bool attribute = false;
    std::int32_t code = 0;
    std::int32_t size = 0;
};

using DrawOp = std::variant<Font, Pen, Brush, TextColour, BackMode, BackColour, Ellipse, Rectangle,
                            Line, Polygon, TextItem, PieSlice, ArcText, UnknownOp>;

struct Chart {
    std::size_t index = 0; // 0 for the document's first chart
    std::string name;
    DrawingHeader header{20, {-100, 2100, 3100, -100}, 144, 144, 5, 0xFFFFFF};
    std::vector<DrawOp> drawing;
};

// ---- Damage ------------------------------------------------------------------------------------

enum class SectionKind : std::uint8_t { sheet, chart };

// How messages name a section: "sheet A", "Chart 1", "chart Sales" (the kind is left out of a
// name that begins with it).
std::string sectionLabel(SectionKind kind, std::string_view name);

// Beside the filter's reasons (ABORT_BAD_FORM, ABORT_DATA_ENDED), what the host finds itself:
// the file changed while it was read (FileWatch), so what was read of it may be of two files.
inline constexpr std::int32_t kFileChanged = 100;

// A HostAbort: the filter met damage and read on as far as it could.
struct Damage {
    std::string section; // the section being read ("A", "Chart 1"), or empty before any
    std::int32_t reason = 0;
    std::optional<SectionKind> kind; // of the section; empty before any

    // "the data ended early", "a record is malformed".
    std::string what() const;
    // "in sheet A", "in Chart 1", "in the document"; empty for a change of the whole file.
    std::string where() const;
    friend bool operator==(const Damage&, const Damage&) = default;
};

// A distinct damage event of a reading and how often the reading met it.
struct DamageCount {
    Damage damage;
    std::size_t count = 1;

    // The words every message uses: "the data ended early in sheet A",
    // "a record is malformed in Chart 2, 5 times".
    std::string text() const;
};

// The distinct events of `events`, in the order first met.
std::vector<DamageCount> countDamage(const std::vector<Damage>& events);

// The damage of one reading in one line: "truncated (the data ended early in sheet A)",
// "damaged (a record is malformed in sheet A, 3 times; ...; and 2 more)", naming at most
// `listed` distinct events; empty when there is none.
std::string damageSummary(const std::vector<Damage>& events, std::size_t listed = 3);

// Adds the events of another reading of the same document (readings meet the same damage):
// afterwards `list` holds each distinct event of `reading` at least as often as `reading` does.
void mergeDamage(std::vector<Damage>& list, const std::vector<Damage>& reading);

// ---- Events ------------------------------------------------------------------------------------

class DocumentHandler {
public:
    virtual ~DocumentHandler() = default;
    // Before the sheet's first cell; the header stays valid until endSheet.
    virtual void beginSheet(const SheetHeader& /*sheet*/) {}
    virtual void cell(const SheetHeader& /*sheet*/, Cell&& /*cell*/) {}
    virtual void endSheet(const SheetHeader& /*sheet*/) {}
    virtual void chart(Chart&& /*chart*/) {}
    virtual void damaged(const Damage& /*damage*/) {}
    // Whether cells need their display text; a handler that writes stored values only says no,
    // and the number and text cells it gets leave `display` empty.
    virtual bool wantsDisplay() const { return true; }
};

// Turns the host calls of one reading into document events.
class DocumentBuilder final : public Sink {
public:
    DocumentBuilder(const CharMap& chars, DocumentHandler& handler)
        : chars_(chars), handler_(handler) {}

    // Ends a section the reading left open (a reading that stopped early).
    void finish() { endSection(); }

    // The sheet being read (valid from its section kind on), for a band chooser.
    const SheetHeader& currentSheet() const { return sheet_; }
    std::size_t sheetCount() const { return sheets_; }
    std::size_t chartCount() const { return charts_; }

    void hostBreak(std::int32_t code, std::int32_t answer) override;
    void hostDataCell(const DataCell& cell) override;
    void hostTextCell(const TextCell& cell, std::int32_t length, std::span<const std::uint8_t> text,
                      std::int32_t more, std::uint16_t cellFlags) override;
    void hostMoreText(std::int32_t length, std::span<const std::uint8_t> text,
                      std::int32_t more) override;
    void hostColumnInfo(const ColumnInfo& column) override;
    void hostSectionKind(std::int32_t kind) override;
    void hostSectionName(std::span<const std::uint8_t> name) override;
    void hostDateBase(std::int32_t base, std::int32_t second) override;
    void hostAbort(std::int32_t reason) override;
    void hostQuery(std::int32_t query, std::optional<RowBand> answered) override;
    void hostDrawingHeader(const DrawingHeader& header) override;
    void hostDrawItem(std::int32_t code, std::int32_t size,
                      std::span<const std::uint8_t> record) override;
    void hostDrawAttr(std::int32_t code, std::int32_t size,
                      std::span<const std::uint8_t> record) override;
    void hostSheetInfo(const SheetInfo& info) override;
    void sectionRepeated() override;

private:
    enum class Section { none, sheet, chart };

    void endSection();
    void startSheet();
    void finishCell();
    void closePolygon();
    std::string sectionName() const;

    const CharMap& chars_;
    DocumentHandler& handler_;

    Section section_ = Section::none;
    std::size_t sheets_ = 0, charts_ = 0;

    SheetHeader sheet_;
    bool sheetStarted_ = false;
    // The band's rows, and the place of the next position delivered in this section (counted
    // as the cells come: there are millions of them).
    void setBand(RowBand band, std::uint64_t position);
    void changeBand(RowBand band);
    RowBand band_{0, BandPolicy::kUnknownSheet.last};
    std::uint64_t bandRows_ = std::uint64_t{BandPolicy::kUnknownSheet.last} + 1;
    std::uint64_t row_ = 0, column_ = 0; // the next position's row in the band, and column
    Cell& freshPending();

    Cell pending_; // the cell being delivered, when hasPending_
    bool hasPending_ = false;

    Chart chart_;
    std::optional<Polygon> polygon_;
};

// Keeps the whole document. Needed by the writers that lay out a sheet as a table (HTML) or
// that draw charts (SVG), and by writeXlsx.
struct Document {
    FileType type = FileType::worksheet;
    std::vector<Sheet> sheets;
    std::vector<Chart> charts;
    std::vector<Damage> damage;
};

class DocumentCollector final : public DocumentHandler {
public:
    // `displayTexts` says whether the cells keep their display texts: a writer that never shows
    // them (XLSX hands each value with its number format to the client) collects without, and
    // their making is saved.
    explicit DocumentCollector(Document& document, bool displayTexts = true)
        : document_(document), displayTexts_(displayTexts) {}

    bool wantsDisplay() const override { return displayTexts_; }

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void chart(Chart&& chart) override;
    void damaged(const Damage& damage) override;

private:
    Document& document_;
    bool displayTexts_;
};

} // namespace wg2::host
