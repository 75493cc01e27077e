#pragma once

#include <chrono>

namespace ks {

// Lets `duration` pass in a local event loop, so that windows keep painting and timers keep
// ticking while a command waits. Input only reaches what is enabled, so a disabled window stays
// out of reach meanwhile.
void PauseInEventLoop(std::chrono::microseconds duration);

}  // namespace ks
