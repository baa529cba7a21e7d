// The whole document as one JSON object, written as it is read: a cell goes out as soon as it
// arrives, so a sheet is never held; charts, which are small, are kept until the end, where
// the object closes with what the reading found (damage, status).
//
//   {"file", "type", "filterId",
//    "sheets": [{"index", "name", "dateBase", "rows", "columns": [{"name", "width"}],
//                "cells": [{"row", "column", "ref", "type", "value", "display", "valueKind",
//                           "formatKind", "formatFlags", "formatDetail", "alignment",
//                           "attributes", "iso" (dates and times)}],
//                "usedRange", "usedRows", "usedColumns"}],
//    "charts": [{"index", "name", "header": {...}, "drawing": [{"op", "code", ...}]}],
//    "damage": [{"section", "reason", "what"}], "status"}
//
// Cells come in the order the filter delivers them, column by column. A text cell's value is
// its text; an error value's is null.
#pragma once

#include "host/document/document.hpp"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace wg2::host {

// JSON text of a value; bytes that are not UTF-8 (in a file name, say) become U+FFFD.
std::string dumpJson(const nlohmann::ordered_json& value, int indent = -1);

// Appends a cell's JSON object.
void appendCellJson(std::string& out, const Cell& cell, std::int32_t dateBase);
nlohmann::ordered_json chartJson(const Chart& chart);

class JsonExport final : public DocumentHandler {
public:
    // Nothing is written before the first section arrives (or finish()), so a file that
    // cannot be read leaves the stream untouched.
    JsonExport(std::ostream& out, const std::string& file, FileType type);

    void beginSheet(const SheetHeader& sheet) override;
    void cell(const SheetHeader& sheet, Cell&& cell) override;
    void endSheet(const SheetHeader& sheet) override;
    void chart(Chart&& chart) override;
    void damaged(const Damage& damage) override;

    // Closes the object with the charts, the damage and the status ("complete", "partial").
    void finish(const std::string& status);

private:
    void start();

    std::ostream& out_;
    std::string head_;
    bool started_ = false;
    bool firstSheet_ = true;
    bool firstCell_ = true;
    UsedArea used_;
    std::string line_;
    nlohmann::ordered_json charts_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json damage_ = nlohmann::ordered_json::array();
};

} // namespace wg2::host
