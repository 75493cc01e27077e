/*
 * Estimates a network's one-way delay from the round trip of one clock read.
 */
#include "instrument/NetworkDelay.h"

#include <algorithm>

#include "line/WireTime.h"

namespace ks {

std::chrono::microseconds OneWayNetworkDelay(const ClockSample& read, std::int32_t baud) {
    const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(
        read.monotonicReceived - read.monotonicSent);
    const auto onTheLine =
        WireTime(ClockReadRequestBytes, baud) + WireTime(ClockReadReplyBytes, baud);
    // Halving takes both directions as equally slow: 50 ms with 20 ms on the line gives 15 ms.
    return std::max(std::chrono::microseconds{0}, (roundTrip - onTheLine) / 2);
}

}  // namespace ks
