#pragma once

#include <string>

#include "time/DateTime.h"

namespace ks {

// A local time as ISO 8601 with milliseconds and its offset from UTC, "+HH:MM" (UTC itself is
// "+00:00", never "Z"): "2026-12-17T09:59:36.046+03:00".
std::string IsoTimeText(TDateTime local, int utcOffsetMinutes);

// The same with the offset the computer's local zone has at that time.
std::string IsoLocalTimeText(TDateTime local);

}  // namespace ks
