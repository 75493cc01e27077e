#pragma once

#include <array>
#include <string>

#include "commands/ChannelPoll.h"

namespace ks::cli {

// The ADC check grid as the poll filled it: row 0 the titles, row c + 1 channel c.
using GridCells = std::array<std::array<std::string, GridColumnCount>, GridRowCount>;

// One pass as one JSON object: the time, the statistic shown and how many readings it covers,
// and per channel the ready flag, the checksum verdict, the status byte and the three values as
// shown, as JSON numbers (the cells must have been written with a decimal point).
std::string AdcPassJson(int pass, int statistic, int readings, const GridCells& cells);

// A pass that a failed channel read cut short.
std::string AdcFailedPassJson(int pass, const std::string& detail);

}  // namespace ks::cli
