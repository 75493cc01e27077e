#pragma once

// What the channel poll finds: one channel's reading of a pass, and a whole pass, as numbers.
// Their words (the grid's cells, the command line's JSON) are made by whoever shows them.

#include <array>
#include <cstdint>

#include "instrument/ChannelBlock.h"

namespace ks {

// Items of the statistics choice; any other index shows the current readings.
inline constexpr int StatisticCurrent = 0;
inline constexpr int StatisticMean = 1;
inline constexpr int StatisticNoise = 2;

using ChannelValues = std::array<double, ChannelValueCount>;

// One channel block as the poll read it, with the statistic it shows over the channel's history.
struct ChannelReading {
    // The block's ready flag. A block that is not ready carries nothing more.
    bool ready = false;
    // Whether a ready block's checksum matched. Only a block that is ready and matches carries a
    // status, values and a statistic, and only such a block joins the history.
    bool checksumOk = false;
    std::uint8_t status = 0;
    // This read's three values.
    ChannelValues values{};
    // StatisticCurrent, StatisticMean or StatisticNoise: what `shown` holds.
    int statistic = StatisticCurrent;
    ChannelValues shown{};
    // How many of the newest history entries the statistic covers (BufLen at this read).
    int readings = 0;

    bool Accepted() const { return ready && checksumOk; }
};

// A pass in which every one of the 16 channel reads got its block.
struct PassReading {
    std::array<ChannelReading, ChannelCount> channels{};
    // BufLen after the pass's last read.
    int readings = 0;
};

}  // namespace ks
