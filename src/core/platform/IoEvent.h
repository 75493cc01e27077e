#pragma once

#include <cstdint>

namespace ks::os {

// The event of the exchange's I/O context, which a wait also watches as its abort signal: an
// eventfd here, a manual-reset event on Windows.
using EventHandle = std::intptr_t;
inline constexpr EventHandle InvalidEvent = -1;

EventHandle CreateIoEvent();
void CloseIoEvent(EventHandle handle);

// Raises the event: a wait on it ends until ResetIoEvent lowers it again.
void SignalIoEvent(EventHandle handle);
void ResetIoEvent(EventHandle handle);

}  // namespace ks::os
