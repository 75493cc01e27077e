#pragma once

#include <string>

#include "JsonText.h"
#include "time/HostClock.h"

namespace ks::cli {

// The computer's clock as the system reports it: "synchronised, estimated error ±12 ms",
// "NOT synchronised, estimated error ±16000 ms", "synchronisation unknown".
std::string HostClockText(const HostClockState& clock);

// host_synchronised (true, false, or null where the system cannot tell) and host_error_ms (null
// where it keeps no estimate).
void AddHostClock(JsonObject& json, const HostClockState& clock);

}  // namespace ks::cli
