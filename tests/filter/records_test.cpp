/*
 * Checks the filter's low-level routines one at a time: reading little-endian numbers, searching
 * for records, comparing cells and ranges, converting 80-bit reals, naming sheets and rounding.
 * The reading tests build raw bytes with Rec and Cat and open them through a Doc, which puts a
 * character stream over a MemBlock. Aborts raised while reading land in one list shared by the
 * tests, and making a Doc empties it. The arithmetic and comparison tests need no document and
 * call the routines directly.
 */
#include "exports.h"
#include "memblock.h"
#include "worksheet/records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

std::vector<int> g_aborts;

// Registered as a bare function pointer, so it can hold no state of its own and ignores the two
// user words; that is why the reasons go to a global.
void RecordAbort(int32_t reason, uint32_t, uint32_t) {
    g_aborts.push_back(reason);
}

// A document over the given bytes, with only HostAbort registered.
struct Doc {
    // Destroyed after the destructor's body has run, so the bytes are still there while the stream
    // is taken down.
    MemBlock block;
    proc* p = VwAllocProc();
    CharFile* f = nullptr;
    explicit Doc(std::vector<uint8_t> bytes) : block(std::move(bytes)) {
        VwLocalUp(block.block(), &f, p);
        VwSetSoRtn(SO_ABORT, reinterpret_cast<SoRtn>(&RecordAbort), p);
        // A second Doc in the same test also drops what the first one reported.
        g_aborts.clear();
    }
    ~Doc() {
        BlockFile* b = nullptr;
        // Needs both the stream and the proc, so it has to come before the proc is freed.
        VwLocalDown(f, &b, p);
        VwFreeProc(p);
    }
};

// Four header bytes, type then data length, each low byte first, followed by the data: Rec(779,
// {1, 2, 3}) gives 0B 03 03 00 01 02 03. The length field has 16 bits, so data must stay below
// 65,536 bytes.
std::vector<uint8_t> Rec(int type, std::vector<uint8_t> data) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                                static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(data.size() >> 8)};
    for (uint8_t b : data) out.push_back(b);
    return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        for (uint8_t b : part) out.push_back(b);
    return out;
}

TEST(GetShort, SignedLittleEndianAndTheEnd) {
    Doc d({0x34, 0x12, 0xFF, 0x80, 0x07});
    EXPECT_EQ(GetShort(d.f, d.p), 0x1234);
    // FF 80 is 0x80FF, or 33023; as a signed 16-bit number that is 33023 - 65536 = -32513.
    EXPECT_EQ(GetShort(d.f, d.p), -32513);
    EXPECT_TRUE(g_aborts.empty());
    // Only the low byte is left: the missing byte reads as 0xFF.
    EXPECT_EQ(GetShort(d.f, d.p), static_cast<int16_t>(0xFF07));
    EXPECT_EQ(GetShort(d.f, d.p), -1);
    // Three bytes were missing over the last two calls, but there are two reports: one for each
    // call, not one for each byte.
    EXPECT_EQ(g_aborts, (std::vector<int>{ABORT_DATA_ENDED, ABORT_DATA_ENDED}));
}

TEST(GetLong, LowHalfUnsigned) {
    Doc d({0x00, 0x80, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    // The low half is 0x8000 and the high half 1: 65536 + 32768 = 98304. Sign-extending the low
    // half would give 32768 instead.
    EXPECT_EQ(GetLong(d.f, d.p), 98304);
    EXPECT_EQ(GetLong(d.f, d.p), -1);
}

TEST(GoToNextRecordType, FindsSkipsAndStops) {
    // The records start at offsets 0, 7, 12 and 16. A search returns the data length and leaves
    // the position just after the header, so finding 783 gives 1 and position 7 + 4 = 11.
    auto bytes = Cat({Rec(779, {1, 2, 3}), Rec(783, {9}), Rec(REC_END, {}), Rec(795, {})});
    Doc d(bytes);
    EXPECT_EQ(GoToNextRecordType(783, 0, d.f, d.p), 1);
    EXPECT_EQ(VwCharTell(d.f), 11u);
    VwCharSeek(d.f, 1, VW_SEEK_CUR);
    // Not before the end record, and the end record's header is consumed.
    EXPECT_EQ(GoToNextRecordType(795, 0, d.f, d.p), -1);
    EXPECT_EQ(VwCharTell(d.f), 16u);
    // With the rewind flag a record before the current position is found.
    EXPECT_EQ(GoToNextRecordType(779, 1, d.f, d.p), 3);
    EXPECT_EQ(VwCharTell(d.f), 4u);
    EXPECT_TRUE(g_aborts.empty());
}

TEST(GoToNextRecordType, EndsAtAChartEndRecordAndAtTheEndOfTheData) {
    Doc d(Cat({Rec(803, {1}), Rec(REC_CHART_END, {}), Rec(804, {})}));
    EXPECT_EQ(GoToNextRecordType(804, 0, d.f, d.p), -1);
    Doc e(Rec(803, {1, 2}));
    EXPECT_EQ(GoToNextRecordType(804, 0, e.f, e.p), -1);
    // Once for the search that ran into the end of the data.
    EXPECT_EQ(g_aborts, (std::vector<int>{ABORT_DATA_ENDED}));
}

TEST(GoToNextRecordType, LengthsAreUnsigned) {
    // 0xFFF0 is 65,520 bytes forward (never 16 back onto the same header): past the data here,
    // so the search ends with the end of the data reported.
    auto bytes = Cat({Rec(783, {}), Rec(779, {}), Rec(795, {})});
    // The second header takes up bytes 4 to 7, so these two are its length, low byte first.
    bytes[6] = 0xF0;
    bytes[7] = 0xFF;
    Doc d(bytes);
    EXPECT_EQ(GoToNextRecordType(795, 1, d.f, d.p), -1);
    EXPECT_EQ(g_aborts, (std::vector<int>{ABORT_DATA_ENDED}));
    // A record of 40,000 bytes is passed over like any other.
    auto big = Cat({Rec(783, std::vector<uint8_t>(40000, 7)), Rec(795, {1, 2, 3})});
    Doc e(big);
    EXPECT_EQ(GoToNextRecordType(795, 1, e.f, e.p), 3);
    // The first data byte comes next, which shows that the skip over 40,000 bytes landed exactly
    // on the following header.
    EXPECT_EQ(xgetc(e.f), 1);
}

TEST(CompareCells, SheetThenColumnThenRow) {
    struct Case {
        CellAddr a, b;
        int expected;
    };
    // The members are sheet, column, row. Column 2, row 0 sorts after column 1, row 9, because the
    // row counts only when sheet and column are equal. A row of -1 sorts before row 0.
    for (Case c : {Case{{0, 5, 0}, {1, 0, 0}, -1}, Case{{0, 1, 0}, {0, 1, 7}, -1},
                   Case{{2, 1, 7}, {2, 1, 7}, 0}, Case{{0, 2, 0}, {0, 1, 9}, 1},
                   Case{{0, 0, -1}, {0, 0, 0}, -1}}) {
        EXPECT_EQ(CompareCells(&c.a, &c.b), c.expected);
        EXPECT_EQ(CompareCells(&c.b, &c.a), -c.expected);
    }
}

TEST(RangesIntersect, SharedCellInEveryComponent) {
    CellAddr a1{0, 0, 0}, a2{0, 2, 5};
    // Starts on the very cell where the first range ends; both corners belong to a range, so one
    // shared cell is enough.
    CellAddr touch1{0, 2, 5}, touch2{0, 4, 9};
    CellAddr colApart1{0, 3, 0}, colApart2{0, 4, 5};
    CellAddr sheetApart1{1, 0, 0}, sheetApart2{1, 2, 5};
    CellAddr rowApart1{0, 0, 6}, rowApart2{0, 2, 9};
    EXPECT_EQ(RangesIntersect(&a1, &a2, &touch1, &touch2), 1);
    EXPECT_EQ(RangesIntersect(&touch1, &touch2, &a1, &a2), 1);
    EXPECT_EQ(RangesIntersect(&a1, &a2, &colApart1, &colApart2), 0);
    EXPECT_EQ(RangesIntersect(&a1, &a2, &sheetApart1, &sheetApart2), 0);
    EXPECT_EQ(RangesIntersect(&a1, &a2, &rowApart1, &rowApart2), 0);
}

// The 80-bit form: mantissa little-endian with the explicit integer bit, then exponent and sign.
std::array<uint8_t, 10> Ext(uint64_t mantissa, int exponentField, bool negative) {
    std::array<uint8_t, 10> t{};
    for (int i = 0; i < 8; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (8 * i));
    t[8] = static_cast<uint8_t>(exponentField);
    // The sign is the top bit of the last byte, above the 15 exponent bits: 16383 is stored as FF
    // 3F, or FF BF when negative.
    t[9] = static_cast<uint8_t>((exponentField >> 8) | (negative ? 0x80 : 0));
    return t;
}

TEST(LongDToShortD, ConvertsTheExtendedForm) {
    constexpr uint64_t ONE = 0x8000000000000000ull;
    struct Case {
        uint64_t mantissa;
        int exponent;
        bool negative;
        double expected;
    };
    // The value is mantissa / 2^63 times 2^(exponent - 16383). 0xA0... is 1.25, so with exponent
    // 16384 it gives 2.5; 0xC0... is 1.5, and times 2^3 gives 12.
    for (Case c : {
             Case{ONE, 16383, false, 1.0},
             Case{0xA000000000000000ull, 16384, true, -2.5},
             Case{0, 0, false, 0.0},
             Case{ONE, 16383 + 308, false, std::ldexp(1.0, 308)},
             Case{ONE, 16383 - 308, false, std::ldexp(1.0, -308)},
             Case{0xC000000000000000ull, 16383 + 3, false, 12.0},
             // 1/3 needs rounding: the bits past the 53rd are summed away.
             Case{0xAAAAAAAAAAAAAAABull, 16381, false, 1.0 / 3.0},
         }) {
        auto t = Ext(c.mantissa, c.exponent, c.negative);
        EXPECT_EQ(LongDToShortD(t.data()), c.expected) << c.exponent;
    }
}

TEST(LongDToShortD, ValuesOutsideTheUsualExponents) {
    constexpr uint64_t ONE = 0x8000000000000000ull;
    // Finite numbers a double can hold keep their value, also past 2^308 and below 2^-308.
    EXPECT_EQ(LongDToShortD(Ext(ONE, 16383 + 400, false).data()), std::ldexp(1.0, 400));
    EXPECT_EQ(LongDToShortD(Ext(ONE, 16383 - 1000, true).data()), -std::ldexp(1.0, -1000));
    // Too large for a double: the largest double of the sign.
    EXPECT_EQ(LongDToShortD(Ext(ONE, 16383 + 2000, false).data()), DBL_MAX);
    // The exponent alone would fit, but 64 one bits rounded to 53 carry up to 2^1024, which is
    // past the largest double.
    EXPECT_EQ(LongDToShortD(Ext(~0ull, 16383 + 1023, true).data()), -DBL_MAX);
    // Too small, infinity, not-a-number and the denormal encodings: 0.
    EXPECT_EQ(LongDToShortD(Ext(ONE, 16383 - 2000, false).data()), 0.0);
    EXPECT_EQ(LongDToShortD(Ext(ONE, 0x7FFF, false).data()), 0.0);
    EXPECT_EQ(LongDToShortD(Ext(0xC000000000000000ull, 0x7FFF, true).data()), 0.0);
    EXPECT_EQ(LongDToShortD(Ext(0x4000000000000000ull, 0, false).data()), 0.0);
}

TEST(SheetNumberToName, Letters) {
    proc* p = VwAllocProc();
    // There is no zero digit, so AA follows Z. For 255, 255 / 26 is 9, the ninth letter I, and the
    // remainder 21 is V, counting from A as 0.
    for (auto [n, name] : std::initializer_list<std::pair<int, const char*>>{
             {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {255, "IV"}}) {
        p->save.curSheet = static_cast<int16_t>(n);
        SheetNumberToName(p);
        EXPECT_STREQ(p->section.sectionName, name);
    }
    VwFreeProc(p);
}

TEST(NumericHelpers, EdgeValues) {
    // The exponent is cut toward zero, so 2.7 acts as 2 and -0.5 as 0. mylog10 rounds down
    // instead: 0.05 gives -2, not -1.
    EXPECT_EQ(mypow(10, 2.7), 100);
    EXPECT_EQ(mypow(10, -2), 0.01);
    EXPECT_EQ(mypow(2, 0), 1);
    EXPECT_EQ(mypow(2, -0.5), 1);
    EXPECT_EQ(mylog10(999), 2);
    EXPECT_EQ(mylog10(1000), 3);
    EXPECT_EQ(mylog10(1), 0);
    EXPECT_EQ(mylog10(0.05), -2);
    EXPECT_EQ(mylog10(0.1), -1);
    struct Case {
        double x, floor, ceil;
    };
    // 4503599627370495.5 is 2^52 - 0.5, the largest double with a fraction. The tiny negative
    // value must still reach -1 when rounded down.
    for (Case c :
         {Case{-2.0, -2, -2}, Case{-2.5, -3, -2}, Case{-0.5, -1, 0}, Case{0.5, 0, 1}, Case{0, 0, 0},
          Case{7, 7, 7}, Case{1e300, 1e300, 1e300},
          Case{4503599627370495.5, 4503599627370495, 4503599627370496}, Case{-1e-300, -1, 0}}) {
        EXPECT_EQ(myfloor(c.x), c.floor) << c.x;
        EXPECT_EQ(myceil(c.x), c.ceil) << c.x;
    }
}

TEST(NumericHelpers, ArgumentsThatWouldNeverEnd) {
    EXPECT_EQ(mylog10(0), 0);
    EXPECT_EQ(mylog10(-5), 0);
    // 308 is the power of ten of the largest finite double, so infinity gets the same answer as
    // that value would.
    EXPECT_EQ(mylog10(INFINITY), 308);
    EXPECT_EQ(mylog10(NAN), 0);
    EXPECT_EQ(mypow(10, INFINITY), INFINITY);
    EXPECT_EQ(mypow(10, -INFINITY), 0);
    // One multiplication for each unit of the exponent would take 10^18 steps here.
    EXPECT_EQ(mypow(1, 1e18), 1);
}

} // namespace
