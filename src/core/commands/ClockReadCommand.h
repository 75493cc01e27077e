#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/CommandHost.h"
#include "line/Link.h"
#include "text/CommandMessage.h"
#include "time/DateTime.h"
#include "time/Moments.h"

namespace ks {

// How long the clock read waits for the instrument's seconds to change before it calls the
// clock stopped.
inline constexpr std::chrono::milliseconds ClockTickLimit{2'500};

// How long the converging read goes on narrowing before it settles for what it has.
inline constexpr std::chrono::seconds ConvergeLimit{8};

struct ClockReadOptions {
    // The uncertainty at which the read stops narrowing the second change.
    double precisionMs = 1.0;
    // Only the first bracket of the change: about one exchange, in about a second.
    bool quick = false;
};

// The instrument's clock placed on the computer's: its second change is found between two reads
// that straddle it, and then, a second at a time, narrowed by reads aimed at its middle.
struct ClockOffset {
    double offsetMs = 0;       // instrument minus computer: positive, the instrument is ahead
    double uncertaintyMs = 0;  // half the span the change was narrowed to
    WallMoment changeAt{};     // the middle of that span, on the computer's clock
    int correctionCode = 0;
    int reads = 0;       // exchanges used
    double seconds = 0;  // time taken, on the link's monotonic clock
};

struct ClockReading {
    TDateTime hostTime = 0;        // the computer's clock at the end of the reading
    TDateTime instrumentTime = 0;  // the instrument's clock at that moment
    double offsetMs = 0;           // instrument minus computer: positive, the instrument is ahead
    double uncertaintyMs = 0;      // half the span the second change was found in
    std::optional<TDateTime> lastSetting;  // none when the instrument holds no valid setting
    int correctionCode = 0;
    std::optional<double> driftPpm;  // since the last setting, when there is one before now
    // What the offset's uncertainty allows the drift to be off by: large just after a setting,
    // when a few milliseconds are a large part of the time gone.
    double driftUncertaintyPpm = 0;
    int reads = 0;       // exchanges used, the last setting's included
    double seconds = 0;  // time taken
};

// With the port open: places the instrument's second change on the computer's clock, waiting
// between reads through the host's Pause. Gives the failure, or none with `offset` filled.
CommandFailure ReadClockOffset(Link& link, CommandHost& host, const LineChoice& line,
                               const ClockReadOptions& options, ClockOffset& offset);

// With the port open: the clock offset as above, then the last setting. Gives the failure, or
// none with `reading` filled.
CommandFailure ReadInstrumentClock(Link& link, CommandHost& host, const LineChoice& line,
                                   const ClockReadOptions& options, ClockReading& reading);

struct ClockReadOutcome {
    bool read = false;
    ClockReading reading;
};

// The clock read as a command of its own, in the frame every command runs in.
ClockReadOutcome RunClockRead(Link& link, CommandHost& host, const ClockReadOptions& options = {});

}  // namespace ks
