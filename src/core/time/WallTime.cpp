#include "time/WallTime.h"

#include <cmath>

#include "platform/ZoneOffset.h"

namespace ks {
namespace {

constexpr double MicrosecondsPerDay = 86'400'000'000.0;
constexpr double MinutesPerDay = 1'440.0;
constexpr TDateTime UnixEpoch = 25'569.0;  // 1970-01-01 00:00:00

double ZoneOffsetDays(TDateTime local) {
    const DateTimeFields f = DecodeDateTime(local);
    return os::UtcOffsetMinutesAt(
               {f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, 0}) /
           MinutesPerDay;
}

}  // namespace

TDateTime LocalDateTimeOf(WallMoment moment) {
    const TDateTime utc = UnixEpoch + DaysOf(moment.time_since_epoch());
    // The offset is the zone's at the local date, which is not known until the offset is: the
    // guess from the UTC date settles it but for the hours around a change of the clocks.
    const TDateTime guess = utc + ZoneOffsetDays(utc);
    const long long localUs =
        moment.time_since_epoch().count() + SpanOfDays(ZoneOffsetDays(guess)).count();
    // Composed as a date, a millisecond of its day and the rest, as an encoded date-time is, so
    // a whole millisecond gives the very value its fields encode to.
    const long long usPerDay = static_cast<long long>(MicrosecondsPerDay);
    long long days = localUs / usPerDay;
    long long usOfDay = localUs % usPerDay;
    if (usOfDay < 0) {
        --days;
        usOfDay += usPerDay;
    }
    return UnixEpoch + static_cast<double>(days) +
           static_cast<double>(usOfDay / 1000) / (MicrosecondsPerDay / 1000) +
           static_cast<double>(usOfDay % 1000) / MicrosecondsPerDay;
}

WallMoment WallMomentOfLocal(TDateTime local) {
    return WallMoment{SpanOfDays(local - ZoneOffsetDays(local) - UnixEpoch)};
}

std::chrono::microseconds LocalSpan(TDateTime from, TDateTime to) {
    return SpanOfDays(to - from);
}

double DaysOf(std::chrono::microseconds span) {
    return static_cast<double>(span.count()) / MicrosecondsPerDay;
}

std::chrono::microseconds SpanOfDays(double days) {
    return std::chrono::microseconds{std::llround(days * MicrosecondsPerDay)};
}

}  // namespace ks
