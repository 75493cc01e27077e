#include "HostClockReport.h"

#include "text/HostClockText.h"

namespace ks::cli {

std::string HostClockText(const HostClockState& clock) {
    std::string text;
    switch (clock.sync) {
        case os::ClockSyncState::Synchronised:
            text = "synchronised";
            break;
        case os::ClockSyncState::Unsynchronised:
            text = "NOT synchronised";
            break;
        case os::ClockSyncState::Unknown:
            text = "synchronisation unknown";
            break;
    }
    if (clock.estimatedErrorMs) {
        text += ", estimated error \u00b1" +
                std::to_string(WholeMilliseconds(*clock.estimatedErrorMs)) + " ms";
    }
    return text;
}

void AddHostClock(JsonObject& json, const HostClockState& clock) {
    if (clock.sync == os::ClockSyncState::Unknown) {
        json.Null("host_synchronised");
    } else {
        json.Boolean("host_synchronised", clock.sync == os::ClockSyncState::Synchronised);
    }
    if (clock.estimatedErrorMs) {
        json.Number("host_error_ms", *clock.estimatedErrorMs, 1);
    } else {
        json.Null("host_error_ms");
    }
}

}  // namespace ks::cli
