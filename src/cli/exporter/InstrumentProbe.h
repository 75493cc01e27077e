#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/ClockReadCommand.h"
#include "exporter/TargetAllowList.h"
#include "time/HostClock.h"

namespace ks::cli::exporter {

// What one probe found: the clock reading, or why there is none.
struct ProbeResult {
    bool success = false;
    double seconds = 0;  // the probe's own time
    bool quick = false;  // the quick read rather than the converging one
    ClockReading reading;
    HostClockState hostClock;
    // The port's or the exchange's status code; 0 on success, -1 where a reply came and was
    // refused (a clock not set, stopped, or a word that is no time).
    int failureStatus = 0;
    std::string failure;  // the command's message and its detail, on one line
};

// The converging read's longest need, its bracket and the last setting's read included: a
// scrape allowing less gets the quick read.
inline constexpr std::chrono::milliseconds ConvergingReadNeed{11'500};

// Reads the instrument's clock, last setting and code through the core's clock read, and only
// reads: nothing a probe does can write a code, set a clock or switch a sensor. `budget` is the
// time the answer must come within; each reply's deadline is a third of it at the most.
ProbeResult ProbeInstrument(const AdmittedTarget& target, int address, std::int32_t baud,
                            std::chrono::milliseconds budget);

}  // namespace ks::cli::exporter
