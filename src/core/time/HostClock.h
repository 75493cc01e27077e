#pragma once

#include <functional>
#include <optional>

#include "platform/ClockSync.h"

namespace ks {

// Past this estimated error the computer's clock is too far off to set an instrument from
// without asking.
inline constexpr double MaxTrustedHostErrorMs = 100.0;

// What the system says of the computer's clock, the one every instrument is set from.
struct HostClockState {
    HostClockState() = default;
    HostClockState(os::ClockSyncState state, std::optional<double> errorMs,
                   std::optional<double> slewMs = std::nullopt,
                   std::optional<double> rate = std::nullopt)
        : sync(state), estimatedErrorMs(errorMs), remainingSlewMs(slewMs), frequencyPpm(rate) {}

    os::ClockSyncState sync = os::ClockSyncState::Unknown;
    std::optional<double> estimatedErrorMs;
    // The time service's slew still to come and the rate it has set, where the system tells.
    std::optional<double> remainingSlewMs;
    std::optional<double> frequencyPpm;

    // Not kept by a time service, or kept with an error past MaxTrustedHostErrorMs. A system
    // that cannot tell is given the benefit of the doubt: it is shown, never refused.
    bool Doubtful() const;
};

// The system's answer, or the test's.
HostClockState ReadHostClock();

// Replaces the system's answer behind ReadHostClock(), for tests; an empty function restores it.
void SetHostClockSource(std::function<HostClockState()> source);

}  // namespace ks
