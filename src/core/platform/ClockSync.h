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
    // The system's own estimate of how far the clock may be off, where it keeps one.
    std::optional<double> estimatedErrorMs;
};

// Asks the system, without changing anything; needs no privilege.
ClockSyncReport ReadClockSync();

}  // namespace ks::os
