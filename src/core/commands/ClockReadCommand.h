#pragma once

#include <optional>
#include <string>

#include "commands/CommandHost.h"
#include "line/Link.h"
#include "text/CommandMessage.h"
#include "time/DateTime.h"

namespace ks {

// How long the clock read waits for the instrument's seconds to change before it calls the
// clock stopped.
inline constexpr double ClockTickLimitSeconds = 2.5;

// The instrument's clock placed on the computer's: its second boundary is found between two
// reads that straddle it, so the offset is known to about one exchange, not one second.
struct ClockReading {
    TDateTime hostTime = 0;        // the computer's clock at the end of the reading
    TDateTime instrumentTime = 0;  // the instrument's clock at that moment
    double offsetMs = 0;           // instrument minus computer: positive, the instrument is ahead
    double uncertaintyMs = 0;      // half the span the boundary was found in
    std::optional<TDateTime> lastSetting;  // none when the instrument holds no valid setting
    int correctionCode = 0;
    std::optional<double> driftPpm;  // since the last setting, when there is one before now
    // What the offset's uncertainty allows the drift to be off by: large just after a setting,
    // when a few milliseconds are a large part of the time gone.
    double driftUncertaintyPpm = 0;
};

// With the port open: reads the clock and the code until its seconds change, then the last
// setting. Gives the failure, or none with `reading` filled.
CommandFailure ReadInstrumentClock(Link& link, const LineChoice& line, ClockReading& reading);

struct ClockReadOutcome {
    bool read = false;
    ClockReading reading;
};

// The clock read as a command of its own, in the frame every command runs in.
ClockReadOutcome RunClockRead(Link& link, CommandHost& host);

}  // namespace ks
