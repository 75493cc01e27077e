#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ks::cli {

// A whole decimal number within [low, high], nothing else.
std::optional<long> ParseBoundedInteger(const std::string& text, long low, long high);

// A plain decimal number within [low, high], such as 0.5 or 12: digits with at most one point,
// nothing else.
std::optional<double> ParseBoundedDecimal(const std::string& text, double low, double high);

// A duration such as 90s, 10min, 1.5h or a bare number of seconds, within [low, high].
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text,
                                                       std::chrono::milliseconds low,
                                                       std::chrono::milliseconds high);

}  // namespace ks::cli
