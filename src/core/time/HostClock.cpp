/*
 * Reports how far the computer's clock can be relied on, from a replaceable source or else from
 * the platform's synchronisation report, copied field by field.
 */
#include "time/HostClock.h"

#include <mutex>
#include <utility>

namespace ks {
namespace {

std::mutex& HostClockSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<HostClockState()>& HostClockSourceSlot() {
    static std::function<HostClockState()> source;
    return source;
}

}  // namespace

// A missing error estimate raises no doubt by itself, and the limit is exclusive: 100.0 ms passes,
// 100.5 does not.
bool HostClockState::Doubtful() const {
    if (sync == os::ClockSyncState::Unsynchronised) return true;
    return estimatedErrorMs && *estimatedErrorMs > MaxTrustedHostErrorMs;
}

HostClockState ReadHostClock() {
    {
        // Held while the source runs, so the source must not call back into ReadHostClock() or
        // SetHostClockSource().
        std::lock_guard lock(HostClockSourceMutex());
        if (HostClockSourceSlot()) return HostClockSourceSlot()();
    }
    const os::ClockSyncReport report = os::ReadClockSync();
    return {report.state, report.estimatedErrorMs, report.remainingSlewMs, report.frequencyPpm};
}

void SetHostClockSource(std::function<HostClockState()> source) {
    std::lock_guard lock(HostClockSourceMutex());
    HostClockSourceSlot() = std::move(source);
}

}  // namespace ks
