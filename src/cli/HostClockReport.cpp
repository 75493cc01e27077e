/*
 * Puts the state of the computer's clock into words, into JSON members, and into the warning and
 * refusal around a write that relies on it. The warning embeds the same text as the report, so
 * both describe the clock alike. Whether a write needs consent arrives already decided in the
 * verdict.
 */
#include "HostClockReport.h"

#include <ostream>

#include "text/HostClockText.h"

namespace ks::cli {

std::string HostClockText(const HostClockState& clock) {
    std::string text;
    switch (clock.sync) {
        case os::ClockSyncState::Synchronised:
            text = "synchronised";
            break;
        case os::ClockSyncState::Unsynchronised:
            // Without a bound, the only honest figure is none.
            if (!clock.estimatedErrorMs)
                return "NOT synchronised: no time service keeps this clock";
            text = "NOT synchronised";
            break;
        case os::ClockSyncState::Unknown:
            text = "synchronisation unknown";
            break;
    }
    // An unsynchronised clock without a bound has returned by now, so a figure can follow any of
    // the three states.
    if (clock.estimatedErrorMs) {
        text += ", estimated error \u00b1" +
                std::to_string(WholeMilliseconds(*clock.estimatedErrorMs)) + " ms";
    }
    return text;
}

void AddHostClock(JsonObject& json, const HostClockState& clock) {
    // Unknown becomes null rather than false, so that a reader can tell a clock that is off from
    // one the system cannot judge.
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

bool WarnAndAllowWrite(const std::string& command, const HostClockVerdict& verdict, bool unsyncedOk,
                       std::ostream& err) {
    // With consent given the warning is still printed; the flag decides only the return value.
    if (!verdict.writeNeedsConsent) return true;
    err << "ks7342 " << command << ": warning: this computer's clock is "
        << HostClockText(verdict.clock)
        << "; an instrument set or measured from it is off by as much\n"
        << std::flush;
    return unsyncedOk;
}

std::string DoubtfulClockRefusal(const std::string& notDone, const std::string& flags) {
    return notDone +
           "; synchronise this computer's clock first (on Linux: timedatectl set-ntp true, then "
           "wait until timedatectl shows 'System clock synchronized: yes'), or pass " +
           flags + " to write all the same";
}

}  // namespace ks::cli
