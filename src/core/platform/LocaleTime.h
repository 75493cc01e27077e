#pragma once

#include <string>

namespace ks::os {

// Takes the user's regional settings from the environment for the texts below; once, at start.
void AdoptUserLocale();

// `format` (a strftime time format) applied to one time of day, with any time-zone field left
// out and seconds always shown; UTF-8.
std::string FormatTimeOfDay(const std::string& format, int hour, int minute, int second);

// A time of day in the user's time format, as the main window's clock shows it.
std::string UserTimeOfDay(int hour, int minute, int second);

}  // namespace ks::os
