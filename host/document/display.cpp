#include "host/document/display.hpp"

#include "host/client/json_line.hpp"
#include "host/document/extended.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace wg2::host {

namespace {

// ---- Values ------------------------------------------------------------------------------------

// A packed integer's scale code (formatFlags & 0xF0) names its multiplier: 32 is 5000, 48 500,
// 64 0.05, 80 0.005, 96 0.0005, 112 0.00005, 128 1/16, 144 1/64; no code is 1. The decimal
// multipliers are applied as an exact product and one division (i * 5 / 100 for 0.05), so the
// result is the double nearest the decimal value, as a person typing it would have stored it.
double scaled(std::int32_t i, std::uint32_t scaleCode) {
    const double v = i;
    switch (scaleCode) {
    case 32:
        return v * 5000;
    case 48:
        return v * 500;
    case 64:
        return v * 5 / 100;
    case 80:
        return v * 5 / 1000;
    case 96:
        return v * 5 / 10000;
    case 112:
        return v * 5 / 100000;
    case 128:
        return v / 16;
    case 144:
        return v / 64;
    default:
        return v;
    }
}

// ---- Number text -------------------------------------------------------------------------------

// The decimals of the kinds 1 to 4 are formatDetail, read as a signed 16-bit count and kept to
// 0..15: a format code below its window wraps to a negative count, which shows no decimals.
int decimalsOf(const CellFormat& format) {
    const auto d = static_cast<std::int16_t>(format.formatDetail);
    return std::clamp<int>(d, 0, 15);
}

// The decimal digits of a magnitude rounded to 15 significant digits, the nearest, as the
// spreadsheet holds a value: `digits[0..count)` without leading or trailing zeros (none for
// zero), and `point`, how many of them stand before the decimal point (1 for 1.5, 0 for 0.15,
// -1 for 0.015, 3 for 150).
struct Digits {
    std::array<char, 16> digits{};
    int count = 0;
    int point = 1;

    char at(int i) const { return i >= 0 && i < count ? digits[std::size_t(i)] : '0'; }
};

// The digits of n, a whole number from 1 to below 10^15, without its trailing zeros, `point` of
// them before the decimal point (all of them when `point` is not given). The 15 digits a
// decimal's fifteenDigitDecimal gives are written at a fixed width, two at a time.
Digits digitsOf(std::uint64_t n, std::optional<int> point = std::nullopt) {
    Digits d;
    char* const first = d.digits.data();
    char* end = first + 15;
    if (n >= 100000000000000u && n < 1000000000000000u) {
        putDigits(first, static_cast<std::uint32_t>(n / 100000000), 7);
        putDigits(first + 7, static_cast<std::uint32_t>(n % 100000000), 8);
    } else {
        end = std::to_chars(first, first + d.digits.size(), n).ptr;
    }
    d.point = point.value_or(static_cast<int>(end - first));
    while (end > first && end[-1] == '0') --end;
    d.count = static_cast<int>(end - first);
    return d;
}

Digits fifteenDigits(double magnitude) {
    Digits d;
    if (magnitude == 0) return d;
    // A whole number below 10^15 is its own digits, as is a decimal of at most 15 digits.
    if (magnitude < 1e15 && magnitude == std::trunc(magnitude))
        return digitsOf(static_cast<std::uint64_t>(magnitude));
    std::uint64_t n = 0;
    int power = 0;
    if (fifteenDigitDecimal(magnitude, n, power)) return digitsOf(n, power + 1);
    // "d.dddddddddddddde+XX": 15 digits, then the exponent of the first.
    char text[40];
    const auto end =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14).ptr;
    d.digits[0] = text[0];
    std::copy(text + 2, text + 16, d.digits.begin() + 1);
    d.count = 15;
    while (d.count > 0 && d.digits[std::size_t(d.count - 1)] == '0') --d.count;
    int e = 0;
    std::from_chars(text + 18, end, e); // after "e" and the exponent's sign
    d.point = (text[17] == '-' ? -e : e) + 1;
    return d;
}

// Writes the digits `from` to `from + n` of `d` (d.at() of each), the zeros before and after its
// digits included.
char* putDigitRange(char* at, const Digits& d, int from, int n) {
    const int end = from + n;
    int i = from;
    if (i < 0) {
        const int zeros = std::min(end, 0) - i;
        at = std::fill_n(at, zeros, '0');
        i += zeros;
    }
    if (i < end && i < d.count) {
        const int digits = std::min(end, d.count) - i;
        at = std::copy_n(d.digits.data() + i, digits, at);
        i += digits;
    }
    return std::fill_n(at, end - i, '0');
}

// Keeps the first `keep` digits, an exact half rounded up (away from zero, as the digits are
// those of the magnitude).
void roundTo(Digits& d, int keep) {
    if (keep >= d.count) return;
    if (keep < 0) { // less than half of the last place kept
        d.count = 0;
        return;
    }
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9') --i;
        if (i < 0) { // 9.96 to 10.0, 0.5 to 1
            d.digits[0] = '1';
            d.count = 1;
            d.point += 1;
            return;
        }
        ++d.digits[std::size_t(i)];
        d.count = i + 1;
    }
    while (d.count > 0 && d.digits[std::size_t(d.count - 1)] == '0') --d.count;
}

// The longest display text: a currency in parentheses of 309 integer digits, grouped, and 15
// decimals, with room to spare.
constexpr std::size_t kMaxDisplay = 512;

// Writes the magnitude with `decimals` places, times 10^shift (2 for a percent), rounded as a
// spreadsheet rounds: to 15 significant digits first, then to the places, an exact half away
// from zero. 0.5 shows 1 and 2.5 shows 3; 0.15, held as 0.1499999999999999944..., shows 0.2
// with one place. With `group`, the integer digits are grouped by three with ",".
char* putFixed(char* at, double magnitude, int decimals, bool group, int shift = 0) {
    Digits d = fifteenDigits(magnitude);
    d.point += shift;
    roundTo(d, d.point + decimals);
    if (d.count == 0 || d.point <= 0) {
        *at++ = '0';
    } else if (!group) {
        at = putDigitRange(at, d, 0, d.point);
    } else {
        // A comma before every group of three but the first, which has one to three digits.
        for (int i = 0, untilComma = (d.point - 1) % 3 + 1; i < d.point; ++i, --untilComma) {
            if (untilComma == 0) {
                *at++ = ',';
                untilComma = 3;
            }
            *at++ = d.at(i);
        }
    }
    if (decimals > 0) {
        *at++ = '.';
        at = putDigitRange(at, d, d.point, decimals);
    }
    return at;
}

// Writes one digit, the point, `decimals` digits and the exponent with its sign and at least two
// digits (1.235E+04), rounded as putFixed rounds.
char* putScientific(char* at, double magnitude, int decimals) {
    Digits d = fifteenDigits(magnitude);
    roundTo(d, decimals + 1);
    *at++ = d.at(0);
    if (decimals > 0) {
        *at++ = '.';
        for (int j = 1; j <= decimals; ++j) *at++ = d.at(j);
    }
    const int exponent = d.count == 0 ? 0 : d.point - 1;
    *at++ = 'E';
    *at++ = exponent < 0 ? '-' : '+';
    if (std::abs(exponent) < 10) *at++ = '0';
    return std::to_chars(at, at + 8, std::abs(exponent)).ptr;
}

// Writes the body that put(at) writes from `at` with a negative value's sign: a minus sign
// before everything (currency sign included), or with flag 8 the whole text in parentheses. A
// value that rounds to zero shows no sign at all.
template <class Put> char* putSigned(char* at, bool negative, const CellFormat& format, Put put) {
    char body[kMaxDisplay];
    const char* const start = body;
    const char* const end = put(body);
    const bool sign =
        negative && std::any_of(start, end, [](char c) { return c >= '1' && c <= '9'; });
    const bool parentheses = sign && (format.formatFlags & kFlagParentheses) != 0;
    if (sign) *at++ = parentheses ? '(' : '-';
    at = std::copy(start, end, at);
    if (parentheses) *at++ = ')';
    return at;
}

// General (kind 0, and any kind the host does not know): up to 15 significant digits, the
// shortest form that shows them (trailing zeros dropped), switching to an exponent such as
// 1.5E+20 or 1E-05 below 0.0001 and from 10^15 on. 0.1 + 0.2 thus shows 0.3, as it would on
// the spreadsheet's screen; the stored value keeps every digit. The text is printf's "%.15g"
// with a capital E, made by std::to_chars, which costs a third of printf's time.
char* putGeneral(char* at, double v) {
    if (v == 0) {
        *at++ = '0';
        return at;
    }
    // "-1.23456789012346e-308" at the longest
    char* const end = std::to_chars(at, at + 32, v, std::chars_format::general, 15).ptr;
    std::replace(at, end, 'e', 'E');
    return end;
}

// ---- Dates and times ---------------------------------------------------------------------------

constexpr std::int64_t kJulianDayOf1970 = 2440588;
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The proleptic Gregorian date `days` after 1970-01-01.
void civilFromDays(std::int64_t days, DateTime& out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
}

struct Positions {
    int month, day, year, time;
};

// formatDetail of the kinds 5 to 7 holds the place of each component, 1 shown first, 0 not
// shown: month in bits 3-5, day in bits 6-8, year in bits 9-11, time of day in bits 12-14.
Positions positionsOf(const CellFormat& format) {
    const unsigned d = format.formatDetail;
    return {int(d >> 3 & 7), int(d >> 6 & 7), int(d >> 9 & 7), int(d >> 12 & 7)};
}

// Time of day: flag 0x80000 a 12-hour clock ("03:05 PM", 12 for the hour 0), else 24 hours;
// flag 0x40000 shows the seconds, flag 0x20000 alone hours and minutes; a time with neither
// flag shows the seconds. The time is rounded to the second it shows.
char* putTime(char* at, const DateTime& t, std::uint32_t flags) {
    const bool seconds = (flags & kFlagSeconds) != 0 || (flags & kFlagHoursMinutes) == 0;
    const bool twelve = (flags & kFlag12Hour) != 0;
    const int hour = twelve ? (t.hour % 12 == 0 ? 12 : t.hour % 12) : t.hour;
    at = putDigits(at, hour, 2);
    *at++ = ':';
    at = putDigits(at, t.minute, 2);
    if (seconds) {
        *at++ = ':';
        at = putDigits(at, t.second, 2);
    }
    if (twelve) at = std::copy_n(t.hour < 12 ? " AM" : " PM", 3, at);
    return at;
}

// Rounds a moment to the whole second, carrying into the next day.
std::optional<DateTime> toSecond(double serial, std::int32_t dateBase) {
    if (!std::isfinite(serial)) return std::nullopt;
    double days = std::floor(serial);
    double seconds = std::round((serial - days) * 86400.0);
    if (seconds >= 86400) {
        days += 1;
        seconds = 0;
    }
    auto t = dateTimeFromSerial(days, dateBase);
    if (!t) return std::nullopt;
    const int s = static_cast<int>(seconds);
    t->hour = s / 3600;
    t->minute = s / 60 % 60;
    t->second = s % 60;
    return t;
}

// Dates: the components with a place, in the order of their places, joined by "-" with flag
// 0x200 and by "/" otherwise; the month as its English abbreviation with flag 0x2000, else as
// two digits; the day as two digits; the year always with four digits (the spreadsheet's two
// would not tell the centuries apart). A date format without any placed component shows the
// ISO form YYYY-MM-DD. Date and time (kind 5) put the time of day at its own place, set off
// by a space. The time kind (7) shows the time alone, whatever its places say.
char* putDateTime(char* at, const DateTime& t, const CellFormat& format) {
    const std::uint32_t flags = format.formatFlags;
    if (format.formatKind == kFormatTime) return putTime(at, t, flags);
    const Positions p = positionsOf(format);
    enum class Part : std::uint8_t { month, day, year };
    struct Placed {
        int place = 0;
        Part part = Part::month;
    };
    // At most three parts, in the order of their places (those of one place as they come).
    std::array<Placed, 3> parts;
    std::size_t count = 0;
    if (p.month != 0) parts[count++] = {p.month, Part::month};
    if (p.day != 0) parts[count++] = {p.day, Part::day};
    if (p.year != 0) parts[count++] = {p.year, Part::year};
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0 && parts[j].place < parts[j - 1].place; --j) {
            std::swap(parts[j], parts[j - 1]);
        }
    }
    const int firstDate =
        count == 0 ? 1 : std::min({p.month ? p.month : 9, p.day ? p.day : 9, p.year ? p.year : 9});
    const bool withTime = format.formatKind == kFormatDateTime;
    const bool timeFirst = withTime && p.time != 0 && p.time < firstDate;
    if (timeFirst) {
        at = putTime(at, t, flags);
        *at++ = ' ';
    }
    if (count == 0) {
        at = putDigits(at, t.year, 4);
        *at++ = '-';
        at = putDigits(at, t.month, 2);
        *at++ = '-';
        at = putDigits(at, t.day, 2);
    } else {
        const char sep = (flags & kFlagDateDash) != 0 ? '-' : '/';
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) *at++ = sep;
            switch (parts[i].part) {
            case Part::month:
                at = (flags & kFlagMonthName) != 0 ? std::copy_n(kMonthNames[t.month - 1], 3, at)
                                                   : putDigits(at, t.month, 2);
                break;
            case Part::day:
                at = putDigits(at, t.day, 2);
                break;
            case Part::year:
                at = putDigits(at, t.year, 4);
                break;
            }
        }
    }
    if (withTime && !timeFirst) {
        *at++ = ' ';
        at = putTime(at, t, flags);
    }
    return at;
}

std::string xlsxDateTimeFormat(const CellFormat& format) {

    const std::uint32_t flags = format.formatFlags;
    const bool seconds = (flags & kFlagSeconds) != 0 || (flags & kFlagHoursMinutes) == 0;
    std::string time = seconds ? "hh:mm:ss" : "hh:mm";
    if ((flags & kFlag12Hour) != 0) time += " AM/PM";
    if (format.formatKind == kFormatTime) return time;
    const Positions p = positionsOf(format);
    std::vector<std::pair<int, std::string>> parts;
    if (p.month != 0) parts.emplace_back(p.month, (flags & kFlagMonthName) != 0 ? "mmm" : "mm");
    if (p.day != 0) parts.emplace_back(p.day, "dd");
    if (p.year != 0) parts.emplace_back(p.year, "yyyy");
    std::string date;
    if (parts.empty()) {
        date = "yyyy\\-mm\\-dd";
    } else {
        std::stable_sort(parts.begin(), parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const char* sep = (flags & kFlagDateDash) != 0 ? "\\-" : "/";
        for (std::size_t i = 0; i < parts.size(); ++i) date += (i ? sep : "") + parts[i].second;
    }
    if (format.formatKind != kFormatDateTime) return date;
    const int firstDate =
        parts.empty() ? 1
                      : std::min({p.month ? p.month : 9, p.day ? p.day : 9, p.year ? p.year : 9});
    return p.time != 0 && p.time < firstDate ? time + " " + date : date + " " + time;
}

// The XLSX form of the kinds 1 to 4: the same decimals, grouping and negative form.
std::string xlsxNumberBody(const CellFormat& format) {
    const int d = decimalsOf(format);
    const std::string decimals = d > 0 ? "." + std::string(static_cast<std::size_t>(d), '0') : "";
    const bool group = (format.formatFlags & kFlagThousands) != 0;
    const std::string integer = group ? "#,##0" : "0";
    switch (format.formatKind) {
    case kFormatCurrency:
        return "\"$\"" + integer + decimals;
    case kFormatPercent:
        return integer + decimals + "%";
    case kFormatScientific:
        return "0" + decimals + "E+00";
    default:
        return integer + decimals;
    }
}

} // namespace

std::optional<double> cellNumber(const DataCell& cell) {
    if (cell.valueKind == VALUE_PACKED) {
        std::int32_t i = 0;
        std::memcpy(&i, cell.value, sizeof i);
        return scaled(i, cell.formatFlags & kFlagScaleMask);
    }
    if (cell.valueKind == VALUE_NUMBER10) {
        return extendedToDouble(std::span<const std::uint8_t, 10>(cell.value, 10));
    }
    return std::nullopt;
}

std::optional<DateTime> dateTimeFromSerial(double serial, std::int32_t dateBase) {
    // 2958465 days after the usual base is 31 December 9999; the bound keeps the arithmetic far
    // from overflow whatever base a sheet announces.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e8) return std::nullopt;
    const double days = std::floor(serial);
    std::int64_t ms = std::llround((serial - days) * 86400000.0);
    std::int64_t whole = static_cast<std::int64_t>(days);
    if (ms >= 86400000) {
        whole += 1;
        ms -= 86400000;
    }
    DateTime t;
    civilFromDays(dateBase + whole - kJulianDayOf1970, t);
    if (t.year < 1 || t.year > 9999) return std::nullopt;
    t.days = whole;
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

bool isDateTimeFormat(const CellFormat& format) {
    return format.formatKind == kFormatDateTime || format.formatKind == kFormatDate ||
           format.formatKind == kFormatTime;
}

// The kinds 1 to 4 show formatDetail decimals (see decimalsOf), rounded as a spreadsheet rounds
// (see putFixed); flag 1 groups the integer digits by three; a negative value is signed as
// putSigned says.
// - 1, currency: "$" before the digits: $1,234.50, ($1,234.50) or -$1,234.50.
// - 2, percent: the value times 100, then "%": 0.0606 with 1 decimal shows 6.1%.
// - 3, scientific: one digit before the point, the decimals, and the exponent with its sign and
//   at least two digits: 1.23E+04.
// - 4, fixed: 1234.50, or 1,234.50 with flag 1.
// The date and time kinds show putDateTime's text, or the general form for a value that is no date
// (dateTimeFromSerial). Every other kind shows the general form.
void appendDisplayNumber(std::string& out, double value, const CellFormat& format,
                         std::int32_t dateBase) {
    if (!std::isfinite(value)) {
        out += kErrorText;
        return;
    }
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    const int d = decimalsOf(format);
    const bool group = (format.formatFlags & kFlagThousands) != 0;
    char text[kMaxDisplay];
    char* end = text;
    switch (format.formatKind) {
    case kFormatCurrency:
        end = putSigned(text, negative, format, [&](char* at) {
            *at++ = '$';
            return putFixed(at, magnitude, d, group);
        });
        break;
    case kFormatPercent:
        end = putSigned(text, negative, format, [&](char* at) {
            at = putFixed(at, magnitude, d, group, 2);
            *at++ = '%';
            return at;
        });
        break;
    case kFormatScientific:
        end = putSigned(text, negative, format,
                        [&](char* at) { return putScientific(at, magnitude, d); });
        break;
    case kFormatFixed:
        end = putSigned(text, negative, format,
                        [&](char* at) { return putFixed(at, magnitude, d, group); });
        break;
    case kFormatDateTime:
    case kFormatDate:
    case kFormatTime: {
        const auto t = toSecond(value, dateBase);
        end = t ? putDateTime(text, *t, format) : putGeneral(text, value);
        break;
    }
    default:
        end = putGeneral(text, value);
        break;
    }
    out.append(text, end);
}

std::string displayNumber(double value, const CellFormat& format, std::int32_t dateBase) {
    std::string out;
    appendDisplayNumber(out, value, format, dateBase);
    return out;
}

// Plain digits for the magnitudes people write that way (1000000, 0.00025), the exponent form
// beyond them (1e+20, 1e-07); either is the shortest text that reads back as the same double.
char* writeShortestNumber(char* at, double value) {
    if (!std::isfinite(value)) return std::copy_n(kErrorText, std::strlen(kErrorText), at);
    const double m = std::fabs(value);
    // Whole numbers below 2^53 are their digits; an integer is printed much faster than a
    // double in its shortest form, and gives the same text.
    if (m != 0 && m < 9007199254740992.0 && value == std::trunc(value))
        return std::to_chars(at, at + kMaxStoredText, static_cast<long long>(value)).ptr;
    const bool fixed = m == 0 || (m >= 1e-5 && m < 1e16);
    if (fixed && m != 0) {
        if (char* const end = writeShortDecimal(at, std::signbit(value), m)) return end;
    }
    // 24 characters at most: a sign, 17 digits, a point and "0.0000" or "e-308".
    const auto form = fixed ? std::chars_format::fixed : std::chars_format::scientific;
    return std::to_chars(at, at + kMaxStoredText, value, form).ptr;
}

void appendShortestNumber(std::string& out, double value) {
    char text[kMaxStoredText];
    out.append(text, writeShortestNumber(text, value));
}

std::string shortestNumber(double value) {
    std::string out;
    appendShortestNumber(out, value);
    return out;
}

char* writeStoredNumber(char* at, double value, const CellFormat& format, std::int32_t dateBase) {
    if (!isDateTimeFormat(format)) return writeShortestNumber(at, value);
    const auto t = dateTimeFromSerial(value, dateBase);
    if (!t) return writeShortestNumber(at, value);
    // The part a format does not show is written when it is not nothing: the text must give
    // the value back, whatever the format leaves out of its display.
    const bool timeOfDay = t->hour != 0 || t->minute != 0 || t->second != 0 || t->millisecond != 0;
    const bool date = format.formatKind != kFormatTime || t->days != 0;
    const bool time = format.formatKind != kFormatDate || timeOfDay;
    // YYYY-MM-DD, hh:mm:ss[.mmm] or both joined by T, 23 characters at most (every component
    // is within its width: the years are 1 to 9999).
    if (date) {
        at = putDigits(at, t->year, 4);
        *at++ = '-';
        at = putDigits(at, t->month, 2);
        *at++ = '-';
        at = putDigits(at, t->day, 2);
        if (time) *at++ = 'T';
    }
    if (time) {
        at = putDigits(at, t->hour, 2);
        *at++ = ':';
        at = putDigits(at, t->minute, 2);
        *at++ = ':';
        at = putDigits(at, t->second, 2);
        if (t->millisecond != 0) {
            *at++ = '.';
            at = putDigits(at, t->millisecond, 3);
        }
    }
    return at;
}

void appendStoredNumber(std::string& out, double value, const CellFormat& format,
                        std::int32_t dateBase) {
    char text[kMaxStoredText];
    out.append(text, writeStoredNumber(text, value, format, dateBase));
}

std::string storedNumber(double value, const CellFormat& format, std::int32_t dateBase) {
    std::string out;
    appendStoredNumber(out, value, format, dateBase);
    return out;
}

std::string xlsxNumberFormat(const CellFormat& format) {
    switch (format.formatKind) {
    case kFormatCurrency:
    case kFormatPercent:
    case kFormatScientific:
    case kFormatFixed: {
        const std::string body = xlsxNumberBody(format);
        if ((format.formatFlags & kFlagParentheses) != 0) return body + ";(" + body + ")";
        return body;
    }
    case kFormatDateTime:
    case kFormatDate:
    case kFormatTime:
        return xlsxDateTimeFormat(format);
    default:
        return "General";
    }
}

std::string columnName(std::uint32_t column) {
    std::string name;
    std::uint64_t n = std::uint64_t{column} + 1;
    while (n > 0) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return name;
}

} // namespace wg2::host
