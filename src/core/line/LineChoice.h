#pragma once

#include <cstdint>
#include <string>

namespace ks {

// The operator's line for one command: which port, which instrument, what speed.
struct LineChoice {
    int portIndex = 0;         // 0 is COM1
    int deviceNumber = 1;      // the instrument's Modbus address, 0..254
    std::int32_t baud = 9600;  // bits per second
    // The address of a line through a serial device server given by itself, not by a COM name.
    std::string remoteAddress;
    // A serial device given by its path, not by a COM name.
    std::string devicePath;
};

}  // namespace ks
