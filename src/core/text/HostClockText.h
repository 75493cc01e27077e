#pragma once

#include <string>

#include "time/HostClock.h"

namespace ks {

inline constexpr const char* HostClockUnsynchronisedText =
    "Часы компьютера не синхронизированы: время прибора будет неточным.";

// The line a confirmation shows above its question when the computer's clock is doubtful:
// HostClockUnsynchronisedText or "Погрешность часов компьютера до 250 мс."; empty
// for a clock that is not.
std::string HostClockDoubtText(const HostClockState& clock);

// The whole milliseconds of an estimated error, as the texts show it.
long WholeMilliseconds(double ms);

}  // namespace ks
