#include "host/client/json_line.hpp"

#include <cmath>

namespace wg2::host {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

void appendJsonAscii(std::string& out, std::uint8_t c) {
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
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
        if (c < 0x20) {
            out += "\\u00";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void appendByteString(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '"';
    for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
            appendJsonAscii(out, b);
        } else { // two-byte UTF-8 form of U+0080..U+00FF
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    out += '"';
}

void appendHexString(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '"';
    for (const std::uint8_t b : bytes) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
    out += '"';
}

void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void JsonLine::name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
}

JsonLine& JsonLine::add(std::string_view key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::add(std::string_view key, std::string_view ascii) {
    name(key);
    appendByteString(out_, {reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size()});
    return *this;
}

JsonLine& JsonLine::add(std::string_view key, std::optional<double> value) {
    name(key);
    if (value) {
        appendDouble(out_, *value);
    } else {
        out_ += "null";
    }
    return *this;
}

JsonLine& JsonLine::add(std::string_view key, std::initializer_list<std::int32_t> values) {
    name(key);
    out_ += '[';
    bool first = true;
    for (const std::int32_t v : values) {
        if (!first) out_ += ',';
        first = false;
        appendInteger(out_, v);
    }
    out_ += ']';
    return *this;
}

JsonLine& JsonLine::addNull(std::string_view key) {
    name(key);
    out_ += "null";
    return *this;
}

JsonLine& JsonLine::addBytes(std::string_view key, std::span<const std::uint8_t> bytes) {
    name(key);
    appendByteString(out_, bytes);
    return *this;
}

JsonLine& JsonLine::addHex(std::string_view key, std::span<const std::uint8_t> bytes) {
    name(key);
    appendHexString(out_, bytes);
    return *this;
}

} // namespace wg2::host
