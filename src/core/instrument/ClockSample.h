#pragma once

#include "commands/CommandHost.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "line/Link.h"

namespace ks {

// The clock read on the line: its request (function 3, 0x0EE0, three registers) and its reply.
inline constexpr int ClockReadRequestBytes = 8;
inline constexpr int ClockReadReplyBytes = 11;

// One read of the clock and the code in force (0x0EE0..0x0EE2), with the span on the
// computer's clock in which the instrument can have taken its value: after the request's last
// byte reached it, before its reply began.
struct ClockSample {
    DeviceTimeWord word = 0;
    TDateTime value = 0;
    int code = 0;
    TDateTime earliest = 0;
    TDateTime latest = 0;
};

// With the port open: false when the read got no valid reply.
bool SampleClock(Link& link, const LineChoice& line, ClockSample& sample);

}  // namespace ks
