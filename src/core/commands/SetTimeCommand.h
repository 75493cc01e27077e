#pragma once

#include <optional>
#include <string>

#include "commands/CommandHost.h"
#include "commands/HostClockVerdict.h"
#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "text/CommandMessage.h"
#include "time/DeviceTimeWord.h"
#include "time/HostClock.h"

namespace ks {

inline constexpr const char* SetTimeConfirmText = "Установить текущее время ?";

struct SetTimeOptions {
    // Wait for the moment at which the word for the next second arrives as that second begins.
    // Without it the word carries the current second, already partly gone.
    bool alignToSecond = true;
    // What the system said of the computer's clock, where the caller asked already; read
    // before the question otherwise.
    std::optional<HostClockState> hostClock{};
    // The operator has agreed already, to a question that covered this setting too (the code a
    // calibration wrote): the clock is set without asking again.
    bool confirmed = false;
};

struct SetTimeOutcome {
    bool clockSet = false;     // the clock write went through
    bool completed = false;    // both writes went through
    bool broadcast = false;    // sent to address 0: applied by every instrument, confirmed by none
    DeviceTimeBytes word{};    // what was written, when anything was
    TDateTime written = 0;     // the time that word stands for
    HostClockState hostClock;  // the computer's clock as the system gave it, before the question
};

// The confirmation's text: SetTimeConfirmText, with a line above it when the computer's clock
// is doubtful, since every instrument set from it is off by as much.
std::string SetTimeQuestion(const HostClockState& clock);

// The SetTime command: after the operator's Yes (asked with the computer's clock in view), writes
// the computer's local time to the instrument clock and, as the same word, to the time of the last
// setting. At the broadcast address both writes go to every instrument on the line, each followed
// by the turnaround.
SetTimeOutcome RunSetTime(Link& link, CommandHost& host, SetTimeOptions options = {});

}  // namespace ks
