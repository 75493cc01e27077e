#pragma once

#include <string>

#include "instrument/ChannelReading.h"

namespace ks::cli {

// One pass as one JSON object: the time, the statistic shown and how many readings it covers,
// and per channel the ready flag, the checksum verdict, the status byte and the three shown
// values, each value a JSON number that reads back as the poll's own.
std::string AdcPassJson(int pass, int statistic, const PassReading& reading);

// A pass that a failed channel read cut short, with the error as JSON already (see ErrorJson).
std::string AdcFailedPassJson(int pass, const std::string& errorJson);

}  // namespace ks::cli
