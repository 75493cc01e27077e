#include <thread>

#include "../Pause.h"

namespace ks::os {

// Linux's sleeps are high-resolution timers already: they end within tens of microseconds.
void PauseFor(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace ks::os
