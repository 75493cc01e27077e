#include "../ClockSync.h"

namespace ks::os {

ClockSyncReport ReadClockSync() {
    // Windows keeps no synchronisation flag or error estimate that a program can read without
    // asking the time service itself (w32tm /query): GetSystemTimeAdjustment only tells whether
    // an adjustment is running, not whether the clock is right. So the answer is honest and
    // empty: a warning is given only where the system says the clock is not kept.
    return {};
}

}  // namespace ks::os
