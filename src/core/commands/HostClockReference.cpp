/*
 * Snapshots the computer's wall and monotonic clocks with the system's own account of the wall
 * clock, then compares two such marks. One comparison shows a step of the wall clock; the other
 * bounds what slewing and a rate change may explain. No state is kept between calls.
 */
#include "commands/HostClockReference.h"

#include <chrono>
#include <cmath>

namespace ks {
namespace {

// One ppm is a microsecond per second: a rate changed by 2 ppm over 300 s allows 2 * 300 * 1e-3 =
// 0.6 ms.
constexpr double MillisecondsPerPpmSecond = 1e-3;

double Slew(const ReferenceMark& mark) {
    return std::fabs(mark.state.remainingSlewMs.value_or(0.0));
}

}  // namespace

ReferenceMark MarkReference(const Link& link) {
    return {link.Wall().Now(), link.Monotonic().Now(), ReadHostClock()};
}

double WallStepMs(const ReferenceMark& from, const ReferenceMark& to) {
    const double wallMs = std::chrono::duration<double, std::milli>(to.wall - from.wall).count();
    const double monotonicMs =
        std::chrono::duration<double, std::milli>(to.monotonic - from.monotonic).count();
    return wallMs - monotonicMs;
}

double ReferenceAllowanceMs(const ReferenceMark& first, const ReferenceMark& at) {
    const double seconds = std::chrono::duration<double>(at.monotonic - first.monotonic).count();
    const double frequency = std::fabs(FrequencyChangePpm(first, at).value_or(0.0));
    // Each term is a magnitude, so slews of opposite sign add up instead of cancelling.
    return Slew(first) + Slew(at) + frequency * std::fabs(seconds) * MillisecondsPerPpmSecond;
}

std::optional<double> FrequencyChangePpm(const ReferenceMark& first, const ReferenceMark& at) {
    if (!first.state.frequencyPpm || !at.state.frequencyPpm) return std::nullopt;
    return *at.state.frequencyPpm - *first.state.frequencyPpm;
}

}  // namespace ks
