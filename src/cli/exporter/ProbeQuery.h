#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks::cli::exporter {

// What a /probe request asks: the line (any --port form), the instrument's address and the
// line's speed.
struct ProbeQuery {
    std::string target;
    int address = 1;
    std::int32_t baud = 2400;
};

struct ProbeQueryResult {
    std::optional<ProbeQuery> query;
    std::string error;  // one line for the 400 answer, when there is no query
};

// The longest target taken: a device path or an address, never a document.
inline constexpr std::size_t LongestTarget = 256;

// Reads the query's parameters, in the order they came: target (required), address (1..254,
// default 1: the broadcast address is never answered), baud (one of the line speeds, default
// 2400). A parameter given twice, one it does not know, an empty or over-long value, or bytes
// below the space are refused.
ProbeQueryResult ReadProbeQuery(const std::vector<std::pair<std::string, std::string>>& params);

// A raw query string ("target=COM5&address=2"), percent-decoded, into its parameters; nothing
// for a malformed one (a bad escape, a parameter without '=').
std::optional<std::vector<std::pair<std::string, std::string>>> SplitQuery(const std::string& raw);

}  // namespace ks::cli::exporter
