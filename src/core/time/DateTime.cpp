/*
 * Converts between calendar fields and a day count held in a double, going through whole days
 * since 0001-01-01. Encoding checks the fields, counts the days and subtracts the count for
 * 1899-12-30; decoding adds that count back and peels off years, then months. The time of day
 * travels separately as whole milliseconds.
 */
#include "time/DateTime.h"

#include <cmath>

namespace ks {
namespace {

constexpr long long MillisecondsPerDay = 86'400'000LL;

// Days from 0001-01-01 to the given date, proleptic Gregorian.
long long DaysFromCivil(int year, int month, int day) {
    long long days = 0;
    const int y = year - 1;
    // The years before this one give 365 days each plus their leap days. For 2000-03-01 that is
    // 730,119, and January and February add 60, making 730,179.
    days += 365LL * y + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

// 693,593, so 2000-03-01 encodes to 730,179 - 693,593 = 36,586.
const long long DaysTo18991230 = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return Days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return false;
    }
    value = static_cast<TDateTime>(DaysFromCivil(year, month, day) - DaysTo18991230);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return false;
    }
    const long long ms = ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
    // Hour 24 and second 60 are refused, so the result stays below 1 and cannot spill into the
    // next day; noon gives 43,200,000 / 86,400,000 = 0.5.
    value = static_cast<TDateTime>(ms) / static_cast<TDateTime>(MillisecondsPerDay);
    return true;
}

bool TryEncodeDateTime(const DateTimeFields& f, TDateTime& value) {
    // Both parts go to locals first, so a good date followed by a bad time leaves the caller's
    // value untouched.
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(f.year, f.month, f.day, date)) return false;
    if (!TryEncodeTime(f.hour, f.minute, f.second, f.millisecond, time)) return false;
    // Before 1899-12-30 the day count is negative and the time of day still adds its magnitude.
    value = date < 0 ? date - time : date + time;
    return true;
}

DateTimeFields DecodeDateTime(TDateTime value) {
    // The day is the integer part, the time of day the magnitude of the fraction.
    double dayPart = std::trunc(value);
    // The magnitude mirrors the encoder's sign rule: -1.25 is day -1 plus 0.25, hence 1899-12-29
    // 06:00.
    long long msOfDay = std::llround(std::fabs(value - dayPart) * MillisecondsPerDay);
    if (msOfDay >= MillisecondsPerDay) {
        msOfDay -= MillisecondsPerDay;
        dayPart += value < 0 ? -1.0 : 1.0;
    }
    long long days = static_cast<long long>(dayPart) + DaysTo18991230;  // since 0001-01-01

    DateTimeFields f;
    // Civil-from-days over 400-year cycles of 146097 days.
    int year = 1;
    // Skipping whole cycles first keeps the year loop below 400 steps. Every cycle has the same
    // length, so the leap pattern is unchanged.
    year += static_cast<int>(days / 146097) * 400;
    days %= 146097;
    auto yearLength = [](int y) { return IsLeapYear(y) ? 366 : 365; };
    while (days >= yearLength(year)) {
        days -= yearLength(year);
        ++year;
    }
    int month = 1;
    while (days >= DaysInMonth(year, month)) {
        days -= DaysInMonth(year, month);
        ++month;
    }
    f.year = year;
    f.month = month;
    f.day = static_cast<int>(days) + 1;
    f.hour = static_cast<int>(msOfDay / 3'600'000);
    f.minute = static_cast<int>(msOfDay / 60'000 % 60);
    f.second = static_cast<int>(msOfDay / 1000 % 60);
    f.millisecond = static_cast<int>(msOfDay % 1000);
    return f;
}

}  // namespace ks
