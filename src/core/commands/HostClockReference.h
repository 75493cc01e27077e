#pragma once

#include <optional>

#include "line/Link.h"
#include "time/HostClock.h"
#include "time/Moments.h"

namespace ks {

// The computer's clock as the reference of a measurement that runs for minutes: at each reading
// the wall clock, the link's monotonic clock and what the system says of the wall clock's
// discipline, so that a step of the reference, or the time service slewing it or changing its
// rate, is seen instead of being taken for the instrument's.
struct ReferenceMark {
    WallMoment wall{};
    MonotonicMoment monotonic{};
    HostClockState state;
};

// Taken right after a reading.
ReferenceMark MarkReference(const Link& link);

// How far the wall clock moved beside the monotonic clock from `from` to `to`, in milliseconds:
// about nothing, since a time service's slew moves both; a step moves the wall clock alone.
double WallStepMs(const ReferenceMark& from, const ReferenceMark& to);

// What the time service may have moved the wall clock by, between `first` and `at`, that the
// monotonic clock did not see: the slew still pending at either, and the change of the rate it
// set over the time between. 0 where the system tells neither.
double ReferenceAllowanceMs(const ReferenceMark& first, const ReferenceMark& at);

// The change of that rate from `first` to `at`, where the system tells it.
std::optional<double> FrequencyChangePpm(const ReferenceMark& first, const ReferenceMark& at);

}  // namespace ks
