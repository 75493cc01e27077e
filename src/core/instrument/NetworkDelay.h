#pragma once

#include <chrono>
#include <cstdint>

#include "instrument/ClockSample.h"

namespace ks {

// How much later than its wire time a frame reaches an instrument through a network: half of
// what the clock read's round trip took beyond the request's and the reply's time on the line.
// Zero when the read was no slower than the line itself.
std::chrono::microseconds OneWayNetworkDelay(const ClockSample& read, std::int32_t baud);

}  // namespace ks
