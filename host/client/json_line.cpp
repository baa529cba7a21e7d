#include "host/client/json_line.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace wg2::host {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

char* writeJsonAscii(char* at, std::uint8_t c) {
    const auto pair = [&](char second) {
        *at++ = '\\';
        *at++ = second;
        return at;
    };
    switch (c) {
    case '"':
        return pair('"');
    case '\\':
        return pair('\\');
    case '\b':
        return pair('b');
    case '\f':
        return pair('f');
    case '\n':
        return pair('n');
    case '\r':
        return pair('r');
    case '\t':
        return pair('t');
    default:
        if (c < 0x20) {
            at = std::copy_n("\\u00", 4, at);
            *at++ = kHexDigits[c >> 4];
            *at++ = kHexDigits[c & 15];
        } else {
            *at++ = static_cast<char>(c);
        }
        return at;
    }
}

void appendByteString(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '"';
    for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
            char text[6];
            out.append(text, writeJsonAscii(text, b));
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

namespace {

// 10^-5 to 10^22, every power from 10^0 up held exactly.
constexpr double kPowersOfTen[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,
                                   1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
                                   1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kPowerOfFirst = -5;

} // namespace

bool fifteenDigitDecimal(double m, std::uint64_t& n, int& e) {
    // m is 10^e or more and below 10^(e + 1): from its binary exponent b (2^b <= m < 2^(b + 1)),
    // e is floor(b log10 2) or one more.
    const int b = static_cast<int>(std::bit_cast<std::uint64_t>(m) >> 52) - 1023;
    e = (b * 78913) >> 18;
    if (e < kPowerOfFirst - 1 || e >= 14) return false;
    if (m >= kPowersOfTen[e + 1 - kPowerOfFirst]) ++e;
    const int k = 14 - e;
    if (e < kPowerOfFirst || k <= 0) return false;
    const double power = kPowersOfTen[k - kPowerOfFirst];
    n = static_cast<std::uint64_t>(m * power + 0.5);
    return n < 1000000000000000u && static_cast<double>(n) / power == m;
}

char* writeShortDecimal(char* at, bool negative, double m) {
    std::uint64_t n = 0;
    int e = 0;
    if (!fifteenDigitDecimal(m, n, e)) return nullptr;
    // n has its 15 digits (10^14 <= n < 10^15, m being 10^e or more), k of them decimals, whose
    // trailing zeros are divided off 8, 4, 2 and 1 at a time before the rest is written.
    if (n < 100000000000000u) return nullptr;
    int count = 15, k = 14 - e;
    for (const auto& [zeros, power] :
         {std::pair{8, 100000000u}, {4, 10000u}, {2, 100u}, {1, 10u}}) {
        if (k >= zeros && n % power == 0) n /= power, count -= zeros, k -= zeros;
    }
    if (k == 0) return nullptr; // a whole number
    char digits[16];
    if (count > 8) {
        putDigits(digits, static_cast<std::uint32_t>(n / 100000000), count - 8);
        putDigits(digits + count - 8, static_cast<std::uint32_t>(n % 100000000), 8);
    } else {
        putDigits(digits, static_cast<std::uint32_t>(n), count);
    }
    if (negative) *at++ = '-';
    if (count <= k) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, k - count, '0');
        return std::copy_n(digits, count, at);
    }
    at = std::copy_n(digits, count - k, at);
    *at++ = '.';
    return std::copy_n(digits + (count - k), k, at);
}

char* writeDouble(char* at, double value) {
    if (!std::isfinite(value)) return std::copy_n("null", 4, at);
    const double m = std::fabs(value);
    // A whole number below 2^53 without trailing zeros, or of fewer than five digits, is its
    // digits in the shortest form (the exponent form takes at least five characters, and one
    // more than the digits when none can be dropped): an integer prints much faster.
    if (m != 0 && m < 9007199254740992.0 && value == std::trunc(value)) {
        const auto i = static_cast<long long>(value);
        if (i % 10 != 0 || (i > -10000 && i < 10000)) return std::to_chars(at, at + 24, i).ptr;
    }
    // A decimal of at most 15 digits from 10^-3 on is shortest in its plain form: its exponent
    // form adds at least four characters for the exponent, the plain form at most two zeros
    // after "0.".
    if (m >= 1e-3) {
        if (char* const end = writeShortDecimal(at, value < 0, m)) return end;
    }
    return std::to_chars(at, at + kMaxDoubleText, value).ptr;
}

void appendDouble(std::string& out, double value) {
    char text[kMaxDoubleText];
    out.append(text, writeDouble(text, value));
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
