#include "host/document/extended.hpp"

#include <bit>
#include <cstring>

namespace wg2::host {

namespace {

constexpr int kBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr int kDoubleFractionBits = 52;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

// Shifts `m` right by `shift` (1..63), rounding to nearest with ties to even.
constexpr std::uint64_t shiftRounded(std::uint64_t m, int shift) {
    const std::uint64_t kept = m >> shift;
    const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

} // namespace

std::optional<double> extendedToDouble(std::span<const std::uint8_t, 10> bytes) {
    // The mantissa's eight bytes, least significant first, in one load.
    std::uint64_t mantissa = 0;
    std::memcpy(&mantissa, bytes.data(), sizeof mantissa);
    if constexpr (std::endian::native == std::endian::big) mantissa = __builtin_bswap64(mantissa);
    const unsigned signExp = static_cast<unsigned>(bytes[9]) << 8 | bytes[8];
    const std::uint64_t sign = static_cast<std::uint64_t>(signExp >> 15) << 63;
    const int exponent = static_cast<int>(signExp & 0x7FFF);

    if (exponent == 0x7FFF) return std::nullopt; // infinities and not-a-numbers
    // Exponent field 0: zero and the extended denormals, all below 2^-16382 and so far below
    // half the smallest double denormal.
    if (exponent == 0) return std::bit_cast<double>(sign);
    if ((mantissa & kIntegerBit) == 0) return std::nullopt;

    // The value is mantissa * 2^(e - 63) with the unbiased exponent e; a double holds
    // q * 2^(e - 52) with a 53-bit q for e >= -1022, and q * 2^-1074 below.
    const int e = exponent - kBias;
    std::uint64_t bits = 0;
    if (e >= 1 - kDoubleBias) {
        if (e > kDoubleBias) return std::nullopt;
        const std::uint64_t q = shiftRounded(mantissa, 63 - kDoubleFractionBits);
        // q lies in [2^52, 2^53]; adding it to the exponent field less one makes a carry of the
        // rounding raise the exponent.
        bits = (static_cast<std::uint64_t>(e + kDoubleBias - 1) << kDoubleFractionBits) + q;
        if ((bits >> kDoubleFractionBits) >= 0x7FF) return std::nullopt;
    } else {
        // Denormal result: q = mantissa * 2^(e + 1011) rounded, shift = -(e + 1011) >= 12.
        const int shift = -(e + 1011);
        if (shift < 64) {
            bits = shiftRounded(mantissa, shift); // reaching 2^52 makes the smallest normal
        } else if (shift == 64) {
            bits = mantissa > kIntegerBit ? 1 : 0; // exactly half rounds to the even zero
        }
    }
    return std::bit_cast<double>(sign | bits);
}

} // namespace wg2::host
