#include "host/document/text.hpp"

namespace wg2::host {

CharMap::CharMap(const VwInitBlock& init) {
    for (std::size_t b = 0; b < high_.size(); ++b) high_[b] = init.fullCharMap[128 + b];
}

void CharMap::appendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const {
    for (const std::uint8_t b : bytes) {
        if (b == 0) continue;
        if (b < 128) {
            out += static_cast<char>(b);
        } else {
            appendCodePoint(out, high_[b - 128]);
        }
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

} // namespace wg2::host
