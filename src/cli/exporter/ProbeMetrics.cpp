/*
 * Turns a ProbeResult into Prometheus text, one gauge after another appended to a single string.
 * The metrics about the probe and the host clock come first and are written for failed probes too;
 * those taken from the reading follow only on success. Values that are not known are left out
 * altogether, since a 0 would pass for a measurement.
 */
#include "exporter/ProbeMetrics.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "ClockReadingText.h"
#include "exporter/MetricNumber.h"
#include "time/WallTime.h"

namespace ks::cli::exporter {
namespace {

// Writes the HELP line, the TYPE line and the sample, each ended by a newline. The help text goes
// out unescaped, so it must hold no line break or backslash.
void Gauge(std::string& out, const char* name, const char* help, double value) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
    out += name;
    out += ' ' + MetricNumber(value) + '\n';
}

}  // namespace

// WallMomentOfLocal gives the moment; counting it in a double of seconds keeps the fraction.
double UnixSecondsOfLocal(TDateTime local) {
    return std::chrono::duration<double>(WallMomentOfLocal(local).time_since_epoch()).count();
}

std::string ProbeMetricsText(const ProbeResult& r) {
    std::string out;
    // The reason goes into a comment line, which a scraper skips, so it is there for a person
    // opening the page.
    if (!r.success) out += "# ks7342 probe failed: " + r.failure + '\n';
    Gauge(out, "ks7342_probe_success", "Whether the instrument's clock was read.",
          r.success ? 1 : 0);
    Gauge(out, "ks7342_probe_duration_seconds", "How long the probe took.", r.seconds);
    Gauge(out, "ks7342_probe_failure_status",
          "The port's or the exchange's status code of a failed probe, 0 on success, -1 for a "
          "reply refused or no answer in time.",
          r.failureStatus);
    if (r.hostClock.sync != os::ClockSyncState::Unknown) {
        Gauge(out, "ks7342_host_clock_synchronised",
              "Whether a time service keeps the computer's clock, which the offset is against.",
              r.hostClock.sync == os::ClockSyncState::Synchronised ? 1 : 0);
    }
    // A failed probe has only a default-constructed reading, whose values must not be published.
    if (!r.success) return out;
    const ClockReading& c = r.reading;
    // The reading is in milliseconds and the metric in seconds: an offset of 250 ms is written as
    // 0.25.
    Gauge(out, "ks7342_clock_offset_seconds",
          "The instrument's clock minus the computer's; positive, the instrument is ahead.",
          c.offsetMs / 1000);
    Gauge(out, "ks7342_clock_offset_uncertainty_seconds",
          "Half the span the offset lies in, the quick read's wider than the converging one's.",
          c.uncertaintyMs / 1000);
    if (c.lastSetting) {
        Gauge(out, "ks7342_last_setting_timestamp_seconds",
              "When the instrument's clock was last set, as the instrument keeps it.",
              UnixSecondsOfLocal(*c.lastSetting));
    }
    Gauge(out, "ks7342_correction_code", "The clock-rate correction code in force, 0..63.",
          c.correctionCode);
    // Drift and its uncertainty appear or vanish together, so neither is ever published without
    // the other.
    if (c.driftPpm && !DriftTooEarlyToTell(c)) {
        Gauge(out, "ks7342_drift_ppm",
              "The clock's drift since its last setting, with the code in force, in ppm.",
              *c.driftPpm);
        Gauge(out, "ks7342_drift_uncertainty_ppm",
              "What the offset's uncertainty allows the drift to be off by.",
              c.driftUncertaintyPpm);
    }
    return out;
}

}  // namespace ks::cli::exporter
