#pragma once

#include <cstdint>

namespace ks {

// The port and speed lists of the main window, which the command line shares.
inline constexpr int PortItemCount = 12;
inline constexpr int SpeedItemCount = 7;
inline constexpr int DefaultPortIndex = 5;   // COM6
inline constexpr int DefaultSpeedIndex = 0;  // 2400 bit/s

inline constexpr std::int32_t SpeedTable[SpeedItemCount] = {2400,  4800,  9600,  19200,
                                                            38400, 57600, 115200};

// The line speed of a speed-list index; any other index, -1 (no selection) included, gives 9600.
constexpr std::int32_t BaudRateForSpeedIndex(int index) {
    return index >= 0 && index < SpeedItemCount ? SpeedTable[index] : 9600;
}

// The speed-list index of a line speed, or -1.
constexpr int SpeedIndexForBaudRate(std::int32_t baud) {
    for (int i = 0; i < SpeedItemCount; ++i) {
        if (SpeedTable[i] == baud) return i;
    }
    return -1;
}

}  // namespace ks
