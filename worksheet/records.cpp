#include "records.h"

#include "interface/hostcalls.h"

#include <cfloat>
#include <cstring>

int GetShortSlow(CharFile* f, proc* p) {
    int lo = xgetc(f);
    int hi = xgetc(f);
    if ((lo | hi) < 0) {
        HostAbort(p, ABORT_DATA_ENDED);
        if (lo < 0) lo = 0xFF;
        if (hi < 0) hi = 0xFF;
    }
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

int32_t GetLong(CharFile* f, proc* p) {
    uint32_t lo = static_cast<uint16_t>(GetShort(f, p));
    uint32_t hi = static_cast<uint16_t>(GetShort(f, p));
    return static_cast<int32_t>(lo | hi << 16);
}

bool ReadRecordHeadSlow(CharFile* f, int* type, int* length) {
    int b[4];
    for (int& c : b) c = xgetc(f);
    if ((b[0] | b[1] | b[2] | b[3]) < 0) {
        *type = -1;
        *length = 0;
        return false;
    }
    *type = b[0] | b[1] << 8;
    *length = b[2] | b[3] << 8;
    return true;
}

int GoToNextRecordType(int type, int rewind, CharFile* f, proc* p) {
    if (rewind) VwCharSeek(f, 0, VW_SEEK_SET);
    for (int t, n; GetRecordHead(f, p, &t, &n);) {
        if (t == REC_END || t == REC_CHART_END) return -1;
        if (t == type) return n;
        Skip(f, n);
    }
    return -1;
}

int RangesIntersect(const CellAddr* startA, const CellAddr* endA, const CellAddr* startB,
                    const CellAddr* endB) {
    return startA->sheet <= endB->sheet && startB->sheet <= endA->sheet &&
           startA->col <= endB->col && startB->col <= endA->col && startA->row <= endB->row &&
           startB->row <= endA->row;
}

// Sums the mantissa bits from the explicit integer bit down, each with its weight, so that the
// result is the extended value rounded by that summation.  Exponents that a double can hold
// are converted (the weights of the lowest bits may underflow to 0); a finite value too large
// for a double gives the largest double of its sign; the infinity and not-a-number encodings,
// which have no finite meaning for the callers, give 0.
double LongDToShortD(const uint8_t* ten) {
    int e = (ten[9] & 0x7F) << 8 | ten[8];
    bool negative = (ten[9] & 0x80) != 0;
    if (e == 0 || e == 0x7FFF) return 0.0;
    int d = e - 16383;
    if (d > 1023) return negative ? -DBL_MAX : DBL_MAX;
    if (d < -1140) return 0.0;
    double weight = mypow(2.0, d);
    double sum = 0.0;
    for (int byte = 7; byte >= 0; --byte) {
        for (int bit = 7; bit >= 0; --bit) {
            if (ten[byte] >> bit & 1) sum += weight;
            weight /= 2;
        }
    }
    if (sum > DBL_MAX) sum = DBL_MAX;
    return negative ? -sum : sum;
}

void NumberToLetters(int n, char* out) {
    if (n > 25) {
        *out++ = static_cast<char>(64 + n / 26);
        *out++ = static_cast<char>(65 + n % 26);
    } else {
        *out++ = static_cast<char>(65 + n);
    }
    *out = '\0';
}

void SheetNumberToName(proc* p) {
    NumberToLetters(p->save.curSheet, p->section.sectionName);
}

// Each loop also ends once r reaches 0 or infinity, where further steps cannot change it, and
// after a fixed number of steps, so that no argument makes it run without end.
double mypow(double base, double e) {
    constexpr int MAX_STEPS = 10000;
    double r = 1;
    if (e >= 0) {
        for (int i = 0; e >= 1 && i < MAX_STEPS && r != 0 && r <= DBL_MAX && r >= -DBL_MAX; ++i)
            r *= base, e -= 1;
    } else {
        for (int i = 0; e <= -1 && i < MAX_STEPS && r != 0 && r <= DBL_MAX && r >= -DBL_MAX; ++i)
            r /= base, e += 1;
    }
    return r;
}

// Zero, negative and not-a-number arguments give 0 and infinity gives 308, instead of a loop
// that would never end.
double mylog10(double x) {
    if (!(x > 0)) return 0;
    if (x > DBL_MAX) return 308;
    double r = 0;
    if (x >= 1) {
        for (; x >= 10; x /= 10) r += 1;
    } else {
        for (; x < 1; x *= 10) r -= 1;
    }
    return r;
}

double myfloor(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = static_cast<int>(bits >> 52 & 0x7FF) - 1023;
    if (exponent >= 52) return x;
    if (exponent < 0) return x < 0 ? -1.0 : 0.0;
    uint64_t truncated = bits & ~((uint64_t{1} << (52 - exponent)) - 1);
    double t;
    std::memcpy(&t, &truncated, sizeof t);
    return x < 0 && t != x ? t - 1 : t;
}

double myceil(double x) {
    double f = myfloor(x);
    return f == x ? f : f + 1;
}
