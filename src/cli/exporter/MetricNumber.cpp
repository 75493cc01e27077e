/*
 * Prints a double with up to 15 significant digits: 1700000000.125 stays whole, 2.0 becomes 2.
 */
#include "exporter/MetricNumber.h"

#include <cstdio>

namespace ks::cli::exporter {

std::string MetricNumber(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace ks::cli::exporter
