#pragma once

#include <chrono>
#include <cstdint>

namespace ks {

// How long `bytes` take on the line at `baud`: 11 bits a byte (start, 8 data, 2 stop).
std::chrono::microseconds WireTime(int bytes, std::int32_t baud);

}  // namespace ks
