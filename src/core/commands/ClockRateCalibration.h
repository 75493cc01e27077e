#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "commands/ClockReadCommand.h"
#include "commands/CommandHost.h"
#include "line/Link.h"
#include "time/HostClock.h"

namespace ks {

// Where a calibration stands after each reading: the rate so far and the code it points to.
struct CalibrationProgress {
    double seconds = 0;   // since the first reading began
    int reads = 0;        // readings taken
    bool fitted = false;  // two readings at the least: a rate
    double ratePpm = 0;
    double rateUncertaintyPpm = 0;
    int newCode = -1;
    bool certain = false;
};

struct CalibrationOptions {
    // The longest the measurement goes on, and the time from one reading to the next.
    std::chrono::milliseconds measureFor = std::chrono::minutes{60};
    std::chrono::milliseconds every = std::chrono::seconds{60};
    ClockReadOptions read;
    // Called after each reading; may be empty.
    std::function<void(const CalibrationProgress&)> progress;
};

// Readings that may go unanswered one after another before the line counts as lost.
inline constexpr int CalibrationMissLimit = 3;

struct CalibrationOutcome {
    bool measured = false;  // a rate came out of the readings
    CalibrationProgress last;
    int currentCode = -1;
    int offsetCode = -1;          // the code of the measured rate alone
    bool reported = false;        // the report was shown, for a certain code
    bool writeConfirmed = false;  // the operator answered Yes to it
    bool written = false;         // the new code went into the instrument
    bool clockSet = false;        // and the clock was set after it
    std::string report;
    // The computer's clock, the reference: as the system gave it at the last reading, the
    // change of the rate its time service set since the first reading fitted (where the system
    // tells), and the steps that started the fit again.
    HostClockState hostClock;
    std::optional<double> hostFrequencyChangePpm;
    int hostClockSteps = 0;
};

// The clock-rate calibration: reads the clock's offset (as `ks7342 clock` does, converging)
// at the start and every `every`, fits the offset against time for the rate, and stops once the
// code that rate points to is certain (CodeIsCertain) or `measureFor` has run out. A certain
// code is reported as CorrectTime reports its code and, after the operator's Yes, written; the
// clock is then set (aligned), so that the offset gathered while measuring is gone. An uncertain
// code is neither reported for writing nor written. It trusts nothing of the last setting, and
// watches its reference: a step of the computer's clock starts the fit again, a slew or a rate
// change of its time service widens the readings' uncertainty by as much.
CalibrationOutcome RunClockRateCalibration(Link& link, CommandHost& host,
                                           const CalibrationOptions& options);

}  // namespace ks
