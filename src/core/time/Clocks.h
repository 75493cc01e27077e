#pragma once

#include <functional>

#include "time/Moments.h"

namespace ks {

// The clock that exchange deadlines run on: monotonic, so a step of the wall clock neither
// stretches nor cuts a wait. Tests drive their own.
class MonotonicClock {
  public:
    using time_point = MonotonicMoment;
    virtual ~MonotonicClock() = default;
    virtual MonotonicMoment Now() const = 0;
};

// The computer's steady clock.
const MonotonicClock& SteadyMonotonicClock();

// The clock an instrument is set from and compared with. Tests drive their own.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual WallMoment Now() const = 0;
};

// The computer's system clock, unless a test has put a source of its own behind it for the
// whole process (the simulated instrument in-process reads the same clock as the commands).
const WallClock& SystemWallClock();

// Replaces the source behind SystemWallClock(), for tests; an empty function restores the
// system clock.
void SetWallClockSource(std::function<WallMoment()> source);

}  // namespace ks
