// What cells show: values, display texts, stored texts, XLSX formats, texts from code page 850.
#include "host/client/json_line.hpp"
#include "host/document/display.hpp"
#include "host/document/text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string_view>
#include <vector>

namespace wg2::host {
namespace {

CellFormat Kind(std::uint16_t kind, std::uint32_t flags = 0, std::uint16_t detail = 0) {
    return {kind, flags, detail, 0, 0};
}

// Component places: month in bits 3-5, day 6-8, year 9-11, time 12-14.
constexpr std::uint16_t Places(int month, int day, int year, int time = 0) {
    return static_cast<std::uint16_t>(month << 3 | day << 6 | year << 9 | time << 12);
}

TEST(Display, NumbersByKindDecimalsAndFlags) {
    const struct {
        double value;
        CellFormat format;
        const char* shown;
    } cases[] = {
        // General: up to 15 significant digits, exponents far from 1.
        {0, Kind(0), "0"},
        {0.1 + 0.2, Kind(0), "0.3"},
        {-1234.5, Kind(0), "-1234.5"},
        {1e20, Kind(0), "1E+20"},
        {0.00001, Kind(0), "1E-05"},
        {123456789012345678.0, Kind(0), "1.23456789012346E+17"},
        // Fixed, comma (flags 9), currency (always 9), percent, scientific.
        {1234.567, Kind(4, 0, 2), "1234.57"},
        {-1234.567, Kind(4, 0, 0), "-1235"},
        {1234567.5, Kind(4, 9, 2), "1,234,567.50"},
        {-1234567.5, Kind(4, 9, 2), "(1,234,567.50)"},
        {-0.001, Kind(4, 9, 2), "0.00"}, // rounds to zero: no sign, no parentheses
        {999.5, Kind(4, 9, 0), "1,000"},
        {0.02, Kind(1, 9, 2), "$0.02"},
        {-1234.5, Kind(1, 9, 2), "($1,234.50)"},
        {-5, Kind(1, 0, 0), "-$5"},
        {0.0606, Kind(2, 0, 1), "6.1%"},
        {-0.5, Kind(2, 0, 0), "-50%"},
        {12345.678, Kind(3, 0, 2), "1.23E+04"},
        {0.000123, Kind(3, 0, 1), "1.2E-04"},
        // Decimals from a code below its window wrap to a negative count: none are shown.
        {1.25, Kind(4, 0, 65499), "1"},
        {1.25, Kind(4, 0, 40), "1.250000000000000"}, // at most 15
        {1.0, Kind(99), "1"},                        // a kind the host does not know: general
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayNumber(c.value, c.format, DATE_BASE_1899), c.shown)
            << c.value << " kind " << c.format.formatKind;
    }
}

// What a spreadsheet shows under the XLSX number format the writer gives the cell: the value
// to 15 significant digits, then half away from zero to the places shown. LibreOffice, reading
// our XLSX, shows the same but where a note says otherwise; Gnumeric rounds the exact binary
// value, and so shows 0.3 for 0.35 and 1.00 for 1.005.
TEST(Display, RoundsAsASpreadsheetDoes) {
    const struct {
        double value;
        CellFormat format;
        std::string shown;
        const char* xlsx;
    } cases[] = {
        // Exact halves.
        {0.5, Kind(4, 0, 0), "1", "0"},
        {1.5, Kind(4, 0, 0), "2", "0"},
        {2.5, Kind(4, 0, 0), "3", "0"},
        {-0.5, Kind(4, 0, 0), "-1", "0"},
        {-2.5, Kind(4, 0, 0), "-3", "0"},
        {0.125, Kind(4, 0, 2), "0.13", "0.00"},
        {-0.125, Kind(4, 0, 2), "-0.13", "0.00"},
        // Halves in decimal that the binary value falls just short of.
        {0.15, Kind(4, 0, 1), "0.2", "0.0"},
        {0.35, Kind(4, 0, 1), "0.4", "0.0"},
        {-0.05, Kind(4, 0, 1), "-0.1", "0.0"},
        {1.005, Kind(4, 0, 2), "1.01", "0.00"},
        {2.675, Kind(4, 0, 2), "2.68", "0.00"},
        {-1.005, Kind(4, 0, 2), "-1.01", "0.00"},
        {9.995, Kind(4, 0, 2), "10.00", "0.00"},
        {0.49999999999999994, Kind(4, 0, 0), "1", "0"}, // 0.500000000000000; LibreOffice: 0
        {0.4999999999999, Kind(4, 0, 0), "0", "0"},
        // Grouping and parentheses.
        {1234567.5, Kind(4, 9, 0), "1,234,568", "#,##0;(#,##0)"},
        {999999.5, Kind(4, 9, 0), "1,000,000", "#,##0;(#,##0)"},
        {-2.5, Kind(4, 9, 0), "(3)", "#,##0;(#,##0)"},
        {-0.004, Kind(4, 9, 2), "0.00", "#,##0.00;(#,##0.00)"}, // rounds to zero: no sign
        // Currency.
        {0.125, Kind(1, 9, 2), "$0.13", "\"$\"#,##0.00;(\"$\"#,##0.00)"},
        {-1234.565, Kind(1, 9, 2), "($1,234.57)", "\"$\"#,##0.00;(\"$\"#,##0.00)"},
        {2.5, Kind(1, 0, 0), "$3", "\"$\"0"},
        {-0.5, Kind(1, 0, 0), "-$1", "\"$\"0"},
        // Percent: the decimal point moves two places before the rounding.
        {0.125, Kind(2, 0, 0), "13%", "0%"},
        {-0.125, Kind(2, 0, 0), "-13%", "0%"},
        {0.005, Kind(2, 0, 0), "1%", "0%"},
        {0.0005, Kind(2, 0, 1), "0.1%", "0.0%"},
        {1e306, Kind(2, 0, 0), "1" + std::string(308, '0') + "%", "0%"},
        // Scientific.
        {12345, Kind(3, 0, 3), "1.235E+04", "0.000E+00"},
        {-12345, Kind(3, 0, 3), "-1.235E+04", "0.000E+00"},
        {99995, Kind(3, 0, 3), "1.000E+05", "0.000E+00"},
        {0.00012345, Kind(3, 0, 3), "1.235E-04", "0.000E+00"},
        {2.5, Kind(3, 0, 0), "3E+00", "0E+00"},
        {9.5, Kind(3, 0, 0), "1E+01", "0E+00"},
        {0, Kind(3, 0, 2), "0.00E+00", "0.00E+00"},
        {4.9406564584124654e-324, Kind(3, 0, 2), "4.94E-324", "0.00E+00"},
        // Beyond 15 significant digits a spreadsheet shows zeros.
        {1.2345678901234567e20, Kind(4, 0, 0), "123456789012346000000", "0"},
        {0.1, Kind(4, 0, 15), "0.100000000000000", "0.000000000000000"},
        {1.0 / 3, Kind(3, 0, 15), "3.333333333333330E-01", "0.000000000000000E+00"},
        {5e-324, Kind(4, 0, 2), "0.00", "0.00"},
        // The general form keeps its 15 significant digits.
        {2.5, Kind(0), "2.5", "General"},
        {1234567890123456789.0, Kind(0), "1.23456789012346E+18", "General"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayNumber(c.value, c.format, DATE_BASE_1899), c.shown)
            << c.value << " kind " << c.format.formatKind;
        EXPECT_EQ(xlsxNumberFormat(c.format), c.xlsx) << c.value;
    }
}

// The general form is what "%.15g" prints (with a capital E), made without printf.
TEST(Display, GeneralIsTheFifteenDigitPrintfForm) {
    // Zero's sign, halves and the edges of the exponent form, of 15 digits and of doubles.
    // clang-format off
    const double special[] = {-0.0, 0.5, 2.5, -2.5, 0.125, 1e15, 999999999999999.0,
                              999999999999999.5, 1000000000000005.0, 9007199254740993.0, 0.1,
                              0.30000000000000004, 0.3333333333333333, 0.6666666666666666, 1e-5,
                              0.0001, 0.00009999999999999999, 1e-300, 1e300,
                              1.7976931348623157e308, 2.2250738585072014e-308,
                              4.9406564584124654e-324, 2.225073858507201e-308, -123456.789,
                              1234567890123456789.0};
    // clang-format on
    std::vector<double> values(std::begin(special), std::end(special));
    for (int k = -1100; k <= 1100; ++k) values.push_back(k + 0.5); // exact halves
    for (int e = -330; e <= 308; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(-1.5 * std::pow(10.0, e));
    }
    std::mt19937_64 random(20261225);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 64)));
        values.push_back(std::ldexp(static_cast<double>(bits % 1000000), -int(bits % 40)));
    }
    for (const double v : values) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", v);
        std::string expected = v == 0 ? "0" : text;
        for (char& c : expected) c = c == 'e' ? 'E' : c;
        ASSERT_EQ(displayNumber(v, Kind(0), DATE_BASE_1899), expected) << text;
    }
}

TEST(Display, DatesAndTimesInTheOrderTheirPlacesGive) {
    // 36526 is 1 January 2000, 0.75 of a day is 18:00.
    const struct {
        double value;
        CellFormat format;
        const char* shown;
    } cases[] = {
        {36526, Kind(6, 0x212200, Places(2, 1, 3)), "01-Jan-2000"}, // day, month, year
        {36526, Kind(6, 0x202200, Places(2, 1, 0)), "01-Jan"},
        {36526, Kind(6, 0x12200, Places(1, 0, 2)), "Jan-2000"},
        {36951, Kind(6, 0x214100, Places(1, 2, 3)), "03/01/2001"}, // month, day, year
        {36951, Kind(6, 0x214100, Places(2, 3, 1)), "2001/03/01"}, // a user pattern
        {36526.75, Kind(7, 0xC0000, 0x1000), "06:00:00 PM"},
        {36526.75, Kind(7, 0xA0000, 0x1000), "06:00 PM"},
        {0.0001, Kind(7, 0x40000, 0x1000), "00:00:09"},
        {0.5, Kind(7, 0x80000 | 0x20000, 0x1000), "12:00 PM"},
        {0, Kind(7, 0xC0000, 0), "12:00:00 AM"},
        {0.99999999, Kind(7, 0x20000, 0x1000), "00:00"}, // rounds into the next day
        {36526.5, Kind(5, 0x2D4100, Places(2, 3, 1, 4)), "2000/01/01 12:00:00 PM"},
        {36526.5, Kind(5, 0xC4100, Places(2, 0, 0, 1)), "12:00:00 PM 01"},
        {36526, Kind(6, 0, 0), "2000-01-01"},                        // nothing placed: ISO
        {1e12, Kind(6, 0x212200, Places(2, 1, 3)), "1000000000000"}, // no date: general
        {-1, Kind(6, 0x214100, Places(1, 2, 3)), "12/29/1899"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayNumber(c.value, c.format, DATE_BASE_1899), c.shown) << c.value;
    }
    // The sheet's own date base counts.
    EXPECT_EQ(displayNumber(1, Kind(6, 0, 0), 2440588), "1970-01-02");
}

TEST(Display, StoredValuesAreExactAndDatesIso) {
    EXPECT_EQ(storedNumber(0.1 + 0.2, Kind(4, 0, 2), DATE_BASE_1899), "0.30000000000000004");
    EXPECT_EQ(storedNumber(1e6, Kind(0), DATE_BASE_1899), "1000000");
    EXPECT_EQ(storedNumber(1e-7, Kind(0), DATE_BASE_1899), "1e-07");
    EXPECT_EQ(storedNumber(36526, Kind(6), DATE_BASE_1899), "2000-01-01");
    EXPECT_EQ(storedNumber(0.3125, Kind(7), DATE_BASE_1899), "07:30:00");
    EXPECT_EQ(storedNumber(36526.5 + 0.5 / 86400, Kind(5), DATE_BASE_1899),
              "2000-01-01T12:00:00.500");
    // What a date or a time format leaves out of its display is written too, unless it is
    // nothing: a date alone is the day's start, a time alone lies in the date base's own day.
    const struct {
        double value;
        std::uint16_t kind;
        const char* text;
    } hidden[] = {
        {4.876, 6, "1900-01-03T21:01:26.400"},
        {4.876, 7, "1900-01-03T21:01:26.400"},
        {4, 6, "1900-01-03"},
        {4, 7, "1900-01-03T00:00:00"},
        {0.876, 7, "21:01:26.400"},
        {0.876, 6, "1899-12-30T21:01:26.400"},
        {0, 6, "1899-12-30"},
        {0, 7, "00:00:00"},
        {-0.124, 7, "1899-12-29T21:01:26.400"},
        {-1, 6, "1899-12-29"},
        // To the millisecond, as every stored time: less than half of one hides nothing, and
        // a time that rounds up to midnight is the next day's start.
        {4 + 0.4 / 86400000, 6, "1900-01-03"},
        {4 + 0.6 / 86400000, 6, "1900-01-03T00:00:00.001"},
        {1 - 0.4 / 86400000, 7, "1899-12-31T00:00:00"},
        {1 - 0.6 / 86400000, 7, "23:59:59.999"},
    };
    for (const auto& c : hidden) {
        EXPECT_EQ(storedNumber(c.value, Kind(c.kind), DATE_BASE_1899), c.text)
            << c.value << " kind " << c.kind;
    }
    // Whole numbers on either side of 2^53, and zero's sign, as the shortest form gives them.
    for (const auto& [value, text] : std::initializer_list<std::pair<double, const char*>>{
             {-5, "-5"},
             {0.0, "0"},
             {-0.0, "-0"},
             {9007199254740991.0, "9007199254740991"},
             {9007199254740992.0, "9007199254740992"},
             {-9007199254740994.0, "-9007199254740994"},
             {1e16, "1e+16"}}) {
        EXPECT_EQ(storedNumber(value, Kind(0), DATE_BASE_1899), text) << value;
    }
}

// Stored dates and times over the years 1 to 9999, at any time of day, whole days and times of
// the date base's own day among them, in each of the three kinds.
TEST(Display, StoredDatesAreIsoOverEveryYear) {
    std::mt19937_64 random(1);
    for (int i = 0; i < 20000; ++i) {
        // Days from 1 January 1 (-693593 from the 1899 base) to 31 December 9999 (2958465).
        const double unit = std::ldexp(static_cast<double>(random() >> 11), -53);
        double serial = -693593 + unit * (2958465 + 693593 + 1);
        if (i % 4 == 1) serial = std::floor(serial); // a whole day
        if (i % 4 == 2) serial = unit;               // a time of the date base's own day
        const auto t = dateTimeFromSerial(serial, DATE_BASE_1899);
        ASSERT_TRUE(t) << serial;
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", t->year, t->month, t->day);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t->hour, t->minute, t->second);
        std::string ms;
        if (t->millisecond != 0) ms = "." + std::to_string(1000 + t->millisecond).substr(1);
        std::string out = "x,";
        appendStoredNumber(out, serial, Kind(5), DATE_BASE_1899);
        ASSERT_EQ(out, "x," + std::string(date) + "T" + time + ms) << serial;
        // A date format writes the time too when there is one, a time format the date when the
        // day is not the date base's own (30 December 1899).
        const bool midnight = std::string(time) == "00:00:00" && ms.empty();
        const bool baseDay = std::string(date) == "1899-12-30";
        ASSERT_EQ(storedNumber(serial, Kind(6), DATE_BASE_1899),
                  midnight ? std::string(date) : out.substr(2))
            << serial;
        ASSERT_EQ(storedNumber(serial, Kind(7), DATE_BASE_1899),
                  baseDay ? time + ms : out.substr(2))
            << serial;
    }
}

// The shortest form takes decimals of up to 15 digits (most typed values) without to_chars; its
// text must be to_chars' own for them, for their neighbours one step away (which are no such
// decimal) and for values of every magnitude, appended after what the text already holds.
// The number texts made from a value's digits where it reads back from a decimal of at most
// 15 digits (or is whole) are those of the exact conversions: CSV's shortest text (plain from
// 1e-5 to below 1e16), JSON's (std::to_chars, the shorter of the plain and the exponent form)
// and the 15 significant digits a display shows (here with 14 decimals in the scientific form,
// against printf's "%.14E").
TEST(Display, ShortestNumberIsToCharsShortestForm) {
    const auto reference = [](double v) {
        const double m = std::fabs(v);
        const auto form = m == 0 || (m >= 1e-5 && m < 1e16) ? std::chars_format::fixed
                                                            : std::chars_format::scientific;
        char text[64];
        return std::string(text, std::to_chars(text, text + sizeof text, v, form).ptr);
    };
    std::mt19937_64 random(15);
    std::vector<double> values = {0.1 + 0.2,
                                  1e-5,
                                  9.999999999999999e-6,
                                  0.00012345678901234,
                                  123456789012345.6,
                                  999999999999999.9,
                                  99999999999999.98,
                                  1.0 / 3,
                                  2.0 / 3,
                                  0.5,
                                  1e15 + 0.5,
                                  5e-5,
                                  1.626,
                                  4503599627370495.5,
                                  100000,
                                  120000,
                                  9999,
                                  10000,
                                  1e15,
                                  1e14 - 1,
                                  0.001,
                                  0.0012,
                                  9.999999999999999e-4,
                                  123456789012345.0};
    for (int i = 0; i < 40000; ++i) {
        // n / 10^k for n of 1 to 17 digits and k of 0 to 20, and the doubles next to it.
        const int digits = 1 + static_cast<int>(random() % 17);
        const std::uint64_t n = random() % static_cast<std::uint64_t>(std::pow(10.0, digits));
        const double v =
            static_cast<double>(n) / std::pow(10.0, static_cast<double>(random() % 21));
        values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)});
        // Any double from 1e-6 to 1e17.
        values.push_back(
            std::pow(10.0, -6 + 23 * std::ldexp(static_cast<double>(random() >> 11), -53)));
    }
    const CellFormat scientific{kFormatScientific, 0, 14, 0, 0};
    for (const double v : values) {
        for (const double signed_ : {v, -v}) {
            std::string out = "x,";
            appendShortestNumber(out, signed_);
            ASSERT_EQ(out, "x," + reference(signed_)) << signed_;
            out = "x,";
            appendDouble(out, signed_);
            char text[64];
            ASSERT_EQ(out, "x," + std::string(text, std::to_chars(text, text + 64, signed_).ptr))
                << signed_;
        }
        if (v == 0) continue;
        char digits[64];
        std::snprintf(digits, sizeof digits, "%.14E", v);
        ASSERT_EQ(displayNumber(v, scientific, 0), digits) << v;
    }
}

TEST(Display, XlsxFormatsMatchTheDisplay) {
    const struct {
        CellFormat format;
        const char* xlsx;
    } cases[] = {
        {Kind(0), "General"},
        {Kind(4, 0, 2), "0.00"},
        {Kind(4, 9, 1), "#,##0.0;(#,##0.0)"},
        {Kind(1, 9, 2), "\"$\"#,##0.00;(\"$\"#,##0.00)"},
        {Kind(2, 0, 0), "0%"},
        {Kind(3, 0, 3), "0.000E+00"},
        {Kind(6, 0x212200, Places(2, 1, 3)), "dd\\-mmm\\-yyyy"},
        {Kind(6, 0x214100, Places(1, 2, 3)), "mm/dd/yyyy"},
        {Kind(7, 0xA0000, 0x1000), "hh:mm AM/PM"},
        {Kind(7, 0x40000, 0x1000), "hh:mm:ss"},
        {Kind(5, 0x2D4100, Places(2, 3, 1, 4)), "yyyy/mm/dd hh:mm:ss AM/PM"},
    };
    for (const auto& c : cases) EXPECT_EQ(xlsxNumberFormat(c.format), c.xlsx) << c.xlsx;
}

TEST(Display, PackedIntegersTimesTheirScaleAndTenByteNumbers) {
    const struct {
        std::int32_t integer;
        std::uint32_t scale;
        double value;
    } cases[] = {{10, 0, 10},       {3, 48, 1500},    {-1, 32, -5000},
                 {3, 64, 0.15},     {7, 80, 0.035},   {-9, 96, -0.0045},
                 {1, 112, 0.00005}, {10, 128, 0.625}, {-32, 144, -0.5}};
    for (const auto& c : cases) {
        DataCell cell{};
        cell.valueKind = VALUE_PACKED;
        cell.formatFlags = c.scale | 9; // format bits do not disturb the scale
        std::memcpy(cell.value, &c.integer, sizeof c.integer);
        EXPECT_EQ(cellNumber(cell), c.value) << c.integer << " scale " << c.scale;
    }
    DataCell number{};
    number.valueKind = VALUE_NUMBER10;
    const std::uint8_t minusTwoAndAHalf[10] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0};
    std::memcpy(number.value, minusTwoAndAHalf, 10);
    EXPECT_EQ(cellNumber(number), -2.5);
    number.value[8] = 0xFF;
    number.value[9] = 0x7F; // not a number: the spreadsheet's error value
    EXPECT_FALSE(cellNumber(number).has_value());
    DataCell empty{};
    empty.valueKind = VALUE_EMPTY;
    EXPECT_FALSE(cellNumber(empty).has_value());
}

// Code page 850 as the C library's converter defines it: the oracle for our own table.
std::string Cp850ByIconv(const std::vector<std::uint8_t>& bytes) {
    const iconv_t cd = iconv_open("UTF-8", "CP850");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::vector<char> in(bytes.begin(), bytes.end());
    std::string out(bytes.size() * 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const std::size_t done = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || left != 0) return {};
    out.resize(out.size() - room);
    return out;
}

TEST(Texts, EveryByteIsTheCharacterItHoldsInCodePage850) {
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[std::size_t(b)] = static_cast<std::uint8_t>(b);
    const CharMap chars;
    const std::string text = chars.toUtf8(all);
    const std::string expected = Cp850ByIconv(all);
    if (expected.empty()) GTEST_SKIP() << "the C library has no CP850 converter";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(utf8Length(text), 256u); // none left out, the zero byte included
    for (int b = 0; b < 256; ++b) {
        std::string one;
        appendCodePoint(one, cp850Character(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(one, Cp850ByIconv({static_cast<std::uint8_t>(b)})) << "byte " << b;
    }
}

TEST(Texts, TheCharactersTheModulesViewerMapLosesOrSwaps) {
    const struct {
        std::uint8_t byte;
        std::string_view utf8;
    } cases[] = {
        {0x00, std::string_view("\0", 1)},
        {0x1A, "\x1A"},
        {0x7F, "\x7F"},
        {0x82, "\xC3\xA9"},     // é
        {0x9E, "\xC3\x97"},     // ×
        {0x9F, "\xC6\x92"},     // ƒ
        {0xB0, "\xE2\x96\x91"}, // ░
        {0xC5, "\xE2\x94\xBC"}, // ┼
        {0xD5, "\xC4\xB1"},     // ı
        {0xE7, "\xC3\xBE"},     // þ
        {0xE8, "\xC3\x9E"},     // Þ
        {0xF2, "\xE2\x80\x97"}, // ‗
        {0xFE, "\xE2\x96\xA0"}, // ■
        {0xFF, "\xC2\xA0"},     // no-break space
    };
    const CharMap chars;
    for (const auto& c : cases) {
        const std::uint8_t byte[] = {c.byte};
        EXPECT_EQ(chars.toUtf8(byte), c.utf8) << "byte " << int(c.byte);
    }
    EXPECT_EQ(utf8Length("Caf\xC3\xA9"), 4u);
}

TEST(Texts, ControlCharactersGetTheirPicturesWhereAFormatCannotHoldThem) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {std::string("a\0b", 3), "a\xE2\x90\x80"
                                 "b"},            // ␀
        {"\x01\x1F", "\xE2\x90\x81\xE2\x90\x9F"}, // ␁ ␟
        {"\r\x0B\x0C", "\xE2\x90\x8D\xE2\x90\x8B\xE2\x90\x8C"},
        {"x\x7F", "x\xE2\x90\xA1"},                       // ␡
        {"tab\tand\nline", "tab\tand\nline"},             // ordinary white space
        {"\xE2\x94\x80\xC2\xA0", "\xE2\x94\x80\xC2\xA0"}, // ─ and no-break space stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withControlPictures(c.text), c.shown);
        EXPECT_EQ(hasControlCharacters(c.text), c.text != c.shown);
    }
}

// File names on a terminal: nothing splits a line or reaches the terminal as a command; in JSON,
// a name that is not UTF-8 keeps its bytes.
TEST(Texts, NamesAreEscapedForATerminalAndKeptAsBytesWhenNotUtf8) {
    const struct {
        std::string text;
        const char* escaped;
        bool utf8;
        const char* bytes;
    } cases[] = {
        {"plain Stra\xC3\x9F"
         "e.wg2",
         "plain Stra\xC3\x9F"
         "e.wg2",
         true, "plain Stra%C3%9Fe.wg2"},
        {"new\nline\r\t.wg2", "new\\nline\\r\\t.wg2", true, "new%0Aline%0D%09.wg2"},
        {"\x1B[31mred\x7F", "\\x1b[31mred\\x7f", true, "%1B[31mred%7F"},
        {"csi \xC2\x9B"
         "2J",
         "csi \\u009b2J", true, "csi %C2%9B2J"},              // U+009B, an eight-bit CSI
        {"caf\xE9.wg2", "caf\\xe9.wg2", false, "caf%E9.wg2"}, // Latin-1, not UTF-8
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80", false,
         "%C0%AF %ED%A0%80 %F4%90%80%80"}, // overlong, surrogate, past U+10FFFF
        {"50% \xE2\x82", "50% \\xe2\\x82", false, "50%25 %E2%82"}, // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedControls(c.text), c.escaped) << c.text;
        EXPECT_EQ(validUtf8(c.text), c.utf8) << c.text;
        EXPECT_EQ(percentEncoded(c.text), c.bytes) << c.text;
    }
}

TEST(Display, ColumnNames) {
    EXPECT_EQ(columnName(0), "A");
    EXPECT_EQ(columnName(25), "Z");
    EXPECT_EQ(columnName(26), "AA");
    EXPECT_EQ(columnName(255), "IV");
}

} // namespace
} // namespace wg2::host
