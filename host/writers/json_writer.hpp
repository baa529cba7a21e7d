// The whole document as one JSON object, written as it is read: a cell goes out as soon as it
// arrives and a chart as soon as its drawing ends, so neither a sheet nor the charts are held;
// the object closes with what the reading found (damage, status). docs/json.md and
// docs/wg2-document.schema.json describe every field.
//
//   {"file", "type", "filterId",
//    "sheets": [{"index", "name", "dateBase", "rows", "columns": [{"name", "width"}],
//                "cells": [...], "formats" (lean), "usedRange", "usedRows", "usedColumns",
//                "formulas"}],
//    "charts": [{"index", "name", "header": {...}, "drawing": [{"op", "code", ...}]}],
//    "formulas", "damage": [{"section", "reason", "what"}], "status"}
//
// A cell is lean by default: {"row", "column", "type" (not for numbers), "value", "display"
// (only where it differs from the value as written), "formula" (true, only for a cell that
// holds a formula's value), "valueKind" (not when 0), "format" (an index into the sheet's
// "formats", each distinct formatKind, formatFlags, formatDetail, alignment and attributes
// once; not for the general format with alignment and attributes 0), "iso" (dates and times)}.
// The full form writes every field on every cell: "row", "column", "ref", "type", "value",
// "display", "formula", "valueKind", "formatKind", "formatFlags", "formatDetail" (not for
// texts), "alignment", "attributes", "iso".
//
// Cells come in the order the filter delivers them, column by column. A text cell's value is
// its text; an error value's is null. With several threads a large sheet is read in ranges of
// whole columns side by side (readInColumns) and the ranges written in order: the output is the
// same.
#pragma once

#include "host/document/document.hpp"
#include "host/writers/band_export.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace wg2::host {

// JSON text of a value; bytes that are not UTF-8 (in a file name, say) become U+FFFD.
std::string dumpJson(const nlohmann::ordered_json& value, int indent = -1);

// Appends a UTF-8 text as a JSON string.
void appendJsonString(std::string& out, std::string_view text);
// Appends `before`, then a cell's JSON object in its full form.
void appendCellJson(std::string& out, std::string_view before, const Cell& cell,
                    std::int32_t dateBase);
// Appends a chart's JSON object.
void appendChartJson(std::string& out, const Chart& chart);
// Appends a chart's drawing operations as a JSON array.
void appendDrawingJson(std::string& out, const Chart& chart);

enum class JsonCells {
    lean, // defaults left out, formats by index (see above)
    full, // every field on every cell
};

class JsonExport final : public DocumentHandler {
public:
    // Nothing is written before the first section arrives (or finish()), so a file that
    // cannot be read leaves the stream untouched.
    // With several threads, cells are made into text on them, in batches, and written in the
    // order they came: the output is the same.
    JsonExport(std::ostream& out, const std::string& file, FileType type,
               JsonCells cells = JsonCells::lean, unsigned threads = 1);
    ~JsonExport() override;
    JsonExport(const JsonExport&) = delete;
    JsonExport& operator=(const JsonExport&) = delete;

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void endSheet(const SheetHeader& sheet) override;
    void chart(Chart&& chart) override;
    void damaged(const Damage& damage) override;
    // The threads make the display texts themselves.
    bool wantsDisplay() const override { return pipeline_ == nullptr; }

    // Closes the object with the damage and the status ("complete", "partial").
    void finish(const std::string& status);

    // Large sheets, with several threads, are read again in ranges of columns through `read`
    // (none: every sheet from the first reading), with the readings begun beside the first one
    // (`early`, may be null) taking part. A range holds about `cells` cells at most; tests give
    // few to have small sheets read so.
    void readColumns(ReadBand read, std::size_t cells, EarlyBands* early) {
        read_ = std::move(read);
        rangeCells_ = std::max<std::size_t>(cells, 1);
        early_ = early;
    }
    // The band to answer for `sheet` in the first reading; `rows` is what its section
    // reported. A large sheet that is written gets row 0 only, its cells passed over there,
    // and is read in ranges as it ends.
    RowBand band(const SheetHeader& sheet, std::optional<std::uint32_t> rows, bool written);
    // What the ranges' readings found, for the report.
    using LargeSheet = BandExport::LargeSheet;
    const std::vector<LargeSheet>& largeSheets() const { return large_; }
    // The damage the document lists, with the ranges'.
    const std::vector<Damage>& bandDamage() const { return met_; }
    std::size_t bandReadings() const { return bandReadings_; }

    // The sheet's formats in order of first use (lean form).
    using FormatKey =
        std::tuple<std::uint16_t, std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t>;
    class Formats {
    public:
        // The index of the cell's format, or kNone for the general format with alignment and
        // attributes 0.
        static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::size_t of(const Cell& cell);
        std::size_t of(const FormatKey& key);
        const std::vector<FormatKey>& keys() const { return keys_; }
        void clear();
        // Starts again from `keys`, numbered in their order.
        void seed(const std::vector<FormatKey>& keys);

    private:
        std::map<FormatKey, std::size_t> index_;
        std::vector<FormatKey> keys_;
        FormatKey last_{};
        std::size_t lastIndex_ = 0;
        bool hasLast_ = false;
    };

    // What a part of the document is to the output limit. The frame always goes out, so that
    // the document stays valid JSON; a sheet's head and end go out together or not at all;
    // cells and charts go out while they fit within the limit, and none after one did not. A
    // document so cut says so in its "cut" field.
    enum class Part : std::uint8_t { frame, sheetHead, sheetEnd, content };
    class Gate {
    public:
        void put(std::ostream& out, Part part, std::string_view text);
        bool cut() const { return cut_; }

    private:
        bool cut_ = false;
        bool sheetLeftOut_ = false; // the sheet whose head was not written
    };

private:
    class Piece;
    // From now on the text holds `part`: what it held before goes out first.
    void begin(Part part);
    void start();
    void startCharts();
    void sendBatch();
    void flush(bool always = false);
    // How a sheet of `rows` rows is read in ranges: the columns of a range, the text a range
    // holds about, and how many ranges may be in flight.
    struct Ranges {
        std::uint32_t columns = 1;
        std::size_t bytes = 0;
        std::size_t inFlight = 2;
    };
    Ranges rangesOf(std::uint32_t rows) const;
    void readLarge(const SheetHeader& sheet);
    void take(Piece& piece, bool& first);
    void addDamage(const Damage& damage);

    struct Batch {
        std::vector<Cell> cells;
        std::vector<std::size_t> formats; // each cell's index in the formats, or none
        std::int32_t dateBase = 0;
        bool first = false; // starts the sheet's cells
    };
    class Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
    Batch batch_;

    std::ostream& out_;
    JsonCells form_;
    std::string head_;
    bool started_ = false;
    bool firstSheet_ = true;
    bool firstCell_ = true;
    bool inCharts_ = false;
    bool firstChart_ = true;
    UsedArea used_;
    // Cells holding a formula's value: of the sheet being written, and of all sheets written.
    std::uint64_t formulas_ = 0, allFormulas_ = 0;
    std::string text_; // what is yet to go out, all of one part
    Part part_ = Part::frame;
    Gate gate_;
    Formats formats_;
    std::vector<Damage> met_; // the damage, as damage_ lists it
    nlohmann::ordered_json damage_ = nlohmann::ordered_json::array();

    unsigned threads_;
    ReadBand read_;
    std::size_t rangeCells_ = 1;
    EarlyBands* early_ = nullptr;
    // Per sheet index: the band of a whole reading of a sheet read in ranges.
    std::vector<std::optional<RowBand>> ranged_;
    bool inRanges_ = false; // the sheet now being read is
    std::vector<LargeSheet> large_;
    std::size_t bandReadings_ = 0;
    std::vector<std::unique_ptr<ColumnPiece>> spare_; // ranges' pieces to make again
};

} // namespace wg2::host
