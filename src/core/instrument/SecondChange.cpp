/*
 * Brackets the moment the instrument's seconds change between two bounds on the computer's clock.
 * ChangeBetween makes the first bracket, ForetellChange moves it to a later second and widens it,
 * SideOf places a new read against it, and NarrowChange tightens the bound that read tells of.
 */
#include "instrument/SecondChange.h"

#include <algorithm>
#include <cmath>

#include "time/WallTime.h"

namespace ks {
double SecondChange::OffsetMs() const {
    return Milliseconds(second - Middle());
}

double SecondChange::UncertaintyMs() const {
    return Milliseconds(latest - earliest) / 2;
}

SecondChange ChangeBetween(const ClockSample& before, const ClockSample& after) {
    return {after.Shown(), before.earliest, after.latest};
}

SecondChange ForetellChange(const SecondChange& change, int seconds) {
    const std::chrono::microseconds span = std::chrono::seconds{seconds};
    // Over 60 s the drift is 60,000,000 x 200 x 1e-6 = 12,000 us, so each bound moves out by 12
    // ms.
    const auto drift = std::chrono::microseconds{
        std::llround(static_cast<double>(span.count()) * ClockRateLimitPpm * 1e-6)};
    return {change.second + span, change.earliest + span - drift, change.latest + span + drift};
}

ChangeSide SideOf(const SecondChange& change, const ClockSample& read) {
    const double shown =
        std::round(std::chrono::duration<double>(read.Shown() - change.second).count());
    // The change can only have come before the end of a read that shows it, and only after the
    // start of one that does not.
    if (shown == 0 && read.latest >= change.earliest) return ChangeSide::After;
    if (shown == -1 && read.earliest <= change.latest) return ChangeSide::Before;
    return ChangeSide::Unexpected;
}

SecondChange NarrowChange(const SecondChange& change, const ClockSample& read, ChangeSide side) {
    SecondChange narrowed = change;
    // Taking the minimum here and the maximum below means a read can only shrink the span.
    if (side == ChangeSide::After) narrowed.latest = std::min(change.latest, read.latest);
    if (side == ChangeSide::Before) narrowed.earliest = std::max(change.earliest, read.earliest);
    return narrowed;
}

}  // namespace ks
