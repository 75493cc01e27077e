#pragma once

#include <string>

#include "time/DateTime.h"

namespace ks {

// The time of day of `value` in the user's time format, as the main window's clock shows it.
std::string TimeToStr(TDateTime value);

}  // namespace ks
