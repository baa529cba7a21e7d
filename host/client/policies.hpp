// The host's answers to the filter: the row band of HostQuery and the stop answers of HostBreak.
#pragma once

#include "interface/vs_wg2.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace wg2::host {

// A band of rows, each end a signed 16-bit row number, both included.
struct RowBand {
    std::int16_t first = 0;
    std::int16_t last = 0;

    // The HostQuery answer word: first row in bits 0-15, last row in bits 16-31.
    std::uint32_t packed() const {
        return static_cast<std::uint16_t>(first) |
               static_cast<std::uint32_t>(static_cast<std::uint16_t>(last)) << 16;
    }
    friend bool operator==(const RowBand&, const RowBand&) = default;
};

// "FIRST:LAST" with 0 <= FIRST <= LAST <= 32767; empty for anything else.
std::optional<RowBand> parseRowBand(std::string_view text);

// Chooses the band of a sheet from the row count its section reported (empty when it reported
// none); asked at every HostQuery.
using BandChooser = std::function<RowBand(std::optional<std::uint32_t> sheetRows)>;

// Which band to answer: a fixed one when given, else the chooser's when given, else rows 0 to
// rows - 1 of the sheet size the current section reported last (an empty band for a sheet of
// no rows), else rows 0 to 8191.
class BandPolicy {
public:
    static constexpr RowBand kUnknownSheet{0, 8191};

    explicit BandPolicy(std::optional<RowBand> fixed = {}, BandChooser chooser = {})
        : fixed_(fixed), chooser_(std::move(chooser)) {}

    void startSection() { rows_.reset(); }
    void sheetInfo(std::uint32_t rows) { rows_ = rows; }
    RowBand band() const;

private:
    std::optional<RowBand> fixed_;
    BandChooser chooser_;
    std::optional<std::uint32_t> rows_;
};

// Answers 1 (stop) to every `every`-th HostBreak of code 4 or 10 and 0 to all others; an
// `every` of 0 never stops.
class StopPolicy {
public:
    explicit StopPolicy(std::uint32_t every = 0) : every_(every) {}

    // Asked at every cell: inline.
    std::int32_t answer(std::int32_t code) {
        if (every_ == 0 || (code != BREAK_CELL && code != BREAK_DRAW_STEP)) return 0;
        if (++count_ < every_) return 0;
        count_ = 0;
        return 1;
    }

private:
    std::uint32_t every_;
    std::uint32_t count_ = 0;
};

} // namespace wg2::host
