#pragma once

#include <string>

namespace ks {

// The strftime time format that a time of day is shown in: `format` with any time-zone field
// (and the blanks before it) left out, or "%H:%M:%S" when what is left shows no seconds.
std::string UsableTimeOfDayFormat(const std::string& format);

}  // namespace ks
