#pragma once

#include <chrono>

#include "line/Transport.h"

namespace ks {

// The clock that exchange deadlines run on: monotonic, so a step of the wall clock neither
// stretches nor cuts a wait. Tests drive their own.
class MonotonicClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MonotonicClock() = default;
    virtual time_point Now() const = 0;
};

// The computer's steady clock.
const MonotonicClock& SteadyMonotonicClock();

// How the link waits for a reply's next bytes. By default it blocks on the line itself; a window
// supplies one that keeps its event loop turning meanwhile.
class LineWait {
  public:
    virtual ~LineWait() = default;
    // Until `port` has input, `abort` is raised or `timeout` has passed.
    virtual os::WaitOutcome WaitForInput(Transport& port, os::EventHandle abort,
                                         std::chrono::milliseconds timeout) = 0;
};

}  // namespace ks
