// Texts of a document, from the bytes the filter hands over to UTF-8.
#pragma once

#include "interface/vs_wg2.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wg2::host {

// Turns the code page 850 bytes of cell texts, section names and drawing texts into UTF-8.
//
// Bytes below 128 are ASCII and pass as they are. Bytes from 128 on go through the module's own
// full character map (Wg2Init), whose entries are ISO 8859-1 characters, and so become the
// Unicode characters U+0080..U+00FF of the same number; the map shows "_" for the few characters
// of code page 850 that ISO 8859-1 lacks (box drawing, the florin, the dotless i). The map's
// entries for bytes below 128 are not used: they are meant for the viewer's reduced display.
// A zero byte, which no text of the file should hold, is left out.
class CharMap {
public:
    explicit CharMap(const VwInitBlock& init);

    std::string toUtf8(std::span<const std::uint8_t> bytes) const;
    void appendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const;

private:
    std::array<std::uint8_t, 128> high_{};
};

// Appends Unicode code point `c` (below U+110000) in UTF-8.
void appendCodePoint(std::string& out, char32_t c);

// The number of code points of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

} // namespace wg2::host
