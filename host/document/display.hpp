// What a cell shows: its value from the record the filter hands over, and the text a person
// sees for it. Every rule the host applies to the format fields lives in display.cpp, next to
// the code that applies it; the XLSX number format that shows the same text is made there too,
// so the two cannot drift apart.
#pragma once

#include "interface/vs_wg2.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wg2::host {

// The format fields of a cell as the filter delivered them.
struct CellFormat {
    std::uint16_t formatKind = 0;
    std::uint32_t formatFlags = 0;
    std::uint16_t formatDetail = 0;
    std::uint16_t alignment = 0;
    std::uint16_t attributes = 0;

    friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

// Format kinds of number cells.
enum : std::uint16_t {
    kFormatGeneral = 0,
    kFormatCurrency = 1,
    kFormatPercent = 2,
    kFormatScientific = 3,
    kFormatFixed = 4,
    kFormatDateTime = 5,
    kFormatDate = 6,
    kFormatTime = 7,
};

// Bits of formatFlags for the number kinds 1 to 4.
enum : std::uint32_t {
    kFlagThousands = 0x1,   // digits grouped by three with ","
    kFlagParentheses = 0x8, // a negative value in parentheses instead of after a minus sign
    kFlagScaleMask = 0xF0,  // the scale code of a packed integer
};

// Bits of formatFlags for the date and time kinds 5 to 7.
enum : std::uint32_t {
    kFlagDateSlash = 0x100,      // date components joined by "/"
    kFlagDateDash = 0x200,       // date components joined by "-"
    kFlagMonthName = 0x2000,     // the month as its three-letter English name
    kFlagMonthNumber = 0x4000,   // the month as two digits
    kFlagYear = 0x10000,         // the year is shown
    kFlagHoursMinutes = 0x20000, // the time as hours and minutes
    kFlagSeconds = 0x40000,      // the time as hours, minutes and seconds
    kFlag12Hour = 0x80000,       // a 12-hour clock with AM and PM
    kFlagDay = 0x200000,         // the day is shown
};

// Alignment codes of cells.
enum : std::uint16_t {
    kAlignLeft = 0,
    kAlignRight = 1,
    kAlignCentre = 2,
    kAlignFill = 3, // the text repeated across the whole cell
};

// Attribute bits of cells.
enum : std::uint16_t {
    kAttrStrike = 0x1,
    kAttrBold = 0x2,
    kAttrItalic = 0x4,
    kAttrUnderline = 0x8,
};

// The number a DataCell holds: a packed integer times the multiplier its scale code names, or
// the 10-byte number; empty for an empty cell and for the 10-byte values that are no number
// (infinities and not-a-numbers, which the spreadsheet uses for its error values).
std::optional<double> cellNumber(const DataCell& cell);

// The text shown for an error value.
inline constexpr const char* kErrorText = "ERR";

// A date and a time of day, from a day count.
struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    std::int64_t days = 0; // the whole days after the date base (the date's own day count)
};

// The moment `serial` days after the date base (a Julian day number; 2415019 is 30 December
// 1899): the whole days give the date, the fraction the time of day, to the millisecond. Empty
// for values that are not finite or fall outside the years 1 to 9999.
std::optional<DateTime> dateTimeFromSerial(double serial, std::int32_t dateBase);

// Whether the format shows a date, a time or both.
bool isDateTimeFormat(const CellFormat& format);

// The text shown for a number cell with this format, its value rounded as a spreadsheet rounds
// it (to 15 significant digits, then to the places shown, an exact half away from zero).
// `dateBase` is the sheet's.
std::string displayNumber(double value, const CellFormat& format, std::int32_t dateBase);
// The same text appended to `out`, for the cells that come by the million.
void appendDisplayNumber(std::string& out, double value, const CellFormat& format,
                         std::int32_t dateBase);

// The stored value as text: the shortest decimal form that reads back as the same double;
// for dates and times ISO 8601, the time to the second, with milliseconds only when there are
// any. A date format writes the date alone only when the time of day is 00:00:00.000, a time
// format the time alone only when the value lies within the date base's own day (0 <= value
// < 1 once rounded to the millisecond); whatever else the format would hide is written too,
// as the date and the time joined by "T", the form a date-and-time format always writes.
std::string storedNumber(double value, const CellFormat& format, std::int32_t dateBase);
// The same text appended to `out`, for the writers that make a text per cell.
void appendStoredNumber(std::string& out, double value, const CellFormat& format,
                        std::int32_t dateBase);
// The most a stored number's text takes.
inline constexpr std::size_t kMaxStoredText = 32;
// The same text written at `at` (kMaxStoredText bytes at most); returns the end of what it
// wrote. It is ASCII, with nothing a JSON string or a CSV field would have to escape.
char* writeStoredNumber(char* at, double value, const CellFormat& format, std::int32_t dateBase);

// The shortest decimal form of a double that reads back as the same value: plain digits from
// 0.00001 to below 10^16, an exponent beyond.
std::string shortestNumber(double value);
// The same text appended to `out`.
void appendShortestNumber(std::string& out, double value);
// The same text written at `at` (kMaxStoredText bytes at most); returns the end of what it wrote.
char* writeShortestNumber(char* at, double value);

// The XLSX number format that shows a number as displayNumber does ("General" for the general
// kind, whose column-width rounding XLSX applies by itself).
std::string xlsxNumberFormat(const CellFormat& format);

// Column letters of a column index: 0 is A, 25 is Z, 26 is AA.
std::string columnName(std::uint32_t column);

} // namespace wg2::host
