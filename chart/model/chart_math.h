// Conversions of chart numbers to the 16-bit fields they land in.
#pragma once

#include <cstdint>

// A double truncated toward zero; 0 for not-a-number and for values beyond the 64-bit range,
// which have no integer to give.
inline int64_t TruncToInt(double x) {
    constexpr double LIMIT = 9.2e18;
    if (!(x > -LIMIT && x < LIMIT)) return 0;
    return static_cast<int64_t>(x);
}

// The low 16 bits, as the signed fields keep them.
inline int16_t Low16(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
