#pragma once

#include <string>

#include "exporter/InstrumentProbe.h"

namespace ks::cli::exporter {

// A probe's answer in the Prometheus text exposition format, in base units, each metric with
// its HELP and TYPE: ks7342_probe_success, ks7342_probe_duration_seconds,
// ks7342_clock_offset_seconds (instrument minus computer), ..._uncertainty_seconds,
// ks7342_last_setting_timestamp_seconds, ks7342_correction_code, ks7342_drift_ppm and
// ks7342_drift_uncertainty_ppm (absent while too early to tell), ks7342_host_clock_synchronised
// (absent where the system cannot tell), ks7342_probe_failure_status.
std::string ProbeMetricsText(const ProbeResult& result);

// The Unix time of a local date-time of this computer's zone.
double UnixSecondsOfLocal(TDateTime local);

}  // namespace ks::cli::exporter
