#pragma once

#include <chrono>
#include <type_traits>

namespace ks {

// A moment of the computer's civil time as its system clock counts it: what an instrument is set
// from and compared with. The local zone is applied only where a date is shown or a device word
// is made or read (time/WallTime.h).
using WallMoment = std::chrono::sys_time<std::chrono::microseconds>;

// A moment of the link's monotonic clock: deadlines and spans that a step of the wall clock must
// neither stretch nor cut. It means nothing beside a wall moment, nor across runs.
using MonotonicMoment = std::chrono::steady_clock::time_point;

// The two clocks never meet by accident: a value from one is no value of the other, and neither
// is a number of days.
static_assert(!std::is_convertible_v<WallMoment, MonotonicMoment> &&
              !std::is_convertible_v<MonotonicMoment, WallMoment>);
static_assert(!std::is_convertible_v<WallMoment, double> &&
              !std::is_convertible_v<MonotonicMoment, double>);
static_assert(!std::is_constructible_v<WallMoment, double> &&
              !std::is_constructible_v<MonotonicMoment, double>);

}  // namespace ks
