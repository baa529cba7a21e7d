#include "host/document/text.hpp"

#include <algorithm>
#include <array>

namespace wg2::host {

namespace {

// Code page 850, bytes 0x80..0xFF, as Unicode code points (SHY the soft hyphen, NBSP the
// no-break space).
// clang-format off
constexpr char32_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80: Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88: ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90: É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98: ÿ Ö Ü ø £ Ø × ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0: á í ó ú ñ Ñ ª º
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8: ¿ ® ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0: ░ ▒ ▓ │ ┤ Á Â À
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8: © ╣ ║ ╗ ╝ ¢ ¥ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0: └ ┴ ┬ ├ ─ ┼ ã Ã
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8: ╚ ╔ ╩ ╦ ╠ ═ ╬ ¤
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0: ð Ð Ê Ë È ı Í Î
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8: Ï ┘ ┌ █ ▄ ¦ Ì ▀
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0: Ó ß Ô Ò õ Õ µ þ
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8: Þ Ú Û Ù ý Ý ¯ ´
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0: SHY ± ‗ ¾ ¶ § ÷ ¸
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8: ° ¨ · ¹ ³ ² ■ NBSP
};
// clang-format on

// The same characters in UTF-8 (two or three bytes each), made once at compile time: texts
// come with every cell.
struct Utf8Char {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
};

constexpr std::array<Utf8Char, 128> encodeHigh() {
    std::array<Utf8Char, 128> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char32_t c = kCp850High[i];
        if (c < 0x800) {
            out[i].bytes = {static_cast<char>(0xC0 | (c >> 6)),
                            static_cast<char>(0x80 | (c & 0x3F)), 0};
            out[i].size = 2;
        } else {
            out[i].bytes = {static_cast<char>(0xE0 | (c >> 12)),
                            static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (c & 0x3F))};
            out[i].size = 3;
        }
    }
    return out;
}

constexpr std::array<Utf8Char, 128> kCp850HighUtf8 = encodeHigh();

} // namespace

char32_t cp850Character(std::uint8_t b) {
    return b < 0x80 ? char32_t{b} : kCp850High[b - 0x80];
}

void CharMap::appendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const {
    // Runs of ASCII, which is itself in UTF-8, are appended whole.
    auto from = bytes.begin();
    while (from != bytes.end()) {
        const auto high = std::find_if(from, bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
        out.append(reinterpret_cast<const char*>(&*from), static_cast<std::size_t>(high - from));
        if (high == bytes.end()) break;
        const Utf8Char& c = kCp850HighUtf8[*high - 0x80];
        out.append(c.bytes.data(), c.size);
        from = high + 1;
    }
}

std::string CharMap::toUtf8(std::span<const std::uint8_t> bytes) const {
    std::string out;
    out.reserve(bytes.size());
    appendUtf8(out, bytes);
    return out;
}

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    char32_t c = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string percentEncoded(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '%') {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

std::string escapedControls(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        const auto u = static_cast<unsigned char>(text[i]);
        if (n == 0 || (n == 1 && (u < 0x20 || u == 0x7F))) {
            switch (u) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\x";
                out += digits[u >> 4];
                out += digits[u & 15];
            }
            i += 1;
            continue;
        }
        // U+0080..U+009F: C2 80..C2 9F.
        if (n == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            const auto c = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

char32_t controlPicture(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x7F ? char32_t{0x2421} : char32_t{0x2400} + u;
}

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), needsStandIn);
}

void appendWithControlPictures(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (needsStandIn(c)) {
            appendCodePoint(out, controlPicture(c));
        } else {
            out += c;
        }
    }
}

std::string withControlPictures(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendWithControlPictures(out, text);
    return out;
}

} // namespace wg2::host
