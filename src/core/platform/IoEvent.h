#pragma once

#include <cstdint>

namespace ks::os {

// The completion event of the exchange's I/O context: an eventfd here, an event on Windows.
using EventHandle = std::intptr_t;
inline constexpr EventHandle InvalidEvent = -1;

EventHandle CreateIoEvent();
void CloseIoEvent(EventHandle handle);

}  // namespace ks::os
