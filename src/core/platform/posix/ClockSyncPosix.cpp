#include <sys/timex.h>

#include "../ClockSync.h"

namespace ks::os {

ClockSyncReport ReadClockSync() {
    // With no mode bits set the call only reads the kernel's clock discipline: the time service
    // (ntpd, chrony, systemd-timesyncd) clears STA_UNSYNC while it keeps the clock, and keeps
    // its estimate of the error up to date.
    timex state{};
    const int result = ntp_adjtime(&state);
    if (result == -1) return {};
    ClockSyncReport report;
    report.state = (result == TIME_ERROR || (state.status & STA_UNSYNC) != 0)
                       ? ClockSyncState::Unsynchronised
                       : ClockSyncState::Synchronised;
    report.estimatedErrorMs = static_cast<double>(state.esterror) / 1000.0;
    return report;
}

}  // namespace ks::os
