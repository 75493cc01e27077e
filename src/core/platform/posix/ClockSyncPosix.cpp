#include <sys/timex.h>

#include "../ClockSync.h"

namespace ks::os {
namespace {

// The kernel's error fields start at, and never pass, 16 s: a clock no time service keeps.
constexpr long NoBoundMicroseconds = 16'000'000;
// The frequency field is in ppm with a 16-bit fraction.
constexpr double FrequencyScale = 65536.0;

}  // namespace

ClockSyncReport ReadClockSync() {
    // With no mode bits set the call only reads the kernel's clock discipline: the time service
    // (ntpd, chrony, systemd-timesyncd) clears STA_UNSYNC while it keeps the clock, and keeps
    // its estimate of the error up to date where it estimates one at all.
    timex state{};
    const int result = ntp_adjtime(&state);
    if (result == -1) return {};
    ClockSyncReport report;
    report.state = (result == TIME_ERROR || (state.status & STA_UNSYNC) != 0)
                       ? ClockSyncState::Unsynchronised
                       : ClockSyncState::Synchronised;
    if (state.esterror > 0 && state.esterror < NoBoundMicroseconds) {
        report.estimatedErrorMs = static_cast<double>(state.esterror) / 1000.0;
    }
    const double offsetUnitMs = (state.status & STA_NANO) != 0 ? 1e-6 : 1e-3;
    report.remainingSlewMs = static_cast<double>(state.offset) * offsetUnitMs;
    report.frequencyPpm = static_cast<double>(state.freq) / FrequencyScale;
    return report;
}

}  // namespace ks::os
