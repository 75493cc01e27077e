#pragma once

#include "CommandHost.h"
#include "IEEE754.h"

namespace ks {

inline constexpr const char* SetTimeConfirmText = "Установить текущее время ?";
inline constexpr const char* ClockWriteFailedText = "Ошибка записи даты.";
inline constexpr const char* LastSettingWriteFailedText =
    "Дополнительная информация для коррекции хода часов не установлена.";

struct SetTimeOutcome {
    bool clockSet = false;   // the clock write went through
    bool completed = false;  // both writes went through
    DeviceTimeBytes word{};  // what was written, when anything was
};

// The SetTime command: after the operator's Yes, writes the computer's local time to the
// instrument clock and, as the same word, to the time of the last setting.
SetTimeOutcome RunSetTime(CommandHost& host);

}  // namespace ks
