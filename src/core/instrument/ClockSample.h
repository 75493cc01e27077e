#pragma once

#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "time/Moments.h"

namespace ks {

// One read of the clock and the code in force, with the span on the computer's clock in which
// the instrument can have taken its value: after the request's last byte reached it, before its
// reply began.
struct ClockSample {
    DeviceTimeWord word = 0;
    TDateTime value = 0;  // the local date-time the word shows
    int code = 0;
    WallMoment earliest{};
    WallMoment latest{};
    // The read's start and end on the computer's wall clock and on the link's monotonic clock.
    WallMoment wallSent{};
    WallMoment wallReceived{};
    MonotonicMoment monotonicSent{};
    MonotonicMoment monotonicReceived{};

    // The moment the shown value stands for in the computer's zone.
    WallMoment Shown() const;
};

// With the port open: the read, and `sample` filled when it went through.
ExchangeResult SampleClock(Link& link, int address, ClockSample& sample);

// Whether the wall clock kept pace with the monotonic clock from the start of `first` to the end
// of `last`, within what a time service's slewing allows: a step of it in between (set by hand,
// or by a time service) would place the instrument's second on two different clocks at once.
bool WallClockKeptPace(const ClockSample& first, const ClockSample& last);

}  // namespace ks
