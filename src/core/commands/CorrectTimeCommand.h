#pragma once

#include <optional>
#include <string>

#include "commands/CommandHost.h"
#include "line/Link.h"
#include "text/CommandMessage.h"
#include "time/DateTime.h"
#include "time/HostClock.h"

namespace ks {

inline constexpr const char* CodeWriteFailedText = "Ошибка записи параметра.";
inline constexpr const char* CodeWrittenText = "Запись параметра прошла успешно.";

struct CorrectTimeOptions {
    // What the system said of the computer's clock, where the caller asked already; read
    // before the report otherwise.
    std::optional<HostClockState> hostClock{};
};

struct CorrectTimeOutcome {
    bool reported = false;        // the report was shown
    bool writeConfirmed = false;  // the operator answered Yes to it
    bool written = false;         // the new code went into the instrument
    int currentCode = -1;
    int offsetCode = -1;
    int newCode = -1;
    double driftPpm = 0;
    // What was measured: the two times as read, and instrument minus computer.
    TDateTime instrumentTime = 0;
    TDateTime lastSetting = 0;
    double differenceSeconds = 0;
    std::string report;
    HostClockState hostClock;  // the computer's clock as the system gave it, before the report
};

// The CorrectTime command: reads the instrument clock, the code in force and the time of the
// last setting, reports the drift since that setting and, after the operator's Yes, writes the
// code that would have cancelled it.
// The report carries the computer clock's line above it when that clock is doubtful.
CorrectTimeOutcome RunCorrectTime(Link& link, CommandHost& host, CorrectTimeOptions options = {});

}  // namespace ks
