// The 10-byte extended-precision numbers of worksheet cells, as doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace wg2::host {

// Converts a little-endian 80-bit extended number (64-bit mantissa with an explicit integer bit,
// 15-bit exponent biased by 16383, sign in the top bit) to the nearest double, ties to even,
// as the hardware conversion does: results beyond the double range are infinite and values
// below half the smallest denormal become zero of the same sign.  Empty for infinities, for
// not-a-number and for the encodings the hardware treats as invalid (a nonzero exponent without
// the integer bit: unnormals, pseudo-infinities and pseudo-not-a-numbers); also empty when the
// rounded result is infinite.
std::optional<double> extendedToDouble(std::span<const std::uint8_t, 10> bytes);

} // namespace wg2::host
