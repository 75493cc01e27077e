#pragma once

#include <string>

namespace ks::cli::exporter {

// A sample value or bucket bound as the exposition format writes it: enough digits for a Unix
// time to the millisecond, none to spare.
std::string MetricNumber(double value);

}  // namespace ks::cli::exporter
