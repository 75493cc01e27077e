#pragma once

#include <chrono>

#include "time/Clocks.h"
#include "time/DateTime.h"
#include "time/Moments.h"

namespace ks {

// The one place where wall moments and spans meet days in a double: the local date-times that
// device words, settings and shown dates hold. The zone is the computer's, as the platform gives
// it for that date.

// The local date-time `moment` shows in the computer's zone.
TDateTime LocalDateTimeOf(WallMoment moment);

// What `clock` shows now as a local date-time, for a date shown or a word made at once.
inline TDateTime LocalDateTimeNow(const WallClock& clock = SystemWallClock()) {
    return LocalDateTimeOf(clock.Now());
}

// The wall moment a local date-time stands for. A local time that a change of the clocks skips
// or repeats gets one of the offsets around it.
WallMoment WallMomentOfLocal(TDateTime local);

// How long it is from one local date-time to another, to the microsecond.
std::chrono::microseconds LocalSpan(TDateTime from, TDateTime to);

// A span as days and back, for the arithmetic that keeps days: a correction's drift, a reading's
// local date-time moved by its offset.
double DaysOf(std::chrono::microseconds span);
std::chrono::microseconds SpanOfDays(double days);

// A span in milliseconds, as the offsets and their bounds are given.
inline double Milliseconds(std::chrono::microseconds span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace ks
