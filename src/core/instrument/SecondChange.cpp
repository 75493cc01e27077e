#include "instrument/SecondChange.h"

#include <algorithm>
#include <cmath>

namespace ks {
namespace {

constexpr double SecondsPerDay = 86'400.0;
constexpr double MillisecondsPerDay = 86'400'000.0;
constexpr double DaysPerSecond = 1.0 / SecondsPerDay;

}  // namespace

double SecondChange::OffsetMs() const {
    return (second - Middle()) * MillisecondsPerDay;
}

double SecondChange::UncertaintyMs() const {
    return (latest - earliest) / 2 * MillisecondsPerDay;
}

SecondChange ChangeBetween(const ClockSample& before, const ClockSample& after) {
    return {after.value, before.earliest, after.latest};
}

SecondChange ForetellChange(const SecondChange& change, int seconds) {
    const double span = seconds * DaysPerSecond;
    const double drift = span * ClockRateLimitPpm * 1e-6;
    return {change.second + span, change.earliest + span - drift, change.latest + span + drift};
}

ChangeSide SideOf(const SecondChange& change, const ClockSample& read) {
    const double shown = std::round((read.value - change.second) * SecondsPerDay);
    // The change can only have come before the end of a read that shows it, and only after the
    // start of one that does not.
    if (shown == 0 && read.latest >= change.earliest) return ChangeSide::After;
    if (shown == -1 && read.earliest <= change.latest) return ChangeSide::Before;
    return ChangeSide::Unexpected;
}

SecondChange NarrowChange(const SecondChange& change, const ClockSample& read, ChangeSide side) {
    SecondChange narrowed = change;
    if (side == ChangeSide::After) narrowed.latest = std::min(change.latest, read.latest);
    if (side == ChangeSide::Before) narrowed.earliest = std::max(change.earliest, read.earliest);
    return narrowed;
}

}  // namespace ks
