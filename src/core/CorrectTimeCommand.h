#pragma once

#include <string>

#include "CommandHost.h"
#include "DateTime.h"
#include "Link.h"

namespace ks {

inline constexpr const char* ClockReadFailedText = "Ошибка чтения даты.";
inline constexpr const char* LastSettingReadFailedText = "Ошибка чтения справочной информации.";
inline constexpr const char* CodeWriteFailedText = "Ошибка записи параметра.";
inline constexpr const char* CodeWrittenText = "Запись параметра прошла успешно.";

// Without both words, or with the clock not past the last setting, there is no drift to
// measure; a code beyond the scale has no rate to start from.
inline constexpr const char* InstrumentClockNotSetText =
    "Время в приборе не установлено. Сначала установите текущее время.";
inline constexpr const char* LastSettingNotSetText =
    "Время последней коррекции в приборе не установлено. Сначала установите текущее время.";
inline constexpr const char* NoTimeElapsedText =
    "Со времени последней коррекции в приборе не прошло ни секунды. Измерить уход часов "
    "невозможно.";
inline constexpr const char* ClockBeforeLastSettingText =
    "Часы прибора показывают время раньше последней коррекции. Измерить уход часов "
    "невозможно.";
// Followed by the code as read and a period.
inline constexpr const char* InvalidCorrectionCodeText =
    "Прибор сообщил недопустимый коэффициент коррекции хода часов: ";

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
};

// The CorrectTime command: reads the instrument clock, the code in force and the time of the
// last setting, reports the drift since that setting and, after the operator's Yes, writes the
// code that would have cancelled it.
CorrectTimeOutcome RunCorrectTime(Link& link, CommandHost& host);

}  // namespace ks
