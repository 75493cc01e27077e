/*
 * Words a doubt about the computer's clock, naming missing synchronisation ahead of an estimated
 * error, which is rounded to whole milliseconds.
 */
#include "text/HostClockText.h"

#include <cmath>

namespace ks {

long WholeMilliseconds(double ms) {
    return std::lround(ms);
}

std::string HostClockDoubtText(const HostClockState& clock) {
    if (!clock.Doubtful()) return {};
    if (clock.sync == os::ClockSyncState::Unsynchronised) return HostClockUnsynchronisedText;
    return "Погрешность часов компьютера до " +
           std::to_string(WholeMilliseconds(clock.estimatedErrorMs.value_or(0))) + " мс.";
}

}  // namespace ks
