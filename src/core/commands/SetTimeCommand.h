#pragma once

#include "commands/CommandHost.h"
#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "text/CommandMessage.h"
#include "time/DeviceTimeWord.h"

namespace ks {

inline constexpr const char* SetTimeConfirmText = "Установить текущее время ?";

struct SetTimeOptions {
    // Wait for the moment at which the word for the next second arrives as that second begins.
    // Without it the word carries the current second, already partly gone.
    bool alignToSecond = true;
};

struct SetTimeOutcome {
    bool clockSet = false;   // the clock write went through
    bool completed = false;  // both writes went through
    bool broadcast = false;  // sent to address 0: applied by every instrument, confirmed by none
    DeviceTimeBytes word{};  // what was written, when anything was
    TDateTime written = 0;   // the time that word stands for
};

// The SetTime command: after the operator's Yes, writes the computer's local time to the
// instrument clock and, as the same word, to the time of the last setting. At the broadcast
// address both writes go to every instrument on the line, each followed by the turnaround.
SetTimeOutcome RunSetTime(Link& link, CommandHost& host, SetTimeOptions options = {});

}  // namespace ks
