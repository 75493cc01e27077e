#pragma once

#include <chrono>

namespace ks::os {

// Lets `duration` pass, ending as close after it as the system's finest timer allows: a write
// aimed at the start of a second must not land a scheduler tick (15.6 ms on Windows) late.
void PauseFor(std::chrono::microseconds duration);

}  // namespace ks::os
