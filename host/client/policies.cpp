/*
 * Parses the text form of a row band and picks the band that answers a HostQuery. Both keep row
 * numbers within the signed 16-bit range the answer word can carry.
 */
#include "host/client/policies.hpp"

#include "interface/vs_wg2.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace wg2::host {

namespace {

std::optional<std::int16_t> parseRow(std::string_view text) {
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing into an int lets 40000 be read and then refused by range. The end test refuses
    // trailing characters, as in "12x", and an empty text fails in from_chars.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(value);
}

} // namespace

std::optional<RowBand> parseRowBand(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = parseRow(text.substr(0, colon));
    // Only the first colon splits, so "1:2:3" leaves "2:3" here and is refused.
    const auto last = parseRow(text.substr(colon + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return RowBand{*first, *last};
}

RowBand BandPolicy::band() const {
    if (fixed_) return *fixed_;
    if (chooser_) return chooser_(rows_);
    if (!rows_) return kUnknownSheet;
    // The 64-bit subtraction lets 0 rows give -1, hence the empty band 0 to -1, while 40000 rows
    // are cut to a last row of 32767.
    const auto last =
        std::min<std::int64_t>(std::int64_t{*rows_} - 1, std::numeric_limits<std::int16_t>::max());
    return RowBand{0, static_cast<std::int16_t>(last)};
}

} // namespace wg2::host
