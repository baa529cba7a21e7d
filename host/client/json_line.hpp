// A small writer of one-line JSON objects, for the trace.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wg2::host {

// Appends `bytes` as a JSON string in which byte b stands as the character U+00bb: bytes read
// as ISO 8859-1, written as UTF-8, with the characters JSON requires escaped.
void appendByteString(std::string& out, std::span<const std::uint8_t> bytes);
// One character below 0x80, escaped as a JSON string requires (at most 6 bytes) at `at`;
// returns the end of what it wrote.
char* writeJsonAscii(char* at, std::uint8_t c);

// Appends `bytes` as a quoted string of lower-case hex digits, two per byte.
void appendHexString(std::string& out, std::span<const std::uint8_t> bytes);

// Appends a double in its shortest form that reads back as the same value, as std::to_chars
// gives it (plain digits or the exponent form, whichever is shorter); not-a-number and the
// infinities, which JSON lacks, as null.
void appendDouble(std::string& out, double value);
// The same written at `at` (at most kMaxDoubleText bytes); returns the end of what it wrote.
inline constexpr int kMaxDoubleText = 32;
char* writeDouble(char* at, double value);

// The digits of a magnitude from 10^-5 to below 10^14 that reads back from a decimal of at most
// 15 significant digits, as most values people type do (1.626, 0.00025, 37.5): m reads back
// from n / 10^(14 - e), where 10^14 <= n < 10^15 (trailing zeros included) and 10^e is the
// power of ten at or below m. False for any other magnitude (one multiplication and one
// division spent). Two decimals of at most 15 digits never read back as the same double, so
// n's digits without their trailing zeros are the shortest text of m, and m's 15 significant
// digits are n's.
bool fifteenDigitDecimal(double m, std::uint64_t& n, int& e);
// Writes such a magnitude at `at` (at most 40 bytes), when it is not whole, in plain digits
// without trailing zeros (37.5, 0.00025), signed when `negative`: its shortest text in the plain
// form. Returns the end of what it wrote, or null, with nothing written, for any other
// magnitude.
char* writeShortDecimal(char* at, bool negative, double m);
// Writes `text` at `at`; returns the end.
inline char* putText(char* at, std::string_view text) {
    return std::copy(text.begin(), text.end(), at);
}
// "00" to "99".
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();
// Writes `v`, below 10^width, as `width` digits, zeros before it; returns the end. Inline: it
// writes every row, column and date of a sheet's cells.
inline char* putDigits(char* at, std::uint32_t v, int width) {
    // Two digits at a time from the last, the first alone when the width is odd.
    int i = width;
    for (; i >= 2; i -= 2) {
        std::copy_n(&kDigitPairs[std::size_t(2 * (v % 100))], 2, at + i - 2);
        v /= 100;
    }
    if (i == 1) at[0] = static_cast<char>('0' + v % 10);
    return at + width;
}

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template <Integer T> void appendInteger(std::string& out, T value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Writes one object into a string: the opening brace at construction, keys and values in call
// order, and the closing brace with the newline at end().  Keys are plain ASCII names.
class JsonLine {
public:
    explicit JsonLine(std::string& out) : out_(out) { out_ += '{'; }

    template <Integer T> JsonLine& add(std::string_view key, T value) {
        name(key);
        appendInteger(out_, value);
        return *this;
    }
    JsonLine& add(std::string_view key, bool value);
    JsonLine& add(std::string_view key, std::string_view ascii);
    // Without it a string literal would convert to bool.
    JsonLine& add(std::string_view key, const char* ascii) {
        return add(key, std::string_view(ascii));
    }
    JsonLine& add(std::string_view key, std::optional<double> value);
    JsonLine& add(std::string_view key, std::initializer_list<std::int32_t> values);
    JsonLine& addNull(std::string_view key);
    JsonLine& addBytes(std::string_view key, std::span<const std::uint8_t> bytes);
    JsonLine& addHex(std::string_view key, std::span<const std::uint8_t> bytes);
    // The value is appended by the caller, as valid JSON, before the next call.
    std::string& addRaw(std::string_view key) {
        name(key);
        return out_;
    }

    void end() { out_ += "}\n"; }

private:
    void name(std::string_view key);

    std::string& out_;
    bool first_ = true;
};

} // namespace wg2::host
