// Texts of a document, from the bytes the filter hands over to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wg2::host {

// The Unicode character that byte `b` holds in code page 850: ASCII below 0x80 (the control
// bytes 0x00..0x1F and 0x7F stay the control characters U+0000..U+001F and U+007F), and above
// it the accented letters, symbols, box drawing and block shapes of the code page.
char32_t cp850Character(std::uint8_t b);

// Turns the code page 850 bytes of cell texts, section names and drawing texts into UTF-8,
// every byte into the character it holds (cp850Character), none left out.
//
// The module exports a character map of its own (Wg2Init); it is a viewer's reduction to
// ISO 8859-1 that shows "_" for 33 of the characters and swaps the two thorns, so it is not
// used here: a converter keeps every character.
class CharMap {
public:
    std::string toUtf8(std::span<const std::uint8_t> bytes) const;
    void appendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const;
};

// Appends Unicode code point `c` (below U+110000) in UTF-8.
void appendCodePoint(std::string& out, char32_t c);

// The number of code points of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

// The length of the UTF-8 sequence that begins `text` when it is well formed (no overlong form,
// no surrogate, nothing past U+10FFFF), else 0.
std::size_t utf8SequenceLength(std::string_view text);

// Whether `text` is well-formed UTF-8 (a file name need not be).
bool validUtf8(std::string_view text);

// The bytes with every one but printable ASCII other than "%" as %XX: a name that is not UTF-8,
// kept recoverable in JSON (Python: urllib.parse.unquote_to_bytes).
std::string percentEncoded(std::string_view bytes);

// A message made safe for a terminal: control characters (U+0000..U+001F, U+007F..U+009F) as
// \n, \r, \t or \xHH (\u0085 for the eight-bit ones), and each byte that is no UTF-8 as
// \xHH, so that a file name can neither split a line nor send the terminal a command.
std::string escapedControls(std::string_view text);

// ---- Control characters in formats that cannot hold them ------------------------------------

// Whether character `c` (a byte of UTF-8) is a control character that XML cannot carry as it
// is: U+0000..U+001F but tab and line feed (XML 1.0 forbids most of them, and a reader turns a
// carriage return into a line feed), and U+007F (which XML admits, but which shows as nothing
// and is an error in HTML). Tab and line feed are ordinary white space in every format.
constexpr bool needsStandIn(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t' && u != '\n') || u == 0x7F;
}

// The visible stand-in for such a control character: its control picture, U+2400 + c for
// U+0000..U+001F ("␀", "␁", ... "␟") and U+2421 ("␡") for U+007F. No byte of code page 850 holds
// a character of that block, so a stand-in in an output always stands for a control byte.
char32_t controlPicture(char c);

// Whether a UTF-8 text holds a character that needsStandIn.
bool hasControlCharacters(std::string_view text);

// The text with each character that needsStandIn replaced by its controlPicture; the XLSX,
// HTML and SVG writers show texts so.
std::string withControlPictures(std::string_view text);
void appendWithControlPictures(std::string& out, std::string_view text);

} // namespace wg2::host
