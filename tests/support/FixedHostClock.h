#pragma once

#include <optional>

#include "time/HostClock.h"

namespace ks::test {

// The computer's clock as kept by a time service to within 5 ms, and as left to run free.
inline const HostClockState SynchronisedHostClock{os::ClockSyncState::Synchronised, 5.0};
// The kernel gives no bound for a clock that runs free.
inline const HostClockState UnsynchronisedHostClock{os::ClockSyncState::Unsynchronised,
                                                    std::nullopt};

// Holds the system's answer on the computer's clock at `state` while it lives, so that no test
// depends on the time service of the machine it runs on.
class FixedHostClock {
  public:
    explicit FixedHostClock(HostClockState state = SynchronisedHostClock) { Set(state); }
    ~FixedHostClock() { SetHostClockSource({}); }
    FixedHostClock(const FixedHostClock&) = delete;
    FixedHostClock& operator=(const FixedHostClock&) = delete;

    static void Set(HostClockState state) {
        SetHostClockSource([state] { return state; });
    }
};

}  // namespace ks::test
