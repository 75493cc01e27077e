#pragma once

#include "LocalClock.h"

namespace ks::os {

// How far the computer's local zone is ahead of UTC (negative: behind), in minutes, at the local
// time `local`, with daylight saving time as the zone's rules give it on that date. A local time
// that a change of the clocks skips or repeats gets one of the offsets around it.
int UtcOffsetMinutesAt(const WallClockFields& local);

}  // namespace ks::os
