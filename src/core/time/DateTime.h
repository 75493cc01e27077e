#pragma once

namespace ks {

// Local date-time as days since 1899-12-30 00:00:00; the fraction is the time of day.
using TDateTime = double;

inline constexpr TDateTime DateTime2000 = 36526.0;  // 2000-01-01 00:00:00

struct DateTimeFields {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    // Within the millisecond, 0..999: only the wall clock fills it, for timings that need it;
    // encoding and decoding keep to the millisecond.
    int microsecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Both fail (return false, leave `value` alone) for fields outside the calendar.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
bool TryEncodeDateTime(const DateTimeFields& fields, TDateTime& value);

// Splits a value into calendar fields; the time of day is rounded to the millisecond first.
DateTimeFields DecodeDateTime(TDateTime value);

}  // namespace ks
