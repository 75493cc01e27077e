#pragma once

#include <optional>

namespace ks::os {

// Whether the computer's clock is kept to a time source, as the system itself knows it.
enum class ClockSyncState {
    Synchronised,    // a time service keeps it and the system says so
    Unsynchronised,  // the system says nothing keeps it: it runs free or was never set
    Unknown,         // the system gives no answer that can be trusted
};

struct ClockSyncReport {
    ClockSyncState state = ClockSyncState::Unknown;
    // The system's own estimate of how far the clock may be off, where it gives a real one:
    // none for a clock no time service has set (the kernel's 16 s stands for "no bound"), nor
    // where the time service leaves the field at 0.
    std::optional<double> estimatedErrorMs;
    // What the time service is still to slew the clock by, and the rate it has set the clock
    // to run at beside its oscillator's, where the system tells them.
    std::optional<double> remainingSlewMs;
    std::optional<double> frequencyPpm;
};

// Asks the system, without changing anything; needs no privilege.
ClockSyncReport ReadClockSync();

}  // namespace ks::os
